/*
 * Compares an interpreter's version string with the major.minor a module was built for and returns
 * the mismatch message, or an empty string on a match.
 */
#include "support/PythonVersion.h"

#include <fmt/format.h>

namespace Zezira3::Bindings {

std::string python_version_mismatch(std::string_view compiled_for, std::string_view running) {
    const bool same_prefix = running.substr(0, compiled_for.size()) == compiled_for;
    // The prefix alone is not enough: with "3.14", "3.140" shares it but continues with a digit
    // and is refused, while "3.14rc1" continues with 'r' and passes.
    const bool longer_number = running.size() > compiled_for.size() &&
                               running[compiled_for.size()] >= '0' &&
                               running[compiled_for.size()] <= '9';
    if (same_prefix && !longer_number) return {};
    return fmt::format(
        "Python version mismatch: module was compiled for Python {}, but the interpreter "
        "version is incompatible: {}.",
        compiled_for, running);
}

}  // namespace Zezira3::Bindings

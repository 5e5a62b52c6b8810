#pragma once

#include <string>
#include <string_view>

namespace Zezira3::Bindings {

// The ImportError text for an interpreter that differs from the one a module was
// compiled for, or an empty string when they match. `compiled_for` is "major.minor";
// `running` is the interpreter's full version string ("3.14.2 (main, ...) [GCC ...]").
// The version must continue with something other than a digit, so "3.140" is refused.
std::string python_version_mismatch(std::string_view compiled_for, std::string_view running);

}  // namespace Zezira3::Bindings

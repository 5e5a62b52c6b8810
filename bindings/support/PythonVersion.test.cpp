/*
 * Tests python_version_mismatch against "3.14": versions continuing after "3.14" with no digit
 * pass, and every other version yields the full message ending in the running string and a period.
 */
#include "support/PythonVersion.h"

#include <gtest/gtest.h>

namespace Zezira3::Bindings {
namespace {

TEST(PythonVersion, AcceptsTheCompiledMinorVersionWhateverFollows) {
    for (const char* running : {"3.14", "3.14.0 (main, Oct  7 2025) [GCC 15.2.0]", "3.14.8",
                                "3.14rc1", "3.14.0a1+"}) {
        EXPECT_EQ(python_version_mismatch("3.14", running), "") << running;
    }
}

TEST(PythonVersion, RefusesAnyOtherVersionWithTheImportErrorText) {
    // "" and "3.1" fail because their prefix is shorter than "3.14"; "3.140" and "3.141.0" fail on
    // the digit that follows.
    for (const char* running : {"3.13.1", "3.140", "3.1", "", "2.14", "3.15.0", "3.141.0"}) {
        EXPECT_EQ(python_version_mismatch("3.14", running),
                  std::string("Python version mismatch: module was compiled for Python 3.14, "
                              "but the interpreter version is incompatible: ") +
                      running + ".")
            << running;
    }
}

}  // namespace
}  // namespace Zezira3::Bindings

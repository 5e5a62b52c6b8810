/*
 * Checks how file_basename cuts paths, and that throw_traced writes the caller's file and line to
 * stderr before it throws its bare message as the type asked for.
 */
#include "Utils/ErrorTrace.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Zezira3 {
namespace {

TEST(ErrorTrace, FileBasename) {
    EXPECT_EQ(file_basename("src/Core/QuantumCircuit/QGate.cpp"), "QGate.cpp");
    EXPECT_EQ(file_basename("src\\Core\\QuantumCircuit\\QGate.cpp"), "QGate.cpp");
    // A forward slash wins over later backslashes.
    EXPECT_EQ(file_basename("include\\Core/QuantumCircuit/QuantumRegister.h"),
              "QuantumRegister.h");
    EXPECT_EQ(file_basename("a/b\\c"), "b\\c");
    EXPECT_EQ(file_basename("QGate.cpp"), "QGate.cpp");
    // Nothing after the last '/' leaves an empty name.
    EXPECT_EQ(file_basename("dir/"), "");
}

TEST(ErrorTrace, WritesOneLineThenThrowsTheMessageAlone) {
    testing::internal::CaptureStderr();
    // The throw_traced call sits two lines below, and its default source_location records that
    // line.
    const int line = __LINE__ + 2;
    try {
        throw_traced("Zezira3::some_function", "it went wrong");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "it went wrong");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ErrorTrace.test.cpp " + std::to_string(line) +
                  " Zezira3::some_function it went wrong\n");
}

TEST(ErrorTrace, ThrowsTheRequestedErrorType) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(throw_traced<std::invalid_argument>("f", "bad"), std::invalid_argument);
    // The captured trace is dropped; capturing only keeps it off the test's output.
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace Zezira3

#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Zezira3 {

// The text after the last '/' of a source path if it holds one, else after the last
// '\', else the whole path.
std::string_view file_basename(std::string_view path);

// Writes one line to the standard error stream, "<file> <line> <function> <message>"
// (the file by its base name), in one piece, and flushes it.
void write_error_trace(std::string_view function, std::string_view message,
                       std::source_location where = std::source_location::current());

// An error with a trace: writes the line above for the caller's position, then throws
// `Error` (std::runtime_error unless given) carrying the message alone. `function` is
// the qualified name to report, e.g. "Zezira3::QGate::QGate".
template <typename Error = std::runtime_error>
[[noreturn]] void throw_traced(std::string_view function, const std::string& message,
                               std::source_location where = std::source_location::current()) {
    write_error_trace(function, message, where);
    throw Error(message);
}

// A fixed position to report in place of the caller's own, for traces whose file and
// line belong to the documented output (the file is printed by its base name).
struct TracePosition {
    std::string_view file;
    unsigned line;
};

void write_error_trace(std::string_view function, std::string_view message, TracePosition where);

template <typename Error = std::runtime_error>
[[noreturn]] void throw_traced(std::string_view function, const std::string& message,
                               TracePosition where) {
    write_error_trace(function, message, where);
    throw Error(message);
}

}  // namespace Zezira3

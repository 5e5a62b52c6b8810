/*
 * Writes each trace as one formatted line to stderr in a single fwrite, then flushes; the
 * source_location overload only converts its position and delegates.
 */
#include "Utils/ErrorTrace.h"

#include <fmt/format.h>

#include <cstdio>

namespace Zezira3 {

std::string_view file_basename(std::string_view path) {
    std::size_t cut = path.rfind('/');
    // Backslashes count only where the path holds no '/', so "a/b\c" gives "b\c"; a trailing
    // separator gives an empty name.
    if (cut == std::string_view::npos) cut = path.rfind('\\');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void write_error_trace(std::string_view function, std::string_view message, TracePosition where) {
    // One write per line, so traces from concurrent workers do not interleave.
    const std::string line =
        fmt::format("{} {} {} {}\n", file_basename(where.file), where.line, function, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void write_error_trace(std::string_view function, std::string_view message,
                       std::source_location where) {
    write_error_trace(function, message, TracePosition{where.file_name(), where.line()});
}

}  // namespace Zezira3

/*
 * Writes each warning to stderr in one piece, then flushes it.
 */
#include "StateKit/Warning.h"

#include <cstdio>

namespace Zezira3::StateKit {

void write_warning(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace Zezira3::StateKit

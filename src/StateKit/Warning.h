#pragma once

#include <string_view>

namespace Zezira3::StateKit {

// Writes a fully composed warning to the standard error stream in a single write, so
// that warnings from several threads or processes never interleave mid-text.
void write_warning(std::string_view text);

}  // namespace Zezira3::StateKit

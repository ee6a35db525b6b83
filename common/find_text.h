#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// The 1-based position at which the first occurrence of `part` begins in `text`, comparing byte
// for byte with case counting; 0 when `part` does not occur (also when it is longer than `text`).
// An empty `part` is found at position 1.
std::size_t FindText(std::string_view text, std::string_view part);

}  // namespace common

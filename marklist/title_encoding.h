#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace marklist {

// Appends the Shift_JIS bytes of the characters `numbers` to `out`. Only the low 16 bits of a
// number count. ASCII stays itself, half-width katakana (U+FF61 to U+FF9F) become their single
// bytes 0xA1 to 0xDF, and every other character takes its two bytes from the JIS X 0208 table,
// or the full-width space 0x81 0x40 when it has no row there. A 0 ends the title: it and the
// numbers after it add nothing, and the result is false; otherwise true.
bool EncodeTitle(std::span<const std::int32_t> numbers, std::string& out);

}  // namespace marklist

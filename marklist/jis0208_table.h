#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace marklist {

// One character of JIS X 0208 under its three codes.
struct Jis0208Row {
  std::uint16_t shift_jis;
  std::uint16_t jis;
  std::uint16_t unicode;
};

inline constexpr std::size_t kJis0208RowCount = 6879;

// The published JIS X 0208 mapping (not Windows code page 932: 0x815F is U+005C, 0x8160 is
// U+301C), in ascending Shift_JIS order. Made by make_jis0208_table.py.
extern const std::array<Jis0208Row, kJis0208RowCount> kJis0208Rows;

}  // namespace marklist

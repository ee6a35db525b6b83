#include "marklist/title_encoding.h"

#include <array>
#include <memory>

#include "marklist/jis0208_table.h"

namespace marklist {
namespace {

constexpr std::uint16_t kFullWidthSpace = 0x8140;

// The Shift_JIS code of every UTF-16 unit, kFullWidthSpace where the table has no row. Built once
// from the table, so that a character costs one look-up instead of a search.
using CodeIndex = std::array<std::uint16_t, 0x10000>;

std::unique_ptr<CodeIndex> BuildCodeIndex() {
  auto index = std::make_unique<CodeIndex>();
  index->fill(kFullWidthSpace);
  for (const Jis0208Row& row : kJis0208Rows) (*index)[row.unicode] = row.shift_jis;
  return index;
}

const CodeIndex& ShiftJisCodes() {
  static const std::unique_ptr<CodeIndex> index = BuildCodeIndex();
  return *index;
}

}  // namespace

bool EncodeTitle(std::span<const std::int32_t> numbers, std::string& out) {
  const CodeIndex& codes = ShiftJisCodes();
  for (const std::int32_t number : numbers) {
    const std::uint16_t v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFF);
    if (v == 0) return false;
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v >= 0xFF61 && v <= 0xFF9F) {
      out.push_back(static_cast<char>((v & 0xFF) + 0x40));
    } else {
      // The table's rows for U+FFE3 and U+FFE5 serve too; U+FF60 and the rest above U+FF9F have
      // no row and so become the full-width space.
      const std::uint16_t code = codes[v];
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
  return true;
}

}  // namespace marklist

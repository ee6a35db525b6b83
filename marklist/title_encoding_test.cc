#include "marklist/title_encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "marklist/jis0208_table.h"

namespace {

using marklist::EncodeTitle;
using marklist::kJis0208Rows;

std::string Encode(const std::vector<std::int32_t>& numbers, bool* ended_early = nullptr) {
  std::string out;
  const bool whole = EncodeTitle(numbers, out);
  if (ended_early) *ended_early = !whole;
  return out;
}

TEST(Jis0208Table, HoldsThePublishedRows) {
  ASSERT_EQ(kJis0208Rows.size(), 6879u);
  EXPECT_EQ(kJis0208Rows.front().shift_jis, 0x8140);
  EXPECT_EQ(kJis0208Rows.front().jis, 0x2121);
  EXPECT_EQ(kJis0208Rows.front().unicode, 0x3000);
  EXPECT_EQ(kJis0208Rows.back().shift_jis, 0xEAA4);

  std::set<std::uint16_t> code_points;
  for (std::size_t i = 0; i < kJis0208Rows.size(); ++i) {
    const auto& row = kJis0208Rows[i];
    if (i > 0) {
      EXPECT_LT(kJis0208Rows[i - 1].shift_jis, row.shift_jis) << i;
    }
    const int lead = row.shift_jis >> 8;
    EXPECT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)) << i;
    EXPECT_TRUE(code_points.insert(row.unicode).second) << "U+" << std::hex << row.unicode;
  }
  EXPECT_EQ(code_points.count(0xFF3C), 0u);  // code page 932 maps 0x815F there; this table does not

  const std::pair<std::uint16_t, std::uint16_t> telling[] = {
      {0x815F, 0x005C}, {0x8160, 0x301C}, {0x8161, 0x2016}, {0x817C, 0x2212}, {0x8191, 0x00A2},
      {0x8192, 0x00A3}, {0x81CA, 0x00AC}, {0x8150, 0xFFE3}, {0x818F, 0xFFE5},
  };
  for (const auto& [sjis, unicode] : telling) {
    bool found = false;
    for (const auto& row : kJis0208Rows) {
      if (row.shift_jis != sjis) continue;
      found = true;
      EXPECT_EQ(row.unicode, unicode) << std::hex << sjis;
    }
    EXPECT_TRUE(found) << std::hex << sjis;
  }
}

TEST(EncodeTitle, Cases) {
  struct Case {
    std::vector<std::int32_t> numbers;
    std::string bytes;
  };
  const Case cases[] = {
      {{12354}, "\x82\xA0"},  // U+3042
      {{12354, 12356}, "\x82\xA0\x82\xA2"},
      {{19968}, "\x88\xEA"},  // U+4E00
      {{65}, "A"},
      {{127}, "\x7F"},
      {{92}, "\\"},            // ASCII first, not the table's 0x815F
      {{0xFF3C}, "\x81\x40"},  // FULLWIDTH REVERSE SOLIDUS has no row
      {{0x301C}, "\x81\x60"},
      {{0x00A2}, "\x81\x91"},
      {{0x0080}, "\x81\x40"},
      {{8364}, "\x81\x40"},    // U+20AC, not in the table
      {{8801}, "\x81\xDF"},    // U+2261, whose JIS code has the same digits
      {{65377}, "\xA1"},       // U+FF61, the first half-width katakana
      {{65393}, "\xB1"},       // U+FF71
      {{65439}, "\xDF"},       // U+FF9F, the last
      {{0xFF60}, "\x81\x40"},  // just below the half-width range
      {{0xFFA0}, "\x81\x40"},  // just above it
      {{0xFFE3}, "\x81\x50"},  // above the range, but the table has a row
      {{0xFFE5}, "\x81\x8F"},
      {{0xFFFF}, "\x81\x40"},
      {{130860}, "\x82\x6B"},  // above 0xFFFF: its low 16 bits, U+FF2C
      {{0x10000 + 65}, "A"},
      {{-1}, "\x81\x40"},                      // low 16 bits 0xFFFF
      {{0xD83D, 0xDE00}, "\x81\x40\x81\x40"},  // surrogates have no row
      {{72, 0x3042, 105}, "H\x82\xA0i"},
  };
  for (const auto& c : cases) {
    bool ended_early = true;
    EXPECT_EQ(Encode(c.numbers, &ended_early), c.bytes) << ::testing::PrintToString(c.numbers);
    EXPECT_FALSE(ended_early);
  }
}

TEST(EncodeTitle, ZeroEndsTheTitle) {
  bool ended_early = false;
  EXPECT_EQ(Encode({65, 0, 66, 12354}, &ended_early), "A");
  EXPECT_TRUE(ended_early);
  EXPECT_EQ(Encode({0x10000}, &ended_early), "");  // low 16 bits 0
  EXPECT_TRUE(ended_early);
}

TEST(EncodeTitle, AppendsAndLeavesTheTextAloneWithoutNumbers) {
  std::string out = "x";
  EXPECT_TRUE(EncodeTitle({}, out));
  EXPECT_EQ(out, "x");
  const std::int32_t a = 12354;
  EncodeTitle({&a, 1}, out);
  EXPECT_EQ(out, "x\x82\xA0");
}

TEST(EncodeTitle, EveryRowAndEveryHalfWidthKatakana) {
  for (const auto& row : kJis0208Rows) {
    if (row.unicode < 0x80) continue;
    const std::string expected = {static_cast<char>(row.shift_jis >> 8),
                                  static_cast<char>(row.shift_jis & 0xFF)};
    ASSERT_EQ(Encode({row.unicode}), expected) << std::hex << row.unicode;
  }
  for (std::int32_t v = 0xFF61; v <= 0xFF9F; ++v) {
    ASSERT_EQ(Encode({v}), std::string(1, static_cast<char>(v - 0xFF61 + 0xA1))) << std::hex << v;
  }
}

}  // namespace

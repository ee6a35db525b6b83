#include "common/find_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FindCase {
  std::string text;
  std::string part;
  std::size_t expected;
};

TEST(FindText, Table) {
  const FindCase cases[] = {
      {"report.pdf", ".pdf", 7},
      {"report.PDF", ".pdf", 0},  // case counts
      {"a.pdf.pdf", ".pdf", 2},   // the first occurrence, not the last
      {"abc", "abc", 1},
      {"ab", "abc", 0},  // longer than the text
      {"", "", 1},       // empty part at position 1
      {"abc", "", 1},
      {"", "a", 0},
      {"aaab", "aab", 2},  // overlapping start positions are each tried
      {std::string("a\0b", 3), std::string("\0b", 2), 2},  // bytes, not C strings
      {"\xe3\x81\x82x", "x", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::FindText(c.text, c.part), c.expected)
        << '"' << c.text << "\" / \"" << c.part << '"';
  }
}

}  // namespace

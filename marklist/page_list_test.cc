/*
 * Checks the three steps of the list on small cases: the title bytes, which bookmark each page
 * keeps, and the written lines, read back from a temporary file. The last test shows that a failed
 * write is reported.
 */
#include "marklist/page_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

using marklist::FileOutline;
using marklist::kUndecodedByte;
using marklist::ListedFile;
using marklist::ListTitle;
using marklist::OutlineItem;

TEST(ListTitle, Cases) {
  // Each pair gives a title and the exact bytes ListTitle must return for it.
  const std::pair<std::u32string, std::string> cases[] = {
      {U"Introduction", "Introduction"},
      {U"\u3042\u3044", "\x82\xA0\x82\xA2"},
      {U"Part \u3042", "Part \x82\xA0"},
      {U"\uFF71\\", "\xB1\\"},
      {U"\u20AC", "\x81\x40"},            // no row: the full-width space
      {U"\U0001F600", "\x81\x40"},        // above U+FFFF: its low 16 bits, U+F600
      {U"\U0001FF2C", "\x82\x6B"},        // low 16 bits U+FF2C
      {std::u32string(U"a\0b", 3), "a"},  // a 0 ends the title
      {{U'a', kUndecodedByte + 0x82, kUndecodedByte + 0xA0}, "a\x82\xA0"},
      // One line and three columns, whatever the title holds.
      {U"tab\there", "tab here"},
      {U"line\nbreak", "line break"},
      {U"cr\r\nlf", "cr  lf"},
      {U"\t\r\n", "   "},
      {U"ends\n", "ends "},
      {{U'a', kUndecodedByte + '\t', kUndecodedByte + '\n'}, "a  "},
      {U"\u000B\u000C\u001F", "\x0B\x0C\x1F"},  // other plain bytes stay
      {U"", ""},
  };
  for (const auto& [title, bytes] : cases) {
    EXPECT_EQ(ListTitle(title), bytes) << ::testing::PrintToString(title);
  }
}

TEST(StoreBookmarks, KeepsThePagesOfTheFileAndTheLastTitleOfEach) {
  ListedFile file{.path = "a.pdf", .pages = 3};
  // Of these, pages 0, 4, -1 and the int32 maximum lie outside 1 to 3, so four are kept. Page 2 is
  // kept twice and ends with the later title, its TAB made a blank.
  const std::vector<OutlineItem> bookmarks = {
      {U"zero", 1, 0},        {U"one", 1, 1},
      {U"first two", 1, 2},   {U"four", 1, 4},
      {U"minus", 1, -1},      {U"three", 2, 3},
      {U"second\ttwo", 1, 2}, {U"max", 1, std::numeric_limits<std::int32_t>::max()},
  };
  EXPECT_EQ(marklist::StoreBookmarks(bookmarks, file), 4);
  const std::map<std::int64_t, std::string> expected = {
      {1, "one"}, {2, "second two"}, {3, "three"}};
  EXPECT_EQ(file.titles, expected);

  // A file of no pages keeps none of the same bookmarks.
  ListedFile empty{.path = "b.pdf", .pages = 0};
  EXPECT_EQ(marklist::StoreBookmarks(bookmarks, empty), 0);
  EXPECT_TRUE(empty.titles.empty());
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes to an anonymous temporary file, takes its length from the position after writing, then
// rewinds and reads that many bytes back.
std::string LinesOf(const ListedFile& file) {
  std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
  EXPECT_TRUE(marklist::WriteListLines(out.get(), file));
  std::string text(static_cast<std::size_t>(std::ftell(out.get())), '\0');
  std::rewind(out.get());
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out.get()), text.size());
  return text;
}

TEST(WriteListLines, OneLinePerPage) {
  // The bookmark for page 9 is past the three pages and the one for page 0 points to none, so page
  // 2 gets an empty title.
  const FileOutline outline = {
      .pages = 3,
      .bookmarks = {{U"Intro\nduction", 1, 1}, {U"x", 1, 9}, {U"\u65E5", 2, 3}, {U"y", 1, 0}}};
  EXPECT_EQ(LinesOf(marklist::ListFile("./a b.pdf", outline)),
            "Intro duction\t   1\t./a b.pdf\n"
            "\t   2\t./a b.pdf\n"
            "\x93\xFA\t   3\t./a b.pdf\n");
  EXPECT_EQ(LinesOf(marklist::ListFile("p", {.pages = 0})), "");
  EXPECT_EQ(LinesOf(marklist::ListFile("p", {.pages = -5})), "");

  // Page numbers wider than four columns are written whole.
  ListedFile wide{.path = "w", .pages = 12345};
  const std::string lines = LinesOf(wide);
  EXPECT_TRUE(lines.starts_with("\t   1\tw\n")) << lines.substr(0, 20);
  EXPECT_TRUE(lines.ends_with("\t12345\tw\n"));
  // The step from four to five digits shows that the column widens rather than cuts the number.
  EXPECT_NE(lines.find("\t9999\tw\n\t10000\tw\n"), std::string::npos);
}

TEST(WriteListLines, FullDiskIsReported) {
  // /dev/full makes every write fail for want of space.
  std::unique_ptr<std::FILE, FileCloser> full(std::fopen("/dev/full", "w"));
  ASSERT_TRUE(full);
  // Unbuffered, so the failure shows in the write calls themselves rather than only when the file
  // is closed.
  std::setvbuf(full.get(), nullptr, _IONBF, 0);
  EXPECT_FALSE(marklist::WriteListLines(full.get(), {.path = "a.pdf", .pages = 2}));
}

}  // namespace

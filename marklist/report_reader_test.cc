#include "marklist/report_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace marklist {
void PrintTo(const Bookmark& b, std::ostream* os) {
  *os << "{" << b.title << ", " << b.page << "}";
}
}  // namespace marklist

namespace {

using marklist::Bookmark;
using marklist::BookmarksOf;
using marklist::DecodeTitle;
using marklist::ListedFile;
using marklist::PageCountOf;

// A report as pdftk writes it, with a document whose metadata holds the keys.
constexpr char kPdftkReport[] =
    "InfoBegin\n"
    "InfoKey: Title\n"
    "InfoValue: Cover BookmarkPageNumber: 7\n"
    "InfoBegin\n"
    "InfoKey: Author\n"
    "InfoValue: NumberOfPages: 9 BookmarkTitle: x\n"
    "PdfID0: 7138aa635f6dc0ff8c30527aee60e1a9\n"
    "NumberOfPages: 2\n"
    "BookmarkBegin\n"
    "BookmarkTitle: &#12354;&#12356;\n"
    "BookmarkLevel: 1\n"
    "BookmarkPageNumber: 1\n"
    "BookmarkBegin\n"
    "BookmarkTitle: Web link\n"
    "BookmarkLevel: 1\n"
    "BookmarkPageNumber: 0\n"
    "PageMediaBegin\n"
    "PageMediaNumber: 1\n"
    "PageMediaDimensions: 595 842\n";

TEST(ReadNumber, ReadsAsAtoiDoesWithinInt32) {
  const std::pair<std::string, std::int32_t> cases[] = {
      {" 12", 12},
      {"\t\r 5x", 5},
      {"+7", 7},
      {"-3", -3},
      {"12;34", 12},
      {"abc", 0},
      {"", 0},
      {"- 4", 0},
      {"99999999999", std::numeric_limits<std::int32_t>::max()},
      {"-99999999999", std::numeric_limits<std::int32_t>::min()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(marklist::ReadNumber(text), value) << text;
}

TEST(PageCountOf, FirstLineThatBeginsWithTheKey) {
  const std::pair<std::string, std::int32_t> cases[] = {
      {"NumberOfPages: 3\n", 3},
      {"NumberOfPages: 3", 3},  // no line end
      {"NumberOfPages: 3\r\n", 3},
      {"NumberOfPages: 3\nNumberOfPages: 5\n", 3},
      {"InfoValue: NumberOfPages: 9\nNumberOfPages: 2\n", 2},
      {" NumberOfPages: 4\n", 0},
      {"numberofpages: 4\n", 0},
      {"NumberOfPages:\n", 0},
      {"NumberOfPages: -2\n", -2},
      {"", 0},
      {"BookmarkTitle: a\nBookmarkPageNumber: 1\n", 0},
      {kPdftkReport, 2},
  };
  for (const auto& [report, count] : cases) EXPECT_EQ(PageCountOf(report), count) << report;
}

TEST(DecodeTitle, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"Introduction", "Introduction"},
      {"&#12354;&#12356;", "\x82\xA0\x82\xA2"},
      {"Part &#12354;", "Part \x82\xA0"},  // plain characters stay beside the references
      {"1.1 Writing classes for LaTeX2&#949;", "1.1 Writing classes for LaTeX2\x83\xC3"},
      {"AT&T", "AT&T"},
      {"R&amp;D &lt;b&gt; &quot;q&quot; &apos;s&apos;", "R&D <b> \"q\" 's'"},
      {"&amp;#12;", "&#12;"},  // one pass: a decoded & starts nothing
      {"&amp;amp;", "&amp;"},
      {"&&#65;", "&A"},
      {"&#65", "&#65"},  // no ';': plain text
      {"&#;", "&#;"},
      {"&#x41;", "&#x41;"},
      {"&am", "&am"},
      {"&", "&"},
      {"&#4294967361;", "A"},  // 2^32 + 65
      {"&#99999999999999999999;", "\x81\x40"},
      {"a&#0;b&#65;", "a"},  // a NUL ends the title
      {std::string("a\0b", 3), "a"},
      {"tab\there", "tab\there"},
      {"\x82\xA0", "\x82\xA0"},  // bytes the report may hold are copied
      {"", ""},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(DecodeTitle(text), title) << text;
}

TEST(BookmarksOf, Cases) {
  using List = std::vector<Bookmark>;
  const std::pair<std::string, List> cases[] = {
      {"BookmarkTitle: Introduction\nBookmarkPageNumber: 2\n", {{"Introduction", 2}}},
      {"BookmarkTitle: A\nBookmarkPageNumber: 2\nBookmarkTitle: B\nBookmarkPageNumber: 2\n",
       {{"A", 2}, {"B", 2}}},
      {"BookmarkTitle:\nBookmarkPageNumber: 1\n", {{"", 1}}},   // ends right after the colon
      {"BookmarkTitle:X\nBookmarkPageNumber: 1\n", {{"", 1}}},  // one character is skipped
      {"BookmarkTitle:  two\nBookmarkPageNumber: 1\n", {{" two", 1}}},
      {"BookmarkTitle: Last\r\nBookmarkPageNumber: 12", {{"Last", 12}}},  // no line end
      {"BookmarkPageNumber: 3\n", {{"", 3}}},                             // no title line before it
      {"BookmarkTitle: T\nBookmarkPageNumber: 1\nBookmarkPageNumber: 4\n", {{"T", 1}, {"T", 4}}},
      {"BookmarkBegin\nBookmarkTitle: T\nBookmarkLevel: 2\nBookmarkPageNumber: 1\n", {{"T", 1}}},
      {" BookmarkTitle: no\nxBookmarkPageNumber: 5\n", {}},
      {"BookmarkTitle: Part &#12354;\nBookmarkPageNumber: 1\n", {{"Part \x82\xA0", 1}}},
      {"BookmarkTitle: " + std::string(100000, 'w') + "\nBookmarkPageNumber: 1\n",
       {{std::string(100000, 'w'), 1}}},  // no length limit
      {kPdftkReport, {{"\x82\xA0\x82\xA2", 1}, {"Web link", 0}}},
      {"", {}},
  };
  for (const auto& [report, bookmarks] : cases) {
    EXPECT_EQ(BookmarksOf(report), bookmarks) << report.substr(0, 200);
  }
}

TEST(StoreBookmarks, KeepsThePagesOfTheFileAndTheLastTitleOfEach) {
  ListedFile file{.path = "a.pdf", .pages = 3};
  const std::vector<Bookmark> bookmarks = {
      {"zero", 0},       {"one", 1},
      {"first two", 2},  {"four", 4},
      {"minus", -1},     {"three", 3},
      {"second two", 2}, {"max", std::numeric_limits<std::int32_t>::max()},
  };
  EXPECT_EQ(marklist::StoreBookmarks(bookmarks, file), 4);
  const std::map<std::int32_t, std::string> expected = {
      {1, "one"}, {2, "second two"}, {3, "three"}};
  EXPECT_EQ(file.titles, expected);

  ListedFile empty{.path = "b.pdf", .pages = 0};
  EXPECT_EQ(marklist::StoreBookmarks(bookmarks, empty), 0);
  EXPECT_TRUE(empty.titles.empty());
}

}  // namespace

#include "marklist/report_reader.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/e2e_support.h"

namespace marklist {
void PrintTo(const OutlineItem& b, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(b.title) << ", " << b.level << ", " << b.page << "}";
}
void PrintTo(const FileOutline& o, std::ostream* os) {
  *os << "{pages " << o.pages << ", " << ::testing::PrintToString(o.bookmarks) << "}";
}
}  // namespace marklist

namespace {

using marklist::DecodeTitle;
using marklist::FileOutline;
using marklist::kUndecodedByte;
using marklist::ListTitle;
using marklist::OutlineItem;
using marklist::ParseReport;

constexpr char32_t kUndecoded82 = kUndecodedByte + 0x82;

// The page records of `pages` pages, as pdftk writes them after the bookmarks.
std::string PageRecords(int pages) {
  std::string records;
  for (int i = 1; i <= pages; ++i) {
    records += "PageMediaBegin\nPageMediaNumber: " + std::to_string(i) +
               "\nPageMediaRotation: 0\nPageMediaRect: 0 0 595 842\nPageMediaDimensions: 595 842\n";
  }
  return records;
}

std::string Record(const std::string& title, int level, int page) {
  return "BookmarkBegin\nBookmarkTitle: " + title + "\nBookmarkLevel: " + std::to_string(level) +
         "\nBookmarkPageNumber: " + std::to_string(page) + "\n";
}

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

// Reports written by pdftk on the PDF files that Ghostscript makes of tests/data/marklist/NAME.ps
// (captured with `ps2pdf NAME.ps NAME.pdf && pdftk NAME.pdf dump_data output reports/NAME.txt`;
// the end-to-end tests check that pdftk still writes what these say).
TEST(ParseReport, ReportsOfRealPdftkRuns) {
  const std::pair<std::string, FileOutline> cases[] = {
      // A Title of "x" LF "NumberOfPages: 5" before the real count.
      {"forged_count", {.pages = 2, .bookmarks = {{U"Two", 1, 2}}}},
      // A Subject that holds a whole bookmark record for page 1.
      {"forged_bookmark", {.pages = 2, .bookmarks = {{U"Real", 1, 2}}}},
      // A forged count and page record in the Title: reading starts again at the real count.
      {"forged_pages", {.pages = 2, .bookmarks = {{U"Two", 1, 2}}}},
      // A forged count of 2147483647 whose page records and label hide the real count: the count
      // is held to the three "PageMediaBegin" lines, and the real bookmark comes too late.
      {"huge_count", {.pages = 3, .bookmarks = {}}},
      // Titles with TABs, line breaks and CRs, and lines of titles that look like fields.
      {"title_breaks",
       {.pages = 3,
        .bookmarks = {{U"tab\there\nline2\r\nline3\rline4", 1, 1},
                      {U"ends with a line break\n", 1, 2},
                      {U"NumberOfPages: 2147483647", 1, 2},
                      {U"a\nBookmarkLevel: 3\nBookmarkPageNumber: 1\nz", 1, 3},
                      {U"child\tend\r", 2, 1}}}},
      // Metadata that holds keys, a character that is not ASCII, the named references and a link.
      {"mixed",
       {.pages = 3,
        .bookmarks = {{U"1.1 Writing classes for LaTeX2\u03B5", 1, 1},
                      {U"First on two", 1, 2},
                      {U"R&D <b> \"q\" 's' &#12;", 1, 2},
                      {U"Link", 1, 0}}}},
  };
  for (const auto& [name, outline] : cases) {
    const std::string report = e2e::ReadFile(e2e::DataPath("marklist/reports/" + name + ".txt"));
    ASSERT_FALSE(report.empty()) << name;
    EXPECT_EQ(ParseReport(report), outline) << name;
  }
}

TEST(ParseReport, MadeUpReports) {
  const std::string head = "InfoBegin\nInfoKey: Producer\nInfoValue: GPL\nPdfID0: 7\nPdfID1: 7\n";
  const std::pair<std::string, FileOutline> cases[] = {
      {head + "NumberOfPages: 2\n" + Record("Intro", 1, 2) + PageRecords(2),
       {2, {{U"Intro", 1, 2}}}},
      // No page records: no pages; fewer than the count: their number.
      {head + "NumberOfPages: 3\n", {0, {}}},
      {head + "NumberOfPages: 3\n" + PageRecords(2), {2, {}}},
      {head + "NumberOfPages: -2\n" + PageRecords(2), {-2, {}}},
      {head + "NumberOfPages:\n" + PageRecords(2), {0, {}}},
      {PageRecords(1), {0, {}}},
      {"", {0, {}}},
      // Keys count at the start of a line only, and whole.
      {" NumberOfPages: 4\nnumberofpages: 4\nNumberOfPages: 1\n" + PageRecords(4), {1, {}}},
      {"NumberOfPages: 1\nBookmarkBeginX\nBookmarkTitle: no\nBookmarkLevel: 1\n"
       "BookmarkPageNumber: 1\n" +
           PageRecords(1),
       {1, {}}},
      // A record without its title line, or that the report ends inside, adds nothing.
      {"NumberOfPages: 1\nBookmarkBegin\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n" +
           PageRecords(1),
       {1, {}}},
      {"NumberOfPages: 1\n" + PageRecords(1) + "BookmarkBegin\nBookmarkTitle: late\n", {1, {}}},
      {"NumberOfPages: 1\nBookmarkBegin\nBookmarkTitle: open\nBookmarkLevel: 1\n", {0, {}}},
      // The last record may end the report, with or without its line end.
      {"NumberOfPages: 1\n" + Record("Last", 1, 12), {0, {{U"Last", 1, 12}}}},
      {"NumberOfPages: 1\nBookmarkBegin\nBookmarkTitle: Last\nBookmarkLevel: 1\n"
       "BookmarkPageNumber: 12",
       {0, {{U"Last", 1, 12}}}},
      // CR LF line ends: keys read as ever, the title keeps its CR (which becomes a blank).
      {"NumberOfPages: 1\r\nBookmarkBegin\r\nBookmarkTitle: T\r\nBookmarkLevel: 2\r\n"
       "BookmarkPageNumber: 1\r\nPageMediaBegin\r\n",
       {1, {{U"T\r", 2, 1}}}},
      // Titles: empty, one character skipped after the colon, every line up to the record's
      // level line, whatever keys those lines hold.
      {"NumberOfPages: 1\n" + Record("", 1, 1), {0, {{U"", 1, 1}}}},
      {"NumberOfPages: 1\nBookmarkBegin\nBookmarkTitle:\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n",
       {0, {{U"", 1, 1}}}},
      {"NumberOfPages: 1\nBookmarkBegin\nBookmarkTitle:X\nBookmarkLevel: 1\nBookmarkPageNumber: "
       "1\n",
       {0, {{U"", 1, 1}}}},
      {"NumberOfPages: 1\n" + Record(" two", 1, 1), {0, {{U" two", 1, 1}}}},
      {"NumberOfPages: 2\n" +
           Record("x\nNumberOfPages: 9\nPageMediaBegin\nBookmarkLevel: 1", 1, 2) + PageRecords(2),
       {2, {{U"x\nNumberOfPages: 9\nPageMediaBegin\nBookmarkLevel: 1", 1, 2}}}},
      {"NumberOfPages: 2\n" + Record("BookmarkLevel: 1\nBookmarkPageNumber: 1", 1, 2) +
           PageRecords(2),
       {2, {{U"BookmarkLevel: 1\nBookmarkPageNumber: 1", 1, 2}}}},
      // A title that holds a whole record is two bookmarks: the report cannot tell them apart.
      {"NumberOfPages: 2\n" +
           Record("a\nBookmarkLevel: 1\nBookmarkPageNumber: 1\nBookmarkBegin\n"
                  "BookmarkTitle: b",
                  1, 2) +
           PageRecords(2),
       {2, {{U"a", 1, 1}, {U"b", 1, 2}}}},
      // Records before the real count were text of metadata values.
      {"InfoValue: s\n" + Record("Forged", 1, 1) + "InfoBegin\nInfoKey: Title\nInfoValue: t\n" +
           Record("Forged too", 1, 1) + "NumberOfPages: 1\n" + Record("Real", 1, 1) +
           PageRecords(1),
       {1, {{U"Real", 1, 1}}}},
      // Page labels come after the page records; their text counts for nothing but page records.
      {"NumberOfPages: 1\n" + PageRecords(1) +
           "PageLabelBegin\nPageLabelNewIndex: 1\nPageLabelStart: 1\nPageLabelPrefix: p\n"
           "NumberOfPages: 5\nBookmarkBegin\nBookmarkTitle: label\nBookmarkLevel: 1\n"
           "BookmarkPageNumber: 1\nPageMediaBegin\nPageLabelNumStyle: NoNumber\n",
       {1, {}}},
      // Page numbers and levels are read as atoi reads them.
      {"NumberOfPages: 1\nBookmarkBegin\nBookmarkTitle: t\nBookmarkLevel: x\n"
       "BookmarkPageNumber: 99999999999\n",
       {0, {{U"t", 0, std::numeric_limits<std::int32_t>::max()}}}},
  };
  for (const auto& [report, outline] : cases) {
    EXPECT_EQ(ParseReport(report), outline) << ::testing::PrintToString(report);
  }
}

// A page count far beyond what the report's page records allow costs no more than they do.
TEST(ParseReport, HugeCountIsHeldToThePageRecords) {
  const std::string report = "InfoValue: x\nNumberOfPages: 2147483647\nPageMediaBegin\n";
  EXPECT_EQ(ParseReport(report).pages, 1);
  EXPECT_EQ(ParseReport("NumberOfPages: 2147483647\n" + PageRecords(40000)).pages, 40000);
}

TEST(DecodeTitle, Cases) {
  const std::pair<std::string, std::u32string> cases[] = {
      {"Introduction", U"Introduction"},
      {"&#12354;&#12356;", U"\u3042\u3044"},
      {"Part &#12354;", U"Part \u3042"},
      {"&#128512;", U"\U0001F600"},
      {"AT&T", U"AT&T"},
      {"R&amp;D &lt;b&gt; &quot;q&quot; &apos;s&apos;", U"R&D <b> \"q\" 's'"},
      {"&amp;#12;", U"&#12;"},  // one pass: a decoded & starts nothing
      {"&amp;amp;", U"&amp;"},
      {"&&#65;", U"&A"},
      {"&#65", U"&#65"},  // no ';': plain text
      {"&#;", U"&#;"},
      {"&#x41;", U"&#x41;"},
      {"&am", U"&am"},
      {"&", U"&"},
      {"&#1114111;", U"\U0010FFFF"},
      {"&#1114177;", U"A"},     // 0x110041: beyond Unicode, the low 16 bits
      {"&#4294967361;", U"A"},  // 2^32 + 65: the low 32 bits, then as above
      {"a&#0;b", std::u32string(U"a\0b", 3)},
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"tab\there\r", U"tab\there\r"},
      {"\x82\xA0", {kUndecoded82, kUndecodedByte + 0xA0}},  // bytes pdftk never writes
      {"", U""},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(DecodeTitle(text), title) << text;
}

// What the titles of a report become in the list.
TEST(DecodeTitle, ListBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"&#12354;&#12356;", "\x82\xA0\x82\xA2"},
      {"Part &#12354;", "Part \x82\xA0"},
      {"1.1 Writing classes for LaTeX2&#949;", "1.1 Writing classes for LaTeX2\x83\xC3"},
      {"&#4294967361;", "A"},
      {"&#99999999999999999999;", "\x81\x40"},
      {"a&#0;b&#65;", "a"},  // a NUL ends the title
      {std::string("a\0b", 3), "a"},
      {"tab\there\r", "tab here "},
      {"&#9;&#13;&#10;&#65546;", "    "},  // referenced, and 0x1000A whose low 16 bits are LF
      {"\x82\xA0", "\x82\xA0"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(ListTitle(DecodeTitle(text)), bytes) << text;
}

}  // namespace

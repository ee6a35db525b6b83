// The in-process reader against pdftk itself: every PDF file here is made at test time (by
// Ghostscript from pdfmark fixtures, or written object by object where Ghostscript cannot make the
// structure), read both ways, and the two results and their list lines must be the same.
#include "marklist/pdf_outline_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "marklist/page_list.h"
#include "marklist/report_reader.h"
#include "marklist/test_pdf.h"
#include "tests/e2e_support.h"

namespace marklist {
// gtest finds these overloads by argument-dependent lookup because they sit in the types'
// namespace. Failure messages then show each bookmark as {title, level, page} instead of raw
// bytes.
void PrintTo(const OutlineItem& b, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(b.title) << ", " << b.level << ", " << b.page << "}";
}
// An outline prints as its page count and then its bookmarks. gtest prints the vector element by
// element through the overload above.
void PrintTo(const FileOutline& o, std::ostream* os) {
  *os << "{pages " << o.pages << ", " << ::testing::PrintToString(o.bookmarks) << "}";
}
}  // namespace marklist

namespace {

namespace fs = std::filesystem;
using e2e::RunOutput;
using e2e::TempDir;
using marklist::FileOutline;
using marklist::OutlineItem;
using marklist::ReadPdfOutline;
using marklist::TitleText;
using marklist::test_pdf::Document;
using marklist::test_pdf::RawPdf;

// Items that each point to page 1 with the given title.
std::vector<std::string> Titled(const std::vector<std::string>& titles) {
  // The title is pasted into the dictionary body unquoted, so callers pass it already in PDF
  // string syntax, such as "<09>" or "(a)". A name, number or array pasted the same way would not
  // be a string.
  std::vector<std::string> items;
  for (const std::string& t : titles) items.push_back("/Title " + t + " /Dest [10 0 R /Fit]");
  return items;
}

// Writes the list lines that ListFile gives for `outline` into a memory buffer. Both sides use the
// same file name "./f.pdf", so two results can differ only through their outlines.
std::string ListLines(const FileOutline& outline) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  // A failed write is recorded as a test failure, but whatever reached the buffer is still
  // returned.
  EXPECT_TRUE(WriteListLines(out, marklist::ListFile("./f.pdf", outline)));
  // open_memstream sets `data` and `size` when the stream is flushed or closed. So fclose has to
  // come before they are read.
  std::fclose(out);
  std::string lines(data, size);
  // After fclose the buffer belongs to the caller and is released with free.
  std::free(data);
  return lines;
}

// Decides what the test body checks. Both refusal kinds return before any outline is compared.
enum class Expect {
  kSame,            // both read the file and agree
  kBothRefuse,      // pdftk fails on it, the reader says why
  // For this kind pdftk is never started, so the test spends no time waiting for it.
  kPdftkNeverEnds,  // pdftk runs until it is stopped; the reader refuses at once
};

// MakeFile uses one source per case. It takes `postscript` when it is non-empty, otherwise
// `objects` when it is non-empty, otherwise `bytes`. An empty `bytes` with no objects writes an
// empty file.
struct Case {
  std::string name;
  std::string postscript;  // a fixture of tests/data/marklist for Ghostscript (with `options`), or
  std::vector<std::string> options;
  std::map<int, std::string> objects;  // the objects of a file written here, or
  std::string bytes;                   // the bytes of a file that is no PDF
  // Cases that name no expectation must be read alike by both.
  Expect expect = Expect::kSame;
};

// The fixture makes one file per parameter. It writes the file and pdftk's report into `dir_`.
class ReadLikePdftk : public ::testing::TestWithParam<Case> {
 protected:
  // A ps2pdf failure is an EXPECT, not an ASSERT. The test goes on, and both readers then meet
  // whatever file ps2pdf left.
  fs::path MakeFile(const Case& c) {
    const fs::path pdf = dir_ / (c.name + ".pdf");
    if (!c.postscript.empty()) {
      std::vector<std::string> argv = {"ps2pdf"};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      // ps2pdf gets its arguments in this order: the case's options, then the input fixture, then
      // the output path.
      argv.push_back(e2e::DataPath("marklist/" + c.postscript));
      argv.push_back(pdf.string());
      const RunOutput made = e2e::RunProgram(argv);
      EXPECT_TRUE(made.result.Succeeded()) << made.err;
    } else {
      // `objects` wins over `bytes`. The "empty" case relies on an empty `bytes` giving a
      // zero-length file.
      e2e::WriteFile(pdf, c.objects.empty() ? c.bytes : RawPdf(c.objects));
    }
    return pdf;
  }

  // The case's PDF and pdftk's report both go into this folder.
  TempDir dir_{"pdf_outline_reader"};
};

// The file is read in process first. The case's expectation then decides whether pdftk runs and
// what is compared.
TEST_P(ReadLikePdftk, SameOutlineAndLinesAsThePdftkReport) {
  const Case& c = GetParam();
  const fs::path pdf = MakeFile(c);
  FileOutline builtin;
  std::string error;
  const bool read = ReadPdfOutline(pdf.string(), builtin, error);
  // A /Next chain that loops must be refused at once, with a reason that mentions "loops". pdftk
  // is not run because it would not end.
  if (c.expect == Expect::kPdftkNeverEnds) {
    EXPECT_FALSE(read);
    EXPECT_NE(error.find("loops"), std::string::npos) << error;
    return;
  }

  const fs::path report = dir_ / "_report.txt";
  // The time limit bounds pdftk on files it handles badly. For refused files only a nonzero exit
  // status is required.
  const RunOutput r =
      e2e::RunProgram({"pdftk", pdf.string(), "dump_data", "output", report.string()},
                      {.time_limit = std::chrono::seconds(60)});
  if (c.expect == Expect::kBothRefuse) {
    // On failure the outline the reader wrongly produced is printed.
    EXPECT_FALSE(read) << ::testing::PrintToString(builtin);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(r.status(), 0) << r.err;
    return;
  }
  // These are ASSERTs because a failed read or a failed pdftk run would leave nothing meaningful
  // to compare.
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(r.status(), 0) << r.err;
  // pdftk's side comes through ParseReport. The reader is therefore checked against the parsed
  // report twice: once as a FileOutline, and once as the list lines ListFile makes from it.
  const FileOutline reported = marklist::ParseReport(e2e::ReadFile(report));
  EXPECT_EQ(builtin, reported);
  EXPECT_EQ(ListLines(builtin), ListLines(reported));
}

// Each name becomes a test name through the lambda at INSTANTIATE_TEST_SUITE_P. gtest requires
// such names to be unique and made only of letters, digits and underscores.
const Case kCases[] = {
    // Made by Ghostscript.
    {.name = "japanese", .postscript = "japanese.ps"},
    {.name = "mixed", .postscript = "mixed.ps"},
    {.name = "destinations", .postscript = "destinations.ps"},
    {.name = "title_breaks", .postscript = "title_breaks.ps"},
    {.name = "forged_bookmark", .postscript = "forged_bookmark.ps"},
    // Titles: control characters, PDFDocEncoding, UTF-16 with and without pairs, no string.
    {.name = "control",
     .objects = Document(1, Titled({"<09>", "<0A>", "<0D>", "<610162>", "<1F>", "<7F>",
                                    "(a\r\nb\rc\\\r\nd\\101\\n\\r\\t\\(e)"}))},
    {.name = "pdfdoc",
     .objects =
         Document(1, Titled({"<18191A1B1C1D1E1F>",
                             "<808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E"
                             "9F>",
                             "<A0A1ADFF>", "<FFFE6100>", "<EFBBBFC3A9>", "(&#x41; <&>)"}))},
    {.name = "utf16",
     .objects = Document(1, Titled({"<FEFF0041D83DDE000042>", "<FEFFD800>", "<FEFFDC000041>",
                                    "<FEFF>", "<FEFF004100>", "<FEFFFEFF0041>",
                                    "<FEFF3042FF71FFFEFFFF0000>", "<FEFF0041000D000A0042>"}))},
    {.name = "not_strings",
     .objects = Document(
         1, {"/Title /Name /Dest [10 0 R]", "/Title 12", "/Dest [10 0 R]", "/Title [(a)]"})},
    // Destinations: explicit, integers, names in /Dests, strings in the name tree, actions.
    {.name = "destinations_raw",
     .objects = Document(
         3,
         {
             "/Title (explicit) /Dest [11 0 R /Fit]",
             "/Title (number) /Dest [1 /Fit]",
             "/Title (not a page) /Dest [5 0 R /Fit]",
             "/Title (missing) /Dest [99 0 R /Fit]",
             "/Title (name) /Dest /nm",
             "/Title (string) /Dest (st)",
             "/Title (string for a name) /Dest (nm)",
             "/Title (name for a string) /Dest /st",
             "/Title (string to dict) /Dest (dd)",
             "/Title (name to dict) /Dest /dd",
             "/Title (goto) /A << /S /GoTo /D [12 0 R /XYZ 0 0 0] >>",
             "/Title (goto string) /A << /S /GoTo /D (st) >>",
             "/Title (goto name) /A << /S /GoTo /D /nm >>",
             "/Title (uri) /A << /S /URI /URI (http://x.invalid/) >>",
             "/Title (remote) /A << /S /GoToR /F (x.pdf) /D [0 /Fit] >>",
             "/Title (dest first) /Dest [11 0 R /Fit] /A << /S /GoTo /D [12 0 R /Fit] >>",
             "/Title (no target)",
             "/Title (empty) /Dest []",
             "/Title (page itself) /Dest 11 0 R",
             "/Title (indirect array) /Dest 6 0 R",
             "/Title (no type) /A << /D [12 0 R /Fit] >>",
             "/Title (missing name) /Dest (none)",
             "/Title (indirect action) /A 7 0 R",
             "/Title (page tree) /Dest [2 0 R /Fit]",
             "/Title (indirect dict value) /Dest (nm2)",
             "/Title (launch) /A << /S /Launch /F (x) >>",
             "/Title (goto number) /A << /S /GoTo /D [3 /Fit] >>",
             "/Title (in kids) /Dest (kid)",
         },
         {{4, "<< /nm [12 0 R /Fit] /dd << /D [11 0 R /Fit] >> >>"},
          {5, "<< /Foo 1 >>"},
          {6, "[12 0 R /Fit]"},
          {7, "<< /S /GoTo /D [11 0 R /Fit] >>"},
          {8, "<< /Kids [20 0 R 21 0 R] >>"},
          {20, "<< /Names [(dd) << /D [12 0 R /Fit] >> (nm2) 9 0 R (st) [11 0 R /Fit]] >>"},
          {21, "<< /Names [(kid) [12 0 R] (st) [10 0 R]] /Kids [22 0 R] >>"},
          {22, "<< /Names [(kid) [10 0 R]] >>"},
          {9, "<< /D [10 0 R /Fit] >>"}},
         "/Dests 4 0 R /Names << /Dests 8 0 R >>")},
    // Page trees that contradict themselves: pdftk counts by /Parent and /Count.
    {.name = "wrong_count",
     .objects = Document(
         0, {"/Title (a) /Dest [10 0 R]", "/Title (b) /Dest [11 0 R]", "/Title (c) /Dest [12 0 R]"},
         {{2, "<< /Type /Pages /Kids [20 0 R 12 0 R] /Count 3 >>"},
          {20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 5 >>"},
          {10, "<< /Type /Page /Parent 20 0 R >>"},
          {11, "<< /Type /Page /Parent 20 0 R >>"},
          {12, "<< /Type /Page /Parent 2 0 R >>"}})},
    {.name = "untyped_and_misplaced",
     .objects = Document(0,
                         {"/Title (a) /Dest [10 0 R]", "/Title (b) /Dest [11 0 R]",
                          "/Title (c) /Dest [12 0 R]", "/Title (d) /Dest [13 0 R]"},
                         {{2, "<< /Kids [20 0 R 12 0 R 13 0 R] /Count 4 >>"},
                          {20, "<< /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 >>"},
                          {10, "<< /Parent 20 0 R >>"},
                          {11, "<< /Type /Page /Parent 2 0 R >>"},
                          {12, "<< /Type /Pages /Parent 2 0 R >>"},
                          {13, "<< /Type /Page >>"}})},
    {.name = "page_twice",
     .objects = Document(0, {"/Title (a) /Dest [10 0 R]", "/Title (b) /Dest [11 0 R]"},
                         {{2, "<< /Type /Pages /Kids [10 0 R 11 0 R 10 0 R] /Count 3 >>"},
                          {10, "<< /Type /Page /Parent 2 0 R >>"},
                          {11, "<< /Type /Page /Parent 2 0 R >>"}})},
    {.name = "odd_kids",
     .objects = Document(0, {"/Title (a) /Dest [11 0 R]", "/Title (b) /Dest [12 0 R]"},
                         {{2,
                           "<< /Type /Pages /Kids [10 0 R 99 0 R 5 0 R 11 0 R "
                           "<< /Type /Page >> 12 0 R] /Count 9 >>"},
                          {5, "7"},
                          {10, "<< /Type /Page /Parent 2 0 R >>"},
                          {11, "<< /Type /Page /Parent 2 0 R >>"},
                          {12, "<< /Type /Page /Parent 2 0 R >>"}})},
    {.name = "odd_counts",
     .objects = Document(0,
                         {"/Title (real) /Dest [11 0 R]", "/Title (huge) /Dest [13 0 R]",
                          "/Title (negative) /Dest [15 0 R]", "/Title (bad parent) /Dest [16 0 R]"},
                         {{2,
                           "<< /Type /Pages /Kids [20 0 R 11 0 R 21 0 R 13 0 R 22 0 R 15 0 R "
                           "16 0 R] /Count 7 >>"},
                          {20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 2.7 >>"},
                          {21, "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R] /Count 4294967297 >>"},
                          {22, "<< /Type /Pages /Parent 2 0 R /Kids [14 0 R] /Count -9 >>"},
                          {10, "<< /Type /Page /Parent 20 0 R >>"},
                          {11, "<< /Type /Page /Parent 2 0 R >>"},
                          {12, "<< /Type /Page /Parent 21 0 R >>"},
                          {13, "<< /Type /Page /Parent 2 0 R >>"},
                          {14, "<< /Type /Page /Parent 22 0 R >>"},
                          {15, "<< /Type /Page /Parent 2 0 R >>"},
                          {16, "<< /Type /Page /Parent 5 >>"}})},
    {.name = "no_pages", .objects = Document(0, {"/Title (a) /Dest [2 0 R]"})},
    // Outline shapes: children, a part shared by two items, links to nothing.
    {.name = "shapes",
     .objects = Document(2,
                         {"/Title (a) /Dest [10 0 R] /First 110 0 R /Next 101 0 R",
                          "/Title (b) /Dest [11 0 R] /First 110 0 R /Next 999 0 R"},
                         {{110, "<< /Title (shared) /Dest [11 0 R] /First 111 0 R /Next 5 >>"},
                          {111, "<< /Title (deeper) /Dest [10 0 R] /First 998 0 R >>"}},
                         "", false)},
    // Files that neither reads.
    // pdftk opens no encrypted file without its owner password, not even one that needs none
    // to be read.
    {.name = "owner_password",
     .postscript = "mixed.ps",
     .options = {"-sOwnerPassword=owner"},
     .expect = Expect::kBothRefuse},
    {.name = "user_password",
     .postscript = "mixed.ps",
     .options = {"-sOwnerPassword=owner", "-sUserPassword=user"},
     .expect = Expect::kBothRefuse},
    {.name = "not_a_pdf", .bytes = "not a PDF\n", .expect = Expect::kBothRefuse},
    {.name = "empty", .bytes = "", .expect = Expect::kBothRefuse},
    {.name = "truncated",
     .bytes = RawPdf(Document(2, {"/Title (a) /Dest [11 0 R]"})).substr(0, 200),
     .expect = Expect::kBothRefuse},
    {.name = "page_tree_loops",
     .objects = Document(1, {"/Title (a) /Dest [10 0 R]"},
                         {{2, "<< /Type /Pages /Kids [10 0 R 2 0 R] /Count 2 >>"}}),
     .expect = Expect::kBothRefuse},
    {.name = "root_is_a_page",
     .objects = Document(1, {"/Title (a) /Dest [10 0 R]"}, {{2, "<< /Type /Page >>"}}),
     .expect = Expect::kBothRefuse},
    {.name = "first_loops",
     .objects = Document(
         2,
         {"/Title (a) /Dest [10 0 R] /First 101 0 R", "/Title (b) /Dest [11 0 R] /First 100 0 R"},
         {}, "", false),
     .expect = Expect::kBothRefuse},
    {.name = "parent_loops",
     .objects = Document(1, {"/Title (a) /Dest [5 0 R]"},
                         {{5, "<< /Parent 6 0 R >>"}, {6, "<< /Parent 5 0 R /Kids [5 0 R] >>"}}),
     .expect = Expect::kBothRefuse},
    {.name = "next_loops",
     .objects = Document(
         2, {"/Title (a) /Dest [10 0 R] /Next 101 0 R", "/Title (b) /Dest [11 0 R] /Next 100 0 R"},
         {}, "", false),
     .expect = Expect::kPdftkNeverEnds},
};

// An instance is named after its case, for example
// Files/ReadLikePdftk.SameOutlineAndLinesAsThePdftkReport/japanese.
INSTANTIATE_TEST_SUITE_P(Files, ReadLikePdftk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Checks title decoding on its own, without pdftk. The case after the FE FF mark shows a surrogate
// pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
TEST(TitleText, DecodesAsPdftkDoes) {
  using namespace std::string_literals;
  // The string literals end in `s` so they keep embedded NUL bytes. With a plain literal, "a\0b"
  // would stop at the NUL and the first control-character case would test only "a".
  const std::pair<std::string, std::u32string> cases[] = {
      {"Intro"s, U"Intro"},
      {"a\tb\nc\rd"s, U"a\tb\nc\rd"},
      {"a\0b\x01\x1F\x18"s, U"ab"},  // control characters are left out
      {"\x7F\x80\x9F\xA0\xAD\xFF"s, U"\x7F\u2022\uFFFD\u20AC\u00AD\u00FF"},
      {"\xFE\xFF"s, U""},
      {"\xFE\xFF\x30\x42\xD8\x3D\xDE\x00"s, U"\u3042\U0001F600"},
      {"\xFE\xFF\xD8\x00\x00\x41\xDC\x00"s, U"A"},  // halves of pairs are left out
      {"\xFE\xFF\xFF\xFE\xFF\xFF\xFF\xFD"s, U"\uFFFD"},
      {"\xFE\xFF\xFE\xFF\x00\x41\x00"s, U"\uFEFFA"},  // an odd last byte is dropped
      {"\xFF\xFE\x41\x00"s, U"\u00FF\u00FEA"},        // no other byte order mark counts
  };
  // The input bytes are printed on failure, because the decoded text alone does not show which
  // case failed.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(TitleText(bytes), text) << ::testing::PrintToString(bytes);
  }
}

// Builds a chain of 20000 items, objects 100 to 20099. Each item is the /First of the one before,
// so the n-th item read is at level n.
TEST(ReadPdfOutline, VeryDeepOutlineEndsWithEveryLevel) {
  // pdftk's recursion overflows its stack long before this depth; the reader has none.
  constexpr int kDepth = 20000;
  std::map<int, std::string> objects = Document(1, {});
  for (int i = 0; i < kDepth; ++i) {
    // The last item gets no /First, which ends the chain at level kDepth.
    const std::string child = i + 1 < kDepth ? " /First " + std::to_string(101 + i) + " 0 R" : "";
    objects[100 + i] = "<< /Title (d) /Dest [10 0 R]" + child + " >>";
  }
  TempDir dir("pdf_outline_reader");
  e2e::WriteFile(dir / "deep.pdf", RawPdf(objects));
  FileOutline outline;
  std::string error;
  ASSERT_TRUE(ReadPdfOutline((dir / "deep.pdf").string(), outline, error)) << error;
  // Every item is read, and the deepest keeps its level and its page. Items from a chain cut short
  // or a level lost on the way down would fail one of these three checks.
  ASSERT_EQ(outline.bookmarks.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(outline.bookmarks.back().level, kDepth);
  EXPECT_EQ(outline.bookmarks.back().page, 1);
}

// Object 3 is replaced by a dictionary whose /First is object 100. At level i the items 100+2i and
// 101+2i both have the /First 102+2i. Following that link from both items doubles the count at
// each level: 2, 4, 8 and so on up to 2^40.
TEST(ReadPdfOutline, SharedPartsThatMultiplyEndWithAReason) {
  // Each level's two items share the level below: 2^40 bookmarks if followed to the end.
  std::map<int, std::string> objects = Document(1, {});
  objects[3] = "<< /First 100 0 R >>";
  constexpr int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    const int a = 100 + 2 * i;
    const std::string below = i + 1 < kLevels ? " /First " + std::to_string(a + 2) + " 0 R" : "";
    // Only the first item of a level has a /Next to the second. The second item ends the sibling
    // chain.
    objects[a] = "<< /Title (a)" + below + " /Next " + std::to_string(a + 1) + " 0 R >>";
    objects[a + 1] = "<< /Title (b)" + below + " >>";
  }
  FileOutline outline;
  std::string error;
  EXPECT_FALSE(marklist::ReadPdfOutlineFromMemory("shared", RawPdf(objects), outline, error));
  // The reason must name the repetition. A reader that ran out of memory or time would give no
  // such message.
  EXPECT_NE(error.find("repeats itself"), std::string::npos) << error;
  // The failed read must leave no partly filled outline behind.
  EXPECT_EQ(outline, FileOutline{});
}

// Tests a missing file, a folder and a named pipe. Each must be refused with a reason and must
// leave an empty outline.
TEST(ReadPdfOutline, FilesThatAreNoPdfFilesGiveAReason) {
  TempDir dir("pdf_outline_reader");
  fs::create_directories(dir / "folder");
  // A pipe would make a reader wait for a writer that never comes.
  ASSERT_EQ(mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  for (const fs::path& path : {dir / "missing.pdf", dir / "folder", dir / "pipe.pdf"}) {
    // The outline starts with a page count of 3. This proves the reader resets it on failure
    // rather than merely leaving a default value untouched.
    FileOutline outline{.pages = 3};
    std::string error;
    EXPECT_FALSE(ReadPdfOutline(path.string(), outline, error)) << path;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(outline, FileOutline{});
  }
}

}  // namespace

// marklist started as a user would: the built ccprio and w_find on a display of its own, the real
// pdftk, PDF files with bookmarks made by Ghostscript from the PostScript in tests/data/marklist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "marklist/report_reader.h"
#include "platform/x_test_server.h"
#include "tests/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::BinPath;
using e2e::ReadFile;
using e2e::RunOutput;
using e2e::TempDir;
using platform::testing::TestXServer;

const std::string kReportMissing = "Can't open the _report.txt \n";
const std::string kListingError = "Can't run the ccprio w_find . -name \"*.[pdf|PDF]\" -print\n";
// A name that a shell would take apart, and one that is not ASCII.
const std::string kOddName = "it's a \"name\" $(touch pwned).pdf";
const std::string kJapaneseName = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.pdf";

std::string Echo(const std::string& path) {
  return "pdftk \"" + path + "\" dump_data output _report.txt\n";
}

// The lines of a file listed as `path` whose pages have the given titles, one a page.
std::string Lines(const std::vector<std::string>& titles, const std::string& path) {
  std::string lines;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    lines += titles[i] + "\t" + std::string(4 - std::min<std::size_t>(4, page.size()), ' ') + page +
             "\t" + path + "\n";
  }
  return lines;
}

// The lines of the two fixtures for a file listed as `path`, titles in Shift_JIS.
std::string JapaneseLines(const std::string& path) {
  return Lines({"\x93\xFA\x96\x7B\x8C\xEA",                    // 日本語
                "Chapter 1 \x82\xCD\x82\xB6\x82\xDF\x82\xC9",  // はじめに
                "\xB1\xB2\x81\x60\x81\x40"},  // ｱｲ, WAVE DASH, no row for U+FF5E
               path);
}
std::string MixedLines(const std::string& path) {
  return Lines({"1.1 Writing classes for LaTeX2\x83\xC3",  // U+03B5
                "R&D <b> \"q\" 's' &#12;",                 // the later of two bookmarks
                ""},
               path);
}

// PDF files made of tests/data/marklist/NAME.ps; the last five hold metadata and titles that
// look like fields of pdftk's report.
constexpr const char* kFixtures[] = {"japanese",        "mixed",        "forged_count",
                                     "forged_bookmark", "forged_pages", "huge_count",
                                     "title_breaks"};

class MarklistEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestXServer();
    fixtures_ = new TempDir("marklist_fixtures");
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    delete server_;
  }

  // The PDF file made of the fixture, made the first time a test of this run asks for it.
  static fs::path Fixture(const std::string& name) {
    const fs::path pdf = *fixtures_ / (name + ".pdf");
    if (!fs::exists(pdf)) {
      const RunOutput made =
          e2e::RunProgram({"ps2pdf", e2e::DataPath("marklist/" + name + ".ps"), pdf.string()});
      EXPECT_TRUE(made.result.Succeeded()) << made.err;
    }
    return pdf;
  }

  static void CopyFixture(const std::string& fixture, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(Fixture(fixture), to);
  }

  // Runs marklist in `folder` with the built programs first on PATH (after `first_on_path`).
  static RunOutput Run(const std::vector<std::string>& args, const fs::path& folder,
                       const std::string& display, const fs::path& first_on_path = "/nonexistent",
                       std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv = {BinPath("marklist")};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("DISPLAY", display);
    env.emplace_back("PATH", e2e::PathWith(first_on_path));
    return e2e::RunProgram(argv, {.working_folder = folder.string(), .env = env});
  }

  static TestXServer* server_;
  static TempDir* fixtures_;
};

TestXServer* MarklistEndToEnd::server_ = nullptr;
TempDir* MarklistEndToEnd::fixtures_ = nullptr;

TEST_F(MarklistEndToEnd, ListsEveryPageOfTheOutputFolder) {
  ASSERT_TRUE(server_->running());
  TempDir dir("marklist_e2e");
  TempDir elsewhere("marklist_e2e_cwd");
  CopyFixture("japanese", dir / "UPPER.PDF");
  e2e::WriteFile(dir / "broken.pdf", "not a PDF\n");
  CopyFixture("mixed", dir / kOddName);
  CopyFixture("japanese", dir / "japanese.pdf");
  CopyFixture("mixed", dir / "sub/mixed.pdf");
  CopyFixture("japanese", dir / kJapaneseName);
  e2e::WriteFile(dir / "notes.txt", "not listed");

  // An absolute output name moves the working folder; in the C locale pdftk still opens the
  // Japanese name.
  const RunOutput r = Run({(dir / "list").string()}, elsewhere.path(), server_->name(),
                          "/nonexistent", {{"LC_ALL", "C"}});
  ASSERT_EQ(r.status(), 0) << r.err;

  EXPECT_EQ(ReadFile(dir / "list.txt"), JapaneseLines("./UPPER.PDF") + MixedLines("./" + kOddName) +
                                            JapaneseLines("./japanese.pdf") +
                                            MixedLines("./sub/mixed.pdf") +
                                            JapaneseLines("./" + kJapaneseName));

  // Every file is echoed in list order; only the broken one leaves no report.
  std::size_t at = 0;
  for (const std::string& path :
       std::vector<std::string>{"./UPPER.PDF", "./broken.pdf", "./" + kOddName, "./japanese.pdf",
                                "./sub/mixed.pdf", "./" + kJapaneseName}) {
    const std::size_t found = r.err.find(Echo(path), at);
    ASSERT_NE(found, std::string::npos) << path << "\n" << r.err;
    at = found + 1;
  }
  const std::size_t broken = r.err.find(Echo("./broken.pdf"));
  const std::size_t missing = r.err.find(kReportMissing + kReportMissing, broken);
  EXPECT_LT(missing, r.err.find(Echo("./" + kOddName))) << r.err;
  EXPECT_EQ(r.err.find(kReportMissing, missing + 2 * kReportMissing.size()), std::string::npos);

  EXPECT_FALSE(fs::exists(dir / "_report.txt"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Metadata values and titles hold lines that look like the report's fields: every file gets one
// line per real page, with the titles of its real bookmarks, each on one line.
TEST_F(MarklistEndToEnd, TextThatLooksLikeReportFieldsCountsForNothing) {
  TempDir dir("marklist_e2e");
  for (const char* name : std::span(kFixtures).last(5)) {
    CopyFixture(name, dir / (std::string(name) + ".pdf"));
  }
  const auto start = std::chrono::steady_clock::now();
  const RunOutput r = Run({"list"}, dir.path(), server_->name());
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "list.txt"),
            Lines({"", "Real"}, "./forged_bookmark.pdf") +
                Lines({"", "Two"}, "./forged_count.pdf") +
                Lines({"", "Two"}, "./forged_pages.pdf") +
                // The forged count of 2147483647 is held to the report's three page records.
                Lines({"", "", ""}, "./huge_count.pdf") +
                Lines({"child end ", "NumberOfPages: 2147483647",
                       "a BookmarkLevel: 3 BookmarkPageNumber: 1 z"},
                      "./title_breaks.pdf"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  EXPECT_FALSE(fs::exists(dir / "_report.txt"));
}

// The reports that the unit tests read were captured from pdftk on these files; pdftk still
// writes reports that read the same (their dates and IDs aside).
TEST_F(MarklistEndToEnd, CapturedReportsReadAsPdftkWritesThemNow) {
  TempDir dir("marklist_e2e");
  for (const char* name : kFixtures) {
    if (std::string(name) == "japanese") continue;
    const fs::path report = dir / (std::string(name) + ".txt");
    const RunOutput r =
        e2e::RunProgram({"pdftk", Fixture(name).string(), "dump_data", "output", report.string()});
    ASSERT_TRUE(r.result.Succeeded()) << name << r.err;
    EXPECT_EQ(marklist::ParseReport(ReadFile(report)),
              marklist::ParseReport(
                  ReadFile(e2e::DataPath("marklist/reports/" + std::string(name) + ".txt"))))
        << name;
  }
}

// A pdftk that writes its whole report and then fails or is killed: the file adds no lines.
TEST_F(MarklistEndToEnd, ReportOfAFailedOrKilledPdftkIsNotRead) {
  TempDir dir("marklist_e2e");
  CopyFixture("mixed", dir / "a.pdf");
  struct Case {
    std::string ending;
    std::string message;
  };
  const Case cases[] = {
      {"exit 3", ""},
      {"kill -9 $$", "The pdftk \"./a.pdf\" dump_data output _report.txt ended by signal 9\n"},
      {"exit 0", ""},
  };
  for (const Case& c : cases) {
    e2e::WriteScript(dir / "bin/pdftk", "/usr/bin/pdftk \"$@\" || exit 99\n" + c.ending + "\n");
    const RunOutput r = Run({"list"}, dir.path(), server_->name(), dir / "bin");
    ASSERT_EQ(r.status(), 0) << r.err;
    if (c.ending == "exit 0") {
      EXPECT_EQ(ReadFile(dir / "list.txt"), MixedLines("./a.pdf"));
      EXPECT_EQ(r.err, Echo("./a.pdf"));
    } else {
      EXPECT_EQ(ReadFile(dir / "list.txt"), "") << c.ending;
      EXPECT_EQ(r.err, Echo("./a.pdf") + c.message + kReportMissing + kReportMissing) << c.ending;
    }
    EXPECT_FALSE(fs::exists(dir / "_report.txt"));
  }
}

// An output name that opens the report file: refused before the listing and any pdftk run.
TEST_F(MarklistEndToEnd, OutputThatIsTheReportFileIsRefused) {
  TempDir dir("marklist_e2e");
  CopyFixture("mixed", dir / "a.pdf");
  fs::create_directories(dir / "sub");
  fs::create_symlink("_report.txt", dir / "link.txt");
  // Stand-ins that leave a mark when they run.
  for (const char* tool : {"ccprio", "pdftk"}) {
    e2e::WriteScript(dir / "bin" / tool, "touch \"" + (dir / "ran").string() + "\"\nexit 1\n");
  }
  for (const std::string& name : {std::string("_report"), std::string("./_report.txt"),
                                  (dir / "_report").string(), (dir / "sub/../_report").string(),
                                  std::string("link.txt"), std::string("sub/../_report")}) {
    const RunOutput r = Run({name}, dir.path(), server_->name(), dir / "bin");
    EXPECT_EQ(r.status(), 255) << name;
    const std::string output = name.find(".txt") == std::string::npos ? name + ".txt" : name;
    EXPECT_EQ(r.err, BinPath("marklist") + ": the output file " + output + " is the report file\n");
  }
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_FALSE(fs::exists(dir / "_report.txt"));
  EXPECT_TRUE(fs::exists(dir / "a.pdf"));
}

TEST_F(MarklistEndToEnd, RelativeNameListsTheCurrentFolder) {
  TempDir dir("marklist_e2e");
  CopyFixture("mixed", dir / "a.pdf");
  fs::create_directories(dir / "out");
  const RunOutput r = Run({"out/list"}, dir.path(), server_->name());
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(r.err, Echo("./a.pdf"));
  EXPECT_EQ(ReadFile(dir / "out/list.txt"), MixedLines("./a.pdf"));
  EXPECT_FALSE(fs::exists(dir / "_report.txt"));
}

TEST_F(MarklistEndToEnd, FolderWithoutPdfsGivesAnEmptyList) {
  TempDir dir("marklist_e2e");
  const RunOutput r = Run({"list.txt"}, dir.path(), server_->name());
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(r.err.substr(0, Echo("").size()), Echo(""));
  EXPECT_NE(r.err.find(kReportMissing + kReportMissing), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "list.txt"));
  EXPECT_EQ(ReadFile(dir / "list.txt"), "");
}

TEST_F(MarklistEndToEnd, UsageText) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}}) {
    TempDir dir("marklist_e2e");
    const RunOutput r = Run(args, dir.path(), server_->name());
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "Usage : " + BinPath("marklist") + " [-h] [--builtin] OutputFileName(.txt)\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST_F(MarklistEndToEnd, ListingThatFailsEndsWithoutReadingTheClipboard) {
  TempDir dir("marklist_e2e");
  CopyFixture("mixed", dir / "a.pdf");
  // No display for ccprio to put the list on; no ccprio at all.
  const RunOutput no_display = Run({"list"}, dir.path(), platform::testing::UnusedDisplayName());
  EXPECT_EQ(no_display.status(), 255);
  EXPECT_TRUE(no_display.err.ends_with(kListingError)) << no_display.err;

  const RunOutput no_ccprio = e2e::RunProgram(
      {BinPath("marklist"), "list"},
      {.working_folder = dir.path().string(),
       .env = {{"DISPLAY", server_->name()}, {"PATH", (dir / "nothing").string()}}});
  EXPECT_EQ(no_ccprio.status(), 255);
  EXPECT_EQ(no_ccprio.err, kListingError);
  EXPECT_FALSE(fs::exists(dir / "list.txt"));
}

TEST_F(MarklistEndToEnd, ClipboardFailuresEndWithStatusOne) {
  TempDir dir("marklist_e2e");
  // A lister that succeeds and puts nothing on the clipboard.
  e2e::WriteScript(dir / "bin/ccprio", "exit 0\n");
  const RunOutput no_display =
      Run({"list"}, dir.path(), platform::testing::UnusedDisplayName(), dir / "bin");
  EXPECT_EQ(no_display.status(), 1);
  EXPECT_EQ(no_display.err, "Cannot open the Clipboard.\n");

  TestXServer fresh;  // nobody owns its clipboard
  ASSERT_TRUE(fresh.running());
  const RunOutput no_owner = Run({"list"}, dir.path(), fresh.name(), dir / "bin");
  EXPECT_EQ(no_owner.status(), 1);
  EXPECT_EQ(no_owner.err, "Cannot get the Clipboard.\n");
  EXPECT_FALSE(fs::exists(dir / "list.txt"));
}

TEST_F(MarklistEndToEnd, OutputThatCannotBeOpenedEndsBeforeAnyPdftkRun) {
  TempDir dir("marklist_e2e");
  CopyFixture("mixed", dir / "a.pdf");
  const std::string output = (dir / "missing/list").string();
  const RunOutput r = Run({output}, dir.path(), server_->name());
  EXPECT_EQ(r.status(), 255);
  EXPECT_EQ(r.err, "Can't open the " + output + ".txt\n");
}

// The PDF files under /usr/share/doc (compressed ones unpacked), at most `most`, smallest first.
std::vector<std::pair<std::string, std::string>> MachinePdfs(std::size_t most) {
  std::vector<std::pair<std::uintmax_t, fs::path>> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(error) || !(name.ends_with(".pdf") || name.ends_with(".pdf.gz"))) {
      continue;
    }
    found.emplace_back(it->file_size(error), it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::pair<std::string, std::string>> pdfs;  // name, bytes
  for (const auto& [size, path] : found) {
    if (pdfs.size() == most) break;
    std::string name = path.lexically_relative("/usr/share/doc").string();
    std::replace(name.begin(), name.end(), '/', '_');
    if (name.ends_with(".gz")) {
      const RunOutput unpacked = e2e::RunProgram({"gzip", "-dc", path.string()});
      if (unpacked.status() != 0) continue;
      pdfs.emplace_back(name.substr(0, name.size() - 3), unpacked.out);
    } else {
      pdfs.emplace_back(name, ReadFile(path));
    }
  }
  return pdfs;
}

// Takes the lines that end in `end` out of `list` and returns them.
std::string Extract(std::string& list, const std::string& end) {
  std::string taken, kept;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t line_end = list.find('\n', at);
    const std::size_t next = line_end == std::string::npos ? list.size() : line_end + 1;
    const std::string line = list.substr(at, next - at);
    (line.ends_with(end) ? taken : kept) += line;
    at = next;
  }
  list = kept;
  return taken;
}

// The two ways of reading, on the same folder: the same list, byte for byte. The builtin run
// starts no pdftk (a stand-in that leaves a mark comes first on its PATH) and names each file it
// cannot read once.
TEST_F(MarklistEndToEnd, BuiltinListsTheSameAsPdftk) {
  const auto machine = MachinePdfs(12);
  if (machine.size() < 3) {
    GTEST_SKIP() << "only " << machine.size()
                 << " PDF files under /usr/share/doc; the comparison needs at least 3";
  }
  TempDir dir("marklist_e2e");
  for (const auto& [name, bytes] : machine) e2e::WriteFile(dir / ("doc/" + name), bytes);
  for (const char* fixture : kFixtures) CopyFixture(fixture, dir / (std::string(fixture) + ".pdf"));
  CopyFixture("mixed", dir / kOddName);
  fs::create_directories(dir / "sub");
  const RunOutput made = e2e::RunProgram(
      {"ps2pdf", e2e::DataPath("marklist/destinations.ps"), (dir / "sub/dest.pdf").string()});
  ASSERT_TRUE(made.result.Succeeded()) << made.err;
  const RunOutput locked =
      e2e::RunProgram({"ps2pdf", "-sOwnerPassword=o", "-sUserPassword=u",
                       e2e::DataPath("marklist/mixed.ps"), (dir / "locked.pdf").string()});
  ASSERT_TRUE(locked.result.Succeeded()) << locked.err;
  e2e::WriteFile(dir / "broken.pdf", "not a PDF\n");

  TempDir out("marklist_e2e_out");
  const RunOutput by_pdftk = Run({(dir / "pdftk").string()}, dir.path(), server_->name());
  ASSERT_EQ(by_pdftk.status(), 0) << by_pdftk.err;

  e2e::WriteScript(out / "bin/pdftk", "touch \"" + (out / "pdftk-ran").string() + "\"\nexit 1\n");
  const RunOutput builtin =
      Run({"--builtin", (dir / "builtin").string()}, dir.path(), server_->name(), out / "bin");
  ASSERT_EQ(builtin.status(), 0) << builtin.err;

  // Where the report cannot tell forged text from pdftk's own lines (a Title that ends in page
  // records before the real page count), the pdftk way lists the pages the records allow and no
  // title, while the file itself has one page with a bookmark.
  std::string list = ReadFile(dir / "pdftk.txt");
  std::string builtin_list = ReadFile(dir / "builtin.txt");
  const std::string forged = "\t./huge_count.pdf\n";
  EXPECT_EQ(Extract(list, forged), "\t   1" + forged + "\t   2" + forged + "\t   3" + forged);
  EXPECT_EQ(Extract(builtin_list, forged), "One\t   1" + forged);
  EXPECT_EQ(builtin_list, list);
  EXPECT_NE(list.find("\t./doc/"), std::string::npos);
  EXPECT_NE(list.find("Action\t   2\t./sub/dest.pdf\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("locked.pdf"), std::string::npos);
  EXPECT_FALSE(fs::exists(out / "pdftk-ran"));
  EXPECT_EQ(builtin.err,
            "Can't read the ./broken.pdf: unable to find trailer dictionary while recovering "
            "damaged file\n"
            "Can't read the ./locked.pdf: the file needs a password\n");
  EXPECT_FALSE(fs::exists(dir / "_report.txt"));
}

}  // namespace

/*
 * Checks marklist's free helpers against case tables, then drives Lister::Run end to end in a
 * temporary folder of its own for each test. The fixture hands Run a FakeProcessRunner, a
 * FakeClipboard and an ostringstream for messages. Its on_run hook writes the reports_ entry for a
 * pdftk request's name to argv[4], and makes pdftk exit with status 1 for a name that has no
 * entry. Tests compare the output file, the text on err_, the recorded requests and whether the
 * report file is left. Some tests swap or wrap the hook, and one runs a shell script as pdftk
 * through the real process layer.
 */
#include "marklist/lister.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "marklist/test_pdf.h"
#include "platform/fake_clipboard.h"
#include "platform/fake_process.h"
#include "tests/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;
using marklist::kReportName;
using marklist::Lister;
using marklist::test_pdf::Document;
using marklist::test_pdf::RawPdf;
using platform::ClipboardResult;
using platform::FakeProcessRunner;
using platform::ProcessRequest;
using platform::ProcessResult;

// What Run writes when the listing command does not start or exits with a nonzero status; the
// command appears as kListingCommandLine spells it.
const std::string kListingError = "Can't run the ccprio w_find . -name \"*.[pdf|PDF]\" -print\n";
// ReadReport's message, with its space before the line end. A file without a report gives it
// twice, because ReadPageCount and ReadBookmarks each open the report.
const std::string kReportMissing = "Can't open the _report.txt \n";
// The program name "ml" is the one the fixture's Run passes to Lister.
const std::string kUsage = "Usage : ml [-h] [--builtin] OutputFileName(.txt)\n";

// The line ReadPdfReport writes before each pdftk run: the path is quoted as listed, not in the
// "./" form that pdftk itself gets.
std::string Echo(const std::string& path) {
  return "pdftk \"" + path + "\" dump_data output _report.txt\n";
}

// A report as pdftk writes it for `pages` pages with the bookmark records `records`.
std::string Report(int pages, const std::string& records = "") {
  // NumberOfPages comes before the bookmark records, then one PageMediaBegin record per page,
  // numbered from 1; Report(2) has two.
  std::string report =
      "InfoBegin\nInfoKey: Producer\nInfoValue: x\nNumberOfPages: " + std::to_string(pages) + "\n" +
      records;
  for (int i = 1; i <= pages; ++i)
    report += "PageMediaBegin\nPageMediaNumber: " + std::to_string(i) + "\n";
  return report;
}

// A level-1 bookmark that points at `page`, which may be 0, negative or past the last page.
std::string Record(const std::string& title, int page) {
  return "BookmarkBegin\nBookmarkTitle: " + title +
         "\nBookmarkLevel: 1\nBookmarkPageNumber: " + std::to_string(page) + "\n";
}

// SplitFolder returns 0 for "/list.txt", which Run's ">= 1" test then keeps from changing folder
// to an empty name.
TEST(SplitFolder, CutsAtTheLastSlash) {
  struct Case {
    std::string name;
    std::ptrdiff_t position;
    std::string folder;
  };
  const Case cases[] = {
      {"/docs/list.txt", 5, "/docs"},
      {"/list.txt", 0, ""},
      {"sub/list.txt", 3, "sub"},
      {"a/b/c", 3, "a/b"},
      {"/docs/", 5, "/docs"},
      {"list.txt", -1, "list.txt"},
      {"", -1, ""},
      {"C:\\docs\\list.txt", -1, "C:\\docs\\list.txt"},  // a backslash is a plain character
      // UTF-8 bytes 0x80 to 0x9F and 0xE0 to 0xFF before a slash are no reason to skip it.
      {"/docs/\xE3\x81\x82/x.txt", 9, "/docs/\xE3\x81\x82"},
      {"/d\xE3/x", 3, "/d\xE3"},
  };
  for (const auto& c : cases) {
    // Starting from "old" shows that the folder is overwritten every time, even when no slash is
    // found.
    std::string folder = "old";
    EXPECT_EQ(marklist::SplitFolder(c.name, folder), c.position) << c.name;
    EXPECT_EQ(folder, c.folder) << c.name;
  }
}

// A line end at the very end adds no entry, so "\n" gives one empty entry, the same as "".
TEST(SplitFileList, OneEntryPerLine) {
  using List = std::vector<std::string>;
  // In "a\r\rb\r\n" the first CR ends the entry, "b" is skipped until the next LF, and that LF is
  // the last character, so only "a" remains.
  const std::pair<std::string, List> cases[] = {
      {"./a.pdf\r\n./b/c.pdf\r\n", {"./a.pdf", "./b/c.pdf"}},
      {"./a.pdf\n./b.pdf", {"./a.pdf", "./b.pdf"}},  // no line end after the last
      {"", {""}},
      {"\n", {""}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      {"a\rjunk\nb", {"a", "b"}},  // a CR ends the path
      {"a\r\rb\r\n", {"a"}},
      {std::string("a\0b\nc", 5), {"a"}},  // the text ends at a NUL
      {"./x y \"q\" $(z).pdf\n./-d.pdf\n", {"./x y \"q\" $(z).pdf", "./-d.pdf"}},
      {"back\\slash.pdf", {"back\\slash.pdf"}},
  };
  for (const auto& [text, entries] : cases) {
    EXPECT_EQ(marklist::SplitFileList(text), entries) << ::testing::PrintToString(text);
  }
}

// The ".txt" test goes through FindText, so it is case-sensitive and matches anywhere: "OUT.TXT"
// still gets the suffix, "a.txtb/c" does not.
TEST(OutputNameFor, AppendsTxtUnlessItOccurs) {
  const std::pair<std::string, std::string> cases[] = {
      {"out", "out.txt"},         {"out.txt", "out.txt"}, {"out.txt.bak", "out.txt.bak"},
      {"OUT.TXT", "OUT.TXT.txt"}, {"", ".txt"},           {"a.txtb/c", "a.txtb/c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(marklist::OutputNameFor(in), out) << in;
}

TEST(PdftkInputName, NamesPdftkCannotTakeForAnythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"./a.pdf", "./a.pdf"},
      {"../a.pdf", "../a.pdf"},
      {"/abs/a.pdf", "/abs/a.pdf"},
      {"a.pdf", "./a.pdf"},
      {"-", "./-"},
      {"-d.pdf", "./-d.pdf"},
      {"A=b.pdf", "./A=b.pdf"},
      {"dump_data", "./dump_data"},
      {"output", "./output"},
      {"sub/x.pdf", "./sub/x.pdf"},
      {".hidden.pdf", "./.hidden.pdf"},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(marklist::PdftkInputName(path), name) << path;
}

// SettingsForLocale reads LC_CTYPE through setlocale(LC_CTYPE, ""), which LC_ALL overrides. The
// UTF-8 case needs the C.UTF-8 locale to exist on the machine.
TEST(SettingsForLocale, AsksPdftkForUtf8OnlyWhereTheLocaleIsNot) {
  const char* saved = std::getenv("LC_ALL");
  // Copied at once, because the pointer getenv returned may not stay valid once setenv changes
  // LC_ALL.
  const std::string previous = saved ? saved : "";
  setenv("LC_ALL", "C", 1);
  const auto c_settings = marklist::SettingsForLocale();
  setenv("LC_ALL", "C.UTF-8", 1);
  const auto utf8_settings = marklist::SettingsForLocale();
  if (saved) {
    setenv("LC_ALL", previous.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  using Env = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(c_settings.pdftk_env, (Env{{"LC_ALL", "C.UTF-8"}}));
  EXPECT_EQ(utf8_settings.pdftk_env, Env{});
  // The 120-second limit is the ListerSettings default and does not depend on the locale.
  EXPECT_EQ(c_settings.pdftk_time_limit, std::chrono::seconds(120));
}

// Runs the lister in a fresh folder. The fake pdftk writes the report that `reports_` holds for
// the name it gets, and none for other names, as the real one does for a file it cannot read.
class ListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The process id keeps test processes that run in parallel apart. remove_all clears whatever
    // an earlier run under the same id left.
    dir_ = fs::temp_directory_path() / ("marklist_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Every relative name in the tests, kReportName included, resolves in this folder; TearDown
    // moves back before it deletes the folder.
    fs::current_path(dir_);
    // The hook gets the result by reference. Setting status 1 there is what makes Run see a failed
    // pdftk run for a name that has no report.
    runner_.on_run = [this](const ProcessRequest& r, ProcessResult& result) {
      // Recorded so that a test can tell in which folder the listing ran, after Run may have
      // changed folder.
      if (r.argv[0] == "ccprio") listing_folder_ = fs::current_path();
      // Timed-out, signalled and unstarted results that a test queues write no report, like a
      // pdftk that did not end by itself.
      if (r.argv[0] != "pdftk" || result.outcome != ProcessResult::Outcome::kExited) return;
      // The key is argv[1], the name after PdftkInputName, so keys carry the "./" that the listed
      // paths may lack.
      const auto report = reports_.find(r.argv[1]);
      if (report == reports_.end()) {
        result.status = 1;
      } else {
        WriteFile(r.argv[4], report->second);
      }
    };
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // A fresh Lister for each call starts with page_total_ at 0, while err_, the requests and the
  // clipboard's call count keep growing across calls.
  int Run(const std::vector<std::string>& args) {
    Lister lister("ml", runner_, clipboard_, err_, settings_);
    return lister.Run(args);
  }
  std::vector<std::string> PdftkPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : runner_.requests) {
      if (r.argv[0] == "pdftk") paths.push_back(r.argv[1]);
    }
    return paths;
  }

  fs::path previous_, dir_, listing_folder_;
  FakeProcessRunner runner_;
  platform::FakeClipboard clipboard_;
  std::ostringstream err_;
  marklist::ListerSettings settings_;
  std::map<std::string, std::string> reports_;
};

// Usage returns 0 before any process runs, before the clipboard is read and before any file is
// created.
TEST_F(ListerTest, UsageStartsNothing) {
  // The option alone, or last, is no output name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-h"}, {"--builtin"}, {"x", "--builtin"}}) {
    err_.str("");
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(err_.str(), kUsage);
  }
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(clipboard_.get_calls, 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The dangling link.txt counts as the report, because open() with creation follows it to
// _report.txt.
TEST_F(ListerTest, IsReportFileResolvesTheNameInTheCurrentFolder) {
  fs::create_directories("sub/deeper");
  fs::create_symlink(kReportName, "link.txt");  // dangling: open() creates the report
  fs::create_symlink("link.txt", "chain.txt");
  fs::create_symlink(dir_ / "sub", "sublink");
  fs::create_symlink("..", "sub/up");
  fs::create_symlink("other.txt", "elsewhere.txt");
  // A link to itself: ResolvedPath gives up after 40 steps and returns the link's own path, which
  // is not the report.
  fs::create_symlink("loop.txt", "loop.txt");
  // "missing/../_report.txt" is true because weakly_canonical normalizes the part that does not
  // exist. "/_report.txt" is the root's report, not this folder's.
  const std::pair<std::string, bool> cases[] = {
      {"_report.txt", true},
      {"./_report.txt", true},
      {(dir_ / "_report.txt").string(), true},
      {"sub/../_report.txt", true},
      {"sub/deeper/../../_report.txt", true},
      {"sublink/../_report.txt", true},
      {"sub/up/_report.txt", true},
      {"link.txt", true},
      {"chain.txt", true},
      {(dir_ / "chain.txt").string(), true},
      {".//_report.txt", true},
      {"list.txt", false},
      {"sub/_report.txt", false},
      {"_REPORT.txt", false},
      {"_report.txt.txt", false},
      {"elsewhere.txt", false},
      {"loop.txt", false},
      {"missing/../_report.txt", true},
      {"/_report.txt", false},
  };
  for (const auto& [name, is_report] : cases) {
    EXPECT_EQ(marklist::IsReportFile(name), is_report) << name;
  }
  fs::current_path("sub");
  EXPECT_FALSE(marklist::IsReportFile("link.txt"));
  EXPECT_TRUE(marklist::IsReportFile("_report.txt"));
  EXPECT_FALSE(marklist::IsReportFile("up/_report.txt"));  // the folder above's report
}

// "_report" and "-h/../_report" become report names only after OutputNameFor appends ".txt".
TEST_F(ListerTest, OutputThatIsTheReportFileIsRefusedBeforeAnythingRuns) {
  fs::create_symlink(kReportName, "link.txt");
  WriteFile(kReportName, "kept");  // left by someone: it stays as it was
  clipboard_.content = "a.pdf\n";
  for (const std::string& name :
       {std::string("_report"), std::string("./_report.txt"), (dir_ / "_report").string(),
        std::string("link.txt"), std::string("-h/../_report")}) {
    err_.str("");
    if (name.starts_with("-h")) fs::create_directories("-h");
    // "x" stands before the output name and is not the option, so it is ignored; a name starting
    // with "-h" is not the usage, since it is not the only argument.
    EXPECT_EQ(Run({"x", name}), 255) << name;
    EXPECT_EQ(err_.str(),
              "ml: the output file " + marklist::OutputNameFor(name) + " is the report file\n");
  }
  // The refusal comes before the listing, the clipboard and any unlink, so the report written
  // above keeps its text.
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(clipboard_.get_calls, 0);
  EXPECT_EQ(ReadFile(kReportName), "kept");
}

// Results are taken in request order: the listing, then failed.pdf exiting with 3, killed.pdf by
// signal 9, and ok.pdf.
TEST_F(ListerTest, ReportOfAFailedOrKilledPdftkIsNotRead) {
  clipboard_.content = "failed.pdf\nkilled.pdf\nok.pdf\n";
  ProcessResult killed;
  killed.outcome = ProcessResult::Outcome::kSignalled;
  killed.status = 9;
  // Status 3 gets no message of its own; only a timed-out or signalled run does.
  runner_.results = {FakeProcessRunner::Exited(0), FakeProcessRunner::Exited(3), killed,
                     FakeProcessRunner::Exited(0)};
  // Each run writes a whole report, whatever its end.
  runner_.on_run = [](const ProcessRequest& r, ProcessResult&) {
    if (r.argv[0] == "pdftk") WriteFile(r.argv[4], Report(2, Record("T", 1)));
  };
  ASSERT_EQ(Run({"out"}), 0);
  // Each line is title, tab, page number padded to four columns, tab, and the path as listed.
  EXPECT_EQ(ReadFile("out.txt"), "T\t   1\tok.pdf\n\t   2\tok.pdf\n");
  EXPECT_EQ(err_.str(), Echo("failed.pdf") + kReportMissing + kReportMissing + Echo("killed.pdf") +
                            "The pdftk \"killed.pdf\" dump_data output _report.txt ended by "
                            "signal 9\n" +
                            kReportMissing + kReportMissing + Echo("ok.pdf"));
  // Run removes the report at its end, even after the last file succeeded.
  EXPECT_FALSE(fs::exists(kReportName));
}

// A page count of 2^31 - 1 with one page record: one line.
TEST_F(ListerTest, HugePageCountIsHeldToThePageRecords) {
  clipboard_.content = "a.pdf\nb.pdf\n";
  // The page records hold a.pdf to one line, not the NumberOfPages value.
  reports_["./a.pdf"] = "NumberOfPages: 2147483647\nPageMediaBegin\n";
  reports_["./b.pdf"] = Report(2);
  Lister lister("ml", runner_, clipboard_, err_, settings_);
  ASSERT_EQ(lister.Run({"out"}), 0);
  // 1 from a.pdf plus 2 from b.pdf.
  EXPECT_EQ(lister.page_total(), 3);
  EXPECT_EQ(ReadFile("out.txt"), "\t   1\ta.pdf\n\t   1\tb.pdf\n\t   2\tb.pdf\n");
}

TEST_F(ListerTest, WritesOneLinePerPageInListOrder) {
  clipboard_.content = "./a.pdf\r\n./b/c d.pdf\r\n";
  reports_["./a.pdf"] = Report(2, Record("Intro", 1));
  reports_["./b/c d.pdf"] = Report(1);
  // Set here only to check that the env reaches every pdftk request unchanged.
  settings_.pdftk_env = {{"LC_ALL", "C.UTF-8"}};
  // A "-h" that is not the only argument is neither the usage nor the option, and the output name
  // gets ".txt".
  ASSERT_EQ(Run({"-h", "list"}), 0) << err_.str();

  EXPECT_EQ(ReadFile("list.txt"),
            "Intro\t   1\t./a.pdf\n"
            "\t   2\t./a.pdf\n"
            "\t   1\t./b/c d.pdf\n");
  EXPECT_EQ(err_.str(), Echo("./a.pdf") + Echo("./b/c d.pdf"));
  ASSERT_EQ(runner_.requests.size(), 3u);
  EXPECT_EQ(runner_.requests[0].argv, marklist::kListingCommand);
  EXPECT_EQ(runner_.requests[1].argv,
            (std::vector<std::string>{"pdftk", "./a.pdf", "dump_data", "output", "_report.txt"}));
  EXPECT_EQ(runner_.requests[1].time_limit, std::chrono::seconds(120));
  EXPECT_EQ(runner_.requests[1].env, settings_.pdftk_env);
  EXPECT_FALSE(fs::exists(kReportName));
}

TEST_F(ListerTest, AFileWithoutReportAddsNothingAndBookmarksStayOnTheirFile) {
  // b.pdf's pdftk run fails: the report of a.pdf must not be read again for it. The page-0 and
  // out-of-range bookmarks of a.pdf and c.pdf must not land on a page of another file.
  clipboard_.content = "a.pdf\nb.pdf\n\nc.pdf";
  reports_["./a.pdf"] = Report(2, Record("Zero", 0) + Record("Beyond", 3) + Record("A2", 2));
  // Both "Tie" bookmarks point at page 2 and only the later one names that line; the bookmark at
  // -1 is dropped like the ones at 0 and past the end.
  reports_["./c.pdf"] = Report(3, Record("Tie 1", 2) + Record("Tie 2", 2) + Record("Minus", -1));
  ASSERT_EQ(Run({"out"}), 0);

  EXPECT_EQ(ReadFile("out.txt"),
            "\t   1\ta.pdf\n"
            "A2\t   2\ta.pdf\n"
            "\t   1\tc.pdf\n"
            "Tie 2\t   2\tc.pdf\n"
            "\t   3\tc.pdf\n");
  EXPECT_EQ(err_.str(), Echo("a.pdf") + Echo("b.pdf") + kReportMissing + kReportMissing + Echo("") +
                            kReportMissing + kReportMissing + Echo("c.pdf"));
  // b.pdf gets "./" in front, while the empty entry stays empty.
  EXPECT_EQ(PdftkPaths(), (std::vector<std::string>{"./a.pdf", "./b.pdf", "", "./c.pdf"}));
}

TEST_F(ListerTest, ReportsWithoutPagesAddNoLines) {
  clipboard_.content = "none.pdf\nnegative.pdf\n";
  // No NumberOfPages line means 0 pages, so the bookmark and page record still give no line.
  reports_["./none.pdf"] = Record("T", 1) + "PageMediaBegin\n";
  reports_["./negative.pdf"] = "NumberOfPages: -4\nPageMediaBegin\n";
  ASSERT_EQ(Run({"out"}), 0);
  // The output file is created, and left empty, even when no file adds a line.
  EXPECT_TRUE(fs::exists("out.txt"));
  EXPECT_EQ(ReadFile("out.txt"), "");
}

// SplitFileList always gives at least one entry, so an empty listing still starts one pdftk run.
TEST_F(ListerTest, EmptyListRunsPdftkOnceWithAnEmptyName) {
  clipboard_.content = "";
  ASSERT_EQ(Run({"out.txt"}), 0);
  EXPECT_EQ(PdftkPaths(), std::vector<std::string>{""});
  EXPECT_EQ(err_.str(), Echo("") + kReportMissing + kReportMissing);
  EXPECT_TRUE(fs::exists("out.txt"));
  EXPECT_EQ(ReadFile("out.txt"), "");
}

TEST_F(ListerTest, ListingThatDidNotRunLeavesTheClipboardUnread) {
  for (const ProcessResult& result :
       {FakeProcessRunner::NotStarted(ENOENT), FakeProcessRunner::Exited(1)}) {
    runner_.results = {result};
    clipboard_.content = "stale.pdf\n";
    err_.str("");
    EXPECT_EQ(Run({"out"}), 255);
    EXPECT_EQ(err_.str(), kListingError);
  }
  EXPECT_EQ(clipboard_.get_calls, 0);
  EXPECT_TRUE(PdftkPaths().empty());
  // The output file is opened only after the clipboard is read, so it is never created here.
  EXPECT_FALSE(fs::exists("out.txt"));
}

TEST_F(ListerTest, ClipboardFailuresEndWithStatusOne) {
  const std::pair<ClipboardResult, std::string> cases[] = {
      {ClipboardResult::kCannotOpen, "Cannot open the Clipboard.\n"},
      {ClipboardResult::kNoText, "Cannot get the Clipboard.\n"},
  };
  // kNoText takes Run's default branch, as does any result other than kOk and kCannotOpen.
  for (const auto& [result, message] : cases) {
    clipboard_.get_result = result;
    err_.str("");
    EXPECT_EQ(Run({"out"}), 1);
    EXPECT_EQ(err_.str(), message);
  }
  clipboard_.get_result = ClipboardResult::kOk;
  clipboard_.content.reset();  // nobody owns the clipboard
  err_.str("");
  // With no content, even a kOk result ends in the "Cannot get" message and status 1.
  EXPECT_EQ(Run({"out"}), 1);
  EXPECT_EQ(err_.str(), "Cannot get the Clipboard.\n");
  EXPECT_TRUE(PdftkPaths().empty());
  EXPECT_FALSE(fs::exists("out.txt"));
}

TEST_F(ListerTest, OutputThatCannotBeOpenedEndsBeforeAnyPdftkRun) {
  clipboard_.content = "a.pdf\n";
  // The relative name moves no folder, and fopen fails on the missing folder only after the
  // clipboard has been read once.
  EXPECT_EQ(Run({"no folder/list"}), 255);
  EXPECT_EQ(err_.str(), "Can't open the no folder/list.txt\n");
  EXPECT_EQ(clipboard_.get_calls, 1);
  EXPECT_TRUE(PdftkPaths().empty());
}

TEST_F(ListerTest, OnlyAnAbsoluteNameMovesTheWorkingFolder) {
  fs::create_directories("sub");
  clipboard_.content = "a.pdf\n";
  reports_["./a.pdf"] = Report(1);

  // Run changes to sub before the listing and does not change back, so the listing, the output and
  // the report removal all happen in sub.
  ASSERT_EQ(Run({(dir_ / "sub/list").string()}), 0);
  EXPECT_EQ(listing_folder_, dir_ / "sub");
  EXPECT_EQ(fs::current_path(), dir_ / "sub");
  EXPECT_EQ(ReadFile(dir_ / "sub/list.txt"), "\t   1\ta.pdf\n");
  EXPECT_FALSE(fs::exists(dir_ / "sub" / kReportName));

  // Moved back by hand, because the previous Run left the process in sub.
  fs::current_path(dir_);
  // A relative name with a folder writes into that folder but lists from where the run started.
  ASSERT_EQ(Run({"sub/relative"}), 0);
  EXPECT_EQ(listing_folder_, dir_);
  EXPECT_TRUE(fs::exists(dir_ / "sub/relative.txt"));

  // "/list" has its separator at the first position; the clipboard failure ends the run before
  // anything is written there.
  clipboard_.get_result = ClipboardResult::kNoText;
  Run({"/list"});
  // SplitFolder returned 0, so no chdir took place and the listing ran in dir_.
  EXPECT_EQ(listing_folder_, dir_);
}

TEST_F(ListerTest, StoppedOrMissingPdftkAddsNoRows) {
  clipboard_.content = "slow.pdf\nok.pdf\n";
  reports_["./ok.pdf"] = Report(1);
  ProcessResult timed_out;
  timed_out.outcome = ProcessResult::Outcome::kTimedOut;
  // The second result is slow.pdf's. The hook's writes happen whatever the outcome is.
  runner_.results = {FakeProcessRunner::Exited(0), timed_out};
  // The stopped run has written part of a report already.
  runner_.on_run = [this, inner = runner_.on_run](const ProcessRequest& r, ProcessResult& result) {
    if (r.argv[0] == "pdftk" && r.argv[1] == "./slow.pdf") WriteFile(kReportName, Report(9));
    inner(r, result);
  };
  ASSERT_EQ(Run({"out"}), 0);
  EXPECT_EQ(ReadFile("out.txt"), "\t   1\tok.pdf\n");
  // The 120 in the message is the default limit converted to seconds.
  EXPECT_EQ(err_.str(), Echo("slow.pdf") +
                            "Stopped the pdftk \"slow.pdf\" dump_data output _report.txt after 120 "
                            "seconds\n" +
                            kReportMissing + kReportMissing + Echo("ok.pdf"));

  // A pdftk that does not start gets only the "Can't run" message, with no unlink after it. The
  // report is still missing, because it was removed before the run.
  runner_.results = {FakeProcessRunner::Exited(0), FakeProcessRunner::NotStarted(ENOENT)};
  clipboard_.content = "a.pdf";
  err_.str("");
  // Failed pdftk runs never change the exit status, which stays 0.
  ASSERT_EQ(Run({"out"}), 0);
  EXPECT_EQ(err_.str(), Echo("a.pdf") + "Can't run the pdftk \"a.pdf\" dump_data output " +
                            "_report.txt\n" + kReportMissing + kReportMissing);
}

// /dev/full opens for writing but refuses every write. Run checks both the writes and fclose, so
// either failure gives the same message and status 1.
TEST_F(ListerTest, FailedWriteOfTheOutputIsReported) {
  fs::create_symlink("/dev/full", "full.txt");
  clipboard_.content = "a.pdf\n";
  reports_["./a.pdf"] = Report(1);
  EXPECT_EQ(Run({"full.txt"}), 1);
  EXPECT_EQ(err_.str(), Echo("a.pdf") + "Can't write the full.txt\n");
  // The report is removed even when the run fails.
  EXPECT_FALSE(fs::exists(kReportName));
}

// pdftk that hangs (with a child of its own) is stopped by the real process layer, and the run goes
// on with the next file.
class RedirectingRunner : public platform::ProcessRunner {
 public:
  explicit RedirectingRunner(fs::path pdftk) : pdftk_(std::move(pdftk)) {}
  ProcessResult Run(const ProcessRequest& request) override {
    // The listing is answered at once with status 0, so the clipboard's content stands as its
    // output.
    if (request.argv[0] == "ccprio") return FakeProcessRunner::Exited(0);
    ProcessRequest r = request;
    // Only the program is swapped. Arguments, env and time limit reach the real runner unchanged,
    // so the real layer enforces the limit.
    r.argv[0] = pdftk_.string();
    return real_.Run(r);
  }

 private:
  fs::path pdftk_;
  platform::RealProcessRunner real_;
};

TEST_F(ListerTest, HangingPdftkIsStoppedAtTheTimeLimit) {
  // Every run first writes a one-page report. For ./hang.pdf the script then writes a two-page
  // report and waits on a 60-second sleep in a child.
  e2e::WriteScript(dir_ / "pdftk",
                   "printf 'NumberOfPages: 1\\nPageMediaBegin\\n' > \"$4\"\n"
                   "case \"$1\" in ./hang.pdf)\n"
                   "  printf 'NumberOfPages: 2\\nPageMediaBegin\\nPageMediaBegin\\n' > \"$4\"\n"
                   "  sleep 60 & wait;; esac\n");
  RedirectingRunner runner(dir_ / "pdftk");
  clipboard_.content = "hang.pdf\nok.pdf\n";
  // A short limit keeps the test fast. The 30-second bound below lies under the 60-second sleep,
  // so passing shows that the run did not wait the child out.
  settings_.pdftk_time_limit = std::chrono::milliseconds(300);
  Lister lister("ml", runner, clipboard_, err_, settings_);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(lister.Run({"out"}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // hang.pdf's two-page report is removed after the stop, so only ok.pdf is listed.
  EXPECT_EQ(ReadFile("out.txt"), "\t   1\tok.pdf\n");
  EXPECT_NE(err_.str().find("Stopped the pdftk \"hang.pdf\""), std::string::npos) << err_.str();
}

// --builtin: each file is read in process. No pdftk runs, no report file, no echo line; a file
// that cannot be read is named once and adds nothing.
TEST_F(ListerTest, BuiltinReadsEachFileInProcess) {
  fs::create_directories("b");
  WriteFile(
      "a.pdf",
      RawPdf(Document(2, {"/Title (Intro) /Dest [11 0 R]", "/Title <FEFF3042> /Dest [10 0 R]"})));
  WriteFile("b/c d.pdf", RawPdf(Document(1, {})));
  WriteFile("broken.pdf", "not a PDF\n");
  // Builtin reading neither writes nor removes the report file, so a file under that name is left
  // alone.
  WriteFile(kReportName, "a report of the user's");  // not ours: it stays
  clipboard_.content = "./a.pdf\r\n./broken.pdf\r\n./missing.pdf\r\n./b/c d.pdf\r\n";
  // Lines follow page order, not the order of the outline entries: the entry listed second lands
  // on page 1.
  const std::string lines =
      "\x82\xA0\t   1\t./a.pdf\n"
      "Intro\t   2\t./a.pdf\n"
      "\t   1\t./b/c d.pdf\n";
  // The option stands anywhere before the output name; the same name each time.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--builtin", "list"},
                                               {"-h", "--builtin", "list"},
                                               {"--builtin", "x", "list.txt"}}) {
    err_.str("");
    // Cleared for each pass, so the single request checked below is that pass's listing.
    runner_.requests.clear();
    ASSERT_EQ(Run(args), 0) << err_.str();
    EXPECT_EQ(ReadFile("list.txt"), lines);
    // Each file that cannot be read is named once: the damaged file with the PDF library's error
    // and the missing one with the system's message.
    EXPECT_EQ(err_.str(),
              "Can't read the ./broken.pdf: unable to find trailer dictionary while recovering "
              "damaged file\n"
              "Can't read the ./missing.pdf: No such file or directory\n");
    ASSERT_EQ(runner_.requests.size(), 1u);
    EXPECT_EQ(runner_.requests[0].argv, marklist::kListingCommand);
    EXPECT_EQ(ReadFile(kReportName), "a report of the user's");
  }
}

TEST_F(ListerTest, BuiltinMayWriteToAFileNamedLikeTheReport) {
  WriteFile("a.pdf", RawPdf(Document(1, {"/Title (T) /Dest [10 0 R]"})));
  clipboard_.content = "a.pdf\n";
  // The builtin path skips the IsReportFile check, and with no report to remove at the end, the
  // output keeps its lines.
  ASSERT_EQ(Run({"--builtin", "_report"}), 0) << err_.str();
  EXPECT_EQ(ReadFile(kReportName), "T\t   1\ta.pdf\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ListerTest, BuiltinStopsAtAFailedWrite) {
  fs::create_symlink("/dev/full", "full.txt");
  WriteFile("a.pdf", RawPdf(Document(1, {})));
  // Two entries, yet only one message: the first failed write ends the loop, and Run then reports
  // once with status 1.
  clipboard_.content = "a.pdf\na.pdf\n";
  EXPECT_EQ(Run({"--builtin", "full.txt"}), 1);
  EXPECT_EQ(err_.str(), "Can't write the full.txt\n");
}

}  // namespace

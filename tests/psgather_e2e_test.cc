// psgather started as a user would: real w_find, real ps2pdf, real files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>

#include "tests/e2e_support.h"

namespace {

using e2e::BinPath;
using e2e::DataPath;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace fs = std::filesystem;

bool WorkFilesGone(const TempDir& dir) {
  return !std::filesystem::exists(dir / "__work.txt") &&
         !std::filesystem::exists(dir / "__work.ps");
}

// Every name below `folder`, relative to it and sorted.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    names.push_back(e.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// PATH with the built programs and the system's tools (the real ps2pdf) alone.
std::vector<std::pair<std::string, std::string>> SystemTools(const TempDir& dir) {
  return {{"PATH", e2e::PathWith(dir / "nothing")}};
}

const char kOldPdf[] = "%PDF-1.4 an earlier output\n";

TEST(PsgatherEndToEnd, JoinsTheFoundFilesIntoOnePdf) {
  TempDir dir("psgather_e2e");
  // Names with blanks, quotes and $(...) are plain names.
  e2e::WriteFile(dir / "in dir/a 'q' $(touch x).ps", ReadFile(DataPath("one_page.ps")));
  e2e::WriteFile(dir / "in dir/sub/b.PS", ReadFile(DataPath("two_pages.ps")));
  e2e::WriteFile(dir / "in dir/notes.txt", "not PostScript");

  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "-s", "in dir", "out \"1\""},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "nothing")}}});
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(r.err,
            "w_find in dir -name \"*.[ps|PS]\" -print > __work.txt\n"
            "ps2pdf __work.ps out \"1\".pdf\n");
  EXPECT_EQ(e2e::PdfPageCount(dir / "out \"1\".pdf"), 3);
  EXPECT_TRUE(WorkFilesGone(dir));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(PsgatherEndToEnd, UsageWithoutArguments) {
  const std::string psgather = BinPath("psgather");
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{psgather}, std::vector<std::string>{psgather, "-h", "x"}}) {
    const e2e::RunOutput r = RunProgram(argv);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "Usage : " + psgather + " [ -s searchDirName ] output.pdf\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(PsgatherEndToEnd, StandInConverterSeesTheExactJoinedBytes) {
  TempDir dir("psgather_e2e");
  const std::string a(
      "%!PS\r\n\0\x1a\xff"
      "A\n",
      10);
  const std::string b = "%!PS\nB without line end";
  e2e::WriteFile(dir / "src/1.ps", a);
  e2e::WriteFile(dir / "src/2.ps", b);
  e2e::WriteFile(dir / "src/3.ps", "");
  e2e::WriteScript(dir / "bin/ps2pdf", "cp \"$1\" \"" + (dir / "joined").string() +
                                           "\"\n"
                                           "printf '%s\\n' \"$@\" > \"" +
                                           (dir / "args").string() + "\"\n");

  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "-s", "src", "-"},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "bin")}}});
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "joined"), a + b);
  // The converter writes a fresh file of a plain name, which then becomes -.pdf.
  const std::string args = ReadFile(dir / "args");
  EXPECT_TRUE(std::regex_match(args, std::regex(R"(__work\.ps\n\.psgather-[A-Za-z0-9]{8}\.pdf\n)")))
      << args;
  EXPECT_TRUE(fs::exists(dir / "-.pdf"));
  EXPECT_TRUE(WorkFilesGone(dir));
}

TEST(PsgatherEndToEnd, FailingConverterEndsWithStatusOne) {
  TempDir dir("psgather_e2e");
  e2e::WriteFile(dir / "a.ps", "%!PS\n");
  e2e::WriteFile(dir / "out.pdf", kOldPdf);
  // It leaves a partial file where it was told to write.
  e2e::WriteScript(dir / "bin/ps2pdf", "echo partial > \"$2\"; echo converter broke >&2; exit 2\n");
  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "out"},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "bin")}}});
  EXPECT_EQ(r.status(), 1);
  EXPECT_EQ(r.err,
            "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
            "ps2pdf __work.ps out.pdf\n"
            "converter broke\n" +
                BinPath("psgather") + ": ps2pdf failed\n");
  EXPECT_EQ(ReadFile(dir / "out.pdf"), kOldPdf);
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a.ps", "bin", "bin/ps2pdf", "out.pdf"}));
}

// Stopped while the converter runs: the run ends by the signal once the converter has ended, with
// the old output as it was and no file of the run left behind.
TEST(PsgatherEndToEnd, StoppedRunLeavesNoFileBehind) {
  struct Case {
    std::string converter;  // stand-in script body; $PPID is psgather
    bool converter_fails;
    int signal;
  };
  const Case cases[] = {
      {"echo partial > \"$2\"; kill -TERM $PPID; exit 0\n", false, SIGTERM},     // psgather alone
      {"echo partial > \"$2\"; kill -INT $PPID; kill -INT $$\n", true, SIGINT},  // both, as Ctrl-C
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir dir("psgather_e2e");
    e2e::WriteFile(dir / "a.ps", "%!PS\n");
    e2e::WriteFile(dir / "out.pdf", kOldPdf);
    e2e::WriteScript(dir / "bin/ps2pdf", c.converter);
    const e2e::RunOutput r = RunProgram(
        {BinPath("psgather"), "out"},
        {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "bin")}}});
    EXPECT_EQ(r.result.outcome, platform::ProcessResult::Outcome::kSignalled);
    EXPECT_EQ(r.result.status, c.signal);
    EXPECT_EQ(r.err, std::string("w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
                                 "ps2pdf __work.ps out.pdf\n") +
                         (c.converter_fails ? BinPath("psgather") + ": ps2pdf failed\n" : ""));
    EXPECT_EQ(ReadFile(dir / "out.pdf"), kOldPdf);
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a.ps", "bin", "bin/ps2pdf", "out.pdf"}));
  }
}

// Real ps2pdf on input it cannot convert: it writes part of a PDF and fails.
TEST(PsgatherEndToEnd, FailedConversionKeepsTheOldOutput) {
  TempDir dir("psgather_e2e");
  e2e::WriteFile(dir / "in/a.ps", ReadFile(DataPath("one_page.ps")));
  e2e::WriteFile(dir / "in/b.ps", "no PostScript operator at all\n");
  e2e::WriteFile(dir / "pdfs/out.pdf", kOldPdf);
  const e2e::RunOutput r =
      RunProgram({BinPath("psgather"), "-s", "in", "pdfs/out"},
                 {.working_folder = dir.path().string(), .env = SystemTools(dir)});
  EXPECT_EQ(r.status(), 1) << r.err;
  EXPECT_TRUE(r.err.ends_with(BinPath("psgather") + ": ps2pdf failed\n")) << r.err;
  EXPECT_EQ(ReadFile(dir / "pdfs/out.pdf"), kOldPdf);
  EXPECT_EQ(Tree(dir.path()),
            (std::vector<std::string>{"in", "in/a.ps", "in/b.ps", "pdfs", "pdfs/out.pdf"}));
}

// A listing that did not end well converts nothing, whatever ps2pdf would make of it.
TEST(PsgatherEndToEnd, FailedListingConvertsNothing) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string w_find;       // stand-in script body, "" for the real one
    bool w_find_on_path;      // false: PATH holds the system folders alone
    std::string lister_says;  // what w_find itself writes on stderr
  };
  const Case cases[] = {
      {"missing search folder",
       {"-s", "nowhere", "out"},
       "",
       true,
       "w_find: 'nowhere': No such file or directory\n"},
      {"no w_find on PATH", {"out"}, "", false, ""},
      {"w_find killed", {"out"}, "echo ./a.ps; kill -9 $$\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("psgather_e2e");
    e2e::WriteFile(dir / "a.ps", ReadFile(DataPath("one_page.ps")));
    e2e::WriteFile(dir / "out.pdf", kOldPdf);
    e2e::WriteFile(dir / "__work.ps", "left by an earlier run");
    fs::create_directories(dir / "bin");
    if (!c.w_find.empty()) e2e::WriteScript(dir / "bin/w_find", c.w_find);
    const std::string path =
        c.w_find_on_path ? e2e::PathWith(dir / "bin") : (dir / "bin").string() + ":/usr/bin:/bin";
    std::vector<std::string> argv = {BinPath("psgather")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const e2e::RunOutput run =
        RunProgram(argv, {.working_folder = dir.path().string(), .env = {{"PATH", path}}});
    EXPECT_EQ(run.status(), 1);
    const std::string folder = c.args.size() > 1 ? c.args[1] : ".";
    EXPECT_EQ(run.err, "w_find " + folder + " -name \"*.[ps|PS]\" -print > __work.txt\n" +
                           c.lister_says + BinPath("psgather") + ": w_find failed\n");
    EXPECT_EQ(ReadFile(dir / "out.pdf"), kOldPdf);
    EXPECT_TRUE(WorkFilesGone(dir));
  }
}

// Ghostscript reads an output name as a pattern, a device or a command; psgather's output names
// are plain file names, also in the folder part and whatever the current folder is called.
TEST(PsgatherEndToEnd, OutputNamesAreTakenLiterally) {
  struct Case {
    std::string run_in;    // below the test folder
    std::string argument;  // the output name given
    std::string made;      // the PDF expected, below the test folder
  };
  const Case cases[] = {
      {"", "rep%d", "rep%d.pdf"},
      {"", "100%", "100%.pdf"},
      {"", "a%%b c", "a%%b c.pdf"},
      {"", "|touch piped", "|touch piped.pdf"},
      {"", "%pipe%touch piped", "%pipe%touch piped.pdf"},
      {"", "-dNOSAFER", "-dNOSAFER.pdf"},
      {"", "@opts", "@opts.pdf"},
      {"", "d%d/|touch piped", "d%d/|touch piped.pdf"},
      {"", "%pipe%touch piped/o", "%pipe%touch piped/o.pdf"},
      {"run %d", "../o%s", "o%s.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    TempDir dir("psgather_e2e");
    e2e::WriteFile(dir / "in/a.ps", ReadFile(DataPath("one_page.ps")));
    const fs::path made = dir / c.made;
    fs::create_directories(made.parent_path());
    const fs::path run_in = dir / c.run_in;
    fs::create_directories(run_in);
    const e2e::RunOutput r =
        RunProgram({BinPath("psgather"), "-s", (dir / "in").string(), c.argument},
                   {.working_folder = run_in.string(), .env = SystemTools(dir)});
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_TRUE(r.err.ends_with("ps2pdf __work.ps " + c.argument + ".pdf\n")) << r.err;
    EXPECT_EQ(e2e::PdfPageCount(made), 1);
    // The one PDF and nothing else: no rep1.pdf, no file made by a command, no temporary file.
    std::vector<std::string> expected = {"in", "in/a.ps", c.made};
    for (fs::path p = fs::path(c.made).parent_path(); !p.empty(); p = p.parent_path()) {
      expected.push_back(p.string());
    }
    if (!c.run_in.empty()) expected.push_back(c.run_in);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(dir.path()), expected);
  }
}

TEST(PsgatherEndToEnd, LinkAtTheOutputIsReplacedNotFollowed) {
  TempDir dir("psgather_e2e");
  e2e::WriteFile(dir / "in/a.ps", ReadFile(DataPath("one_page.ps")));
  e2e::WriteFile(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "out.pdf");
  const e2e::RunOutput r =
      RunProgram({BinPath("psgather"), "-s", "in", "out"},
                 {.working_folder = dir.path().string(), .env = SystemTools(dir)});
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out.pdf")));
  EXPECT_EQ(e2e::PdfPageCount(dir / "out.pdf"), 1);
}

TEST(PsgatherEndToEnd, OutputThatCannotBeWrittenConvertsNothing) {
  TempDir dir("psgather_e2e");
  e2e::WriteFile(dir / "in/a.ps", ReadFile(DataPath("one_page.ps")));
  fs::create_directories(dir / "folder.pdf");
  for (const std::string name : {"nowhere/out.pdf", "folder.pdf"}) {
    const e2e::RunOutput r =
        RunProgram({BinPath("psgather"), "-s", "in", name},
                   {.working_folder = dir.path().string(), .env = SystemTools(dir)});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.err, "w_find in -name \"*.[ps|PS]\" -print > __work.txt\n" + BinPath("psgather") +
                         " can't write the " + name + " \n");
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"folder.pdf", "in", "in/a.ps"}));
  }
}

}  // namespace

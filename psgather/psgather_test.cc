/*
 * Tests the argument parser, the output-name rule and the collector, which lists PostScript files
 * with w_find, joins them into one work file and runs ps2pdf on it. The collector tests each run
 * in a fresh temporary folder with a fake process runner. Its on_run hook writes the listing for
 * w_find; for ps2pdf it records the work file's bytes and writes pdf_ where it was told to. Each
 * test then checks the exit code, the commands and messages echoed to err_, the requests the
 * runner recorded, and which files are left. Together these fix the order of steps and the removal
 * of both work files.
 */
#include "psgather/psgather.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/fake_process.h"

namespace {

namespace fs = std::filesystem;
using platform::FakeProcessRunner;
using platform::ProcessRequest;
using platform::ProcessResult;

TEST(ParseArguments, Table) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
    std::string output;
    std::string folder;
  };
  // When -h comes first, or there are no arguments, the usage is shown. Otherwise the last
  // argument names the output and the word after the first -s is the folder. For example,
  // {"-s","out"} makes "out" both the folder and the output, {"out","-s"} gives "-s.pdf" because
  // nothing follows that -s, and "-S" is no option at all.
  const Case cases[] = {
      {{}, true, "", "."},
      {{"-h"}, true, "", "."},
      {{"-h", "-s", "x", "out"}, true, "", "."},
      {{"out"}, false, "out.pdf", "."},
      {{"x", "-h"}, false, "-h.pdf", "."},
      {{"-s", "out"}, false, "out.pdf", "out"},  // the folder and the output name at once
      {{"-s"}, false, "-s.pdf", "."},
      {{"out", "-s"}, false, "-s.pdf", "."},
      {{"-s", "a", "-s", "b", "o.PDF"}, false, "o.PDF", "a"},  // only the first -s counts
      {{"junk", "-s", "dir with blank", "more", "r"}, false, "r.pdf", "dir with blank"},
      {{"-S", "d", "r"}, false, "r.pdf", "."},
  };
  for (const auto& c : cases) {
    const psgather::Arguments a = psgather::ParseArguments(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(a.show_usage, c.usage);
    // The output and the folder are compared only when no usage is shown.
    if (!c.usage) {
      EXPECT_EQ(a.output_name, c.output);
      EXPECT_EQ(a.search_folder, c.folder);
    }
  }
}

TEST(OutputNameFor, Table) {
  // A name is kept only when it ends in ".pdf" or ".PDF"; anything else gains ".pdf". So
  // "report.Pdf" becomes "report.Pdf.pdf" and "" becomes ".pdf". A slash gets no special
  // treatment: "dir.pdf/out" still gains the ending.
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"report.PDF", "report.PDF"},
      {"report", "report.pdf"},
      {"report.Pdf", "report.Pdf.pdf"},
      {"a.pdf.pdf", "a.pdf.pdf.pdf"},
      {"x.PDF.pdf", "x.PDF.pdf"},
      {".pdf", ".pdf"},
      {"", ".pdf"},
      {"dir.pdf/out", "dir.pdf/out.pdf"},
      {std::string(3000, 'n'), std::string(3000, 'n') + ".pdf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(psgather::OutputNameFor(in), out) << in;
}

// Runs the collector in a fresh folder with a fake w_find that writes `listing` and a fake
// ps2pdf that keeps the work file's bytes and writes `pdf_` where it was told to, from the folder
// it was started in.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The process id keeps concurrent test processes apart, and anything already at that path is
    // removed first.
    dir_ = fs::temp_directory_path() / ("psgather_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The collector uses relative names such as __work.txt, so every test runs with this folder as
    // the current one; TearDown restores the previous folder.
    fs::current_path(dir_);
    // Each fake process call passes through this hook, while the results come from
    // runner_.results. The ps2pdf branch resolves its output name against the request's working
    // folder, as a process started there would.
    runner_.on_run = [this](const ProcessRequest& r, ProcessResult&) {
      if (r.argv[0] == "w_find") std::ofstream(r.stdout_file, std::ios::binary) << listing_;
      if (r.argv[0] == "ps2pdf") {
        joined_ = Read(r.argv[1]);
        converted_ = true;
        const fs::path out =
            fs::path(r.working_folder.empty() ? "." : r.working_folder) / r.argv[2];
        // This records whether a zero-sized regular file, not a link, was already waiting under
        // the temporary name.
        converter_found_fresh_file_ =
            fs::is_regular_file(fs::symlink_status(out)) && fs::file_size(out) == 0;
        std::ofstream(out, std::ios::binary) << pdf_;
      }
    };
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const fs::path& p, const std::string& bytes) {
    // Missing parent folders are created, so tests can write nested names such as d/1.ps directly.
    fs::create_directories(fs::absolute(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  int Run(const std::vector<std::string>& args) {
    psgather::Collector collector("psg", runner_, err_);
    // A new Collector is built for every call, so no state carries over between runs. The random
    // name source is replaced only when a test sets names_.
    if (names_) collector.SetTemporaryNames(names_);
    return collector.Run(args);
  }
  bool WorkFilesGone() const {
    return !fs::exists(psgather::kListingFile) && !fs::exists(psgather::kWorkFile);
  }

  // Whether `name` is one of the converter's random temporary names.
  static bool IsTemporaryName(const std::string& name) {
    // Matches ".psgather-", then exactly eight letters or digits, then ".pdf".
    return std::regex_match(name, std::regex(R"(\.psgather-[A-Za-z0-9]{8}\.pdf)"));
  }

  // The names in `folder`, sorted.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    // directory_iterator also lists dot-files, so a leftover temporary name would show up in the
    // result.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path previous_, dir_;
  FakeProcessRunner runner_;
  std::ostringstream err_;
  std::string listing_, joined_;
  std::string pdf_ = "%PDF-new";
  std::function<std::string()> names_;
  bool converted_ = false;
  bool converter_found_fresh_file_ = false;
};

TEST_F(CollectorTest, JoinsByteForByteAndEchoesTheCommands) {
  // The explicit length of 11 keeps the embedded NUL and cuts the literal before its final
  // newline, so this file ends without a line end, as the second one does.
  const std::string first(
      "%!PS\r\nA\0B\x1a"
      "C\n",
      11);
  const std::string second = "no line end";
  const std::string third("\xff\r lone CR\n", 11);
  Write("d/1.ps", first);
  // A name with a blank and "$(x)" must be opened exactly as listed.
  Write("d/2 $(x).ps", second);
  Write("d/3.PS", third);
  listing_ = "d/1.ps\nd/2 $(x).ps\r\nd/3.PS";  // CR LF and a missing last line end
  ASSERT_EQ(Run({"-s", "d", "out"}), 0) << err_.str();

  EXPECT_EQ(joined_, first + second + third);
  // Only this echo shows shell syntax. The request at index 0 is a plain argv, with the
  // redirection given as stdout_file.
  EXPECT_EQ(err_.str(),
            "w_find d -name \"*.[ps|PS]\" -print > __work.txt\n"
            "ps2pdf __work.ps out.pdf\n");
  ASSERT_EQ(runner_.requests.size(), 2u);
  EXPECT_EQ(runner_.requests[0].argv,
            (std::vector<std::string>{"w_find", "d", "-name", "*.[ps|PS]", "-print"}));
  EXPECT_EQ(runner_.requests[0].stdout_file, "__work.txt");
  // ps2pdf writes a fresh file of a plain name beside the output, which then takes its place.
  const ProcessRequest& converter = runner_.requests[1];
  ASSERT_EQ(converter.argv.size(), 3u);
  EXPECT_EQ(converter.argv[1], "__work.ps");
  EXPECT_TRUE(IsTemporaryName(converter.argv[2])) << converter.argv[2];
  // An empty working folder means ps2pdf starts in the current folder.
  EXPECT_EQ(converter.working_folder, "");
  EXPECT_TRUE(converter_found_fresh_file_);
  EXPECT_EQ(Read("out.pdf"), pdf_);
  // Neither the listing, the work file nor any temporary name remains.
  EXPECT_EQ(Names("."), (std::vector<std::string>{"d", "out.pdf"}));
}

TEST_F(CollectorTest, OutputNamesAreTakenLiterally) {
  struct Case {
    std::string argument;
    std::string output;  // the file that must hold the PDF
    std::string folder;  // where ps2pdf must start
  };
  const std::string absolute = (dir_ / "abs %d").string();
  // Percent signs, pipes, a leading "-" or "@" and blanks reach only the output file, never
  // ps2pdf's arguments. The folder is the output name up to its last slash, so "d%d//x.PDF" starts
  // ps2pdf in "d%d/".
  const Case cases[] = {
      {"rep%d", "rep%d.pdf", ""},
      {"100%", "100%.pdf", ""},
      {"|touch piped", "|touch piped.pdf", ""},
      {"%pipe%touch piped", "%pipe%touch piped.pdf", ""},
      {"-dNOSAFER", "-dNOSAFER.pdf", ""},
      {"@opts", "@opts.pdf", ""},
      {"a b", "a b.pdf", ""},
      {"d%d/o%s", "d%d/o%s.pdf", "d%d"},
      {"|d/-o", "|d/-o.pdf", "|d"},
      {"d%d//x.PDF", "d%d//x.PDF", "d%d/"},
      {absolute + "/out", absolute + "/out.pdf", absolute},
  };
  Write("in.ps", "%!PS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Each output's folder must already exist, or the run would fail.
    if (!c.folder.empty()) fs::create_directories(c.folder);
    listing_ = "in.ps\n";
    joined_.clear();
    converter_found_fresh_file_ = false;
    runner_.requests.clear();
    ASSERT_EQ(Run({c.argument}), 0) << err_.str();

    ASSERT_EQ(runner_.requests.size(), 2u);
    const ProcessRequest& converter = runner_.requests[1];
    EXPECT_EQ(converter.working_folder, c.folder);
    // From another folder the work file is reached by its full name.
    EXPECT_EQ(converter.argv[1], c.folder.empty() ? "__work.ps" : (dir_ / "__work.ps").string());
    EXPECT_EQ(joined_, "%!PS");
    EXPECT_TRUE(IsTemporaryName(converter.argv[2])) << converter.argv[2];
    EXPECT_TRUE(converter_found_fresh_file_);
    EXPECT_EQ(Read(c.output), pdf_);
    // Nothing else is left beside the output.
    for (const std::string& name : Names(fs::absolute(c.output).parent_path())) {
      EXPECT_TRUE(name.find("psgather") == std::string::npos) << name;
    }
    // Removing the output lets the final listing show only the folders and the input.
    fs::remove(c.output);
  }
  EXPECT_EQ(Names("."), (std::vector<std::string>{"abs %d", "d%d", "in.ps", "|d"}));
  EXPECT_TRUE(WorkFilesGone());
}

TEST_F(CollectorTest, FailedListingConvertsNothing) {
  // A lister that never starts, one that exits with 1 and one killed by signal 9 all count as
  // failure.
  const ProcessResult failures[] = {FakeProcessRunner::NotStarted(ENOENT),
                                    FakeProcessRunner::Exited(1), FakeProcessRunner::Signalled(9)};
  Write("a.ps", "A");
  Write("out.pdf", "old");
  // The listing is written even though the run fails, so it must not be acted on.
  listing_ = "a.ps\n";  // what the lister wrote before it failed
  for (const ProcessResult& failure : failures) {
    SCOPED_TRACE(platform::DescribeResult(failure));
    // A stale work file is put back before each case; it has to be gone afterwards as well.
    Write(psgather::kWorkFile, "left by an earlier run");
    err_.str("");
    runner_.requests.clear();
    // This is the lister's result, the only request expected.
    runner_.results = {failure};
    EXPECT_EQ(Run({"out"}), 1);
    EXPECT_EQ(err_.str(),
              "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
              "psg: w_find failed\n");
    EXPECT_EQ(runner_.requests.size(), 1u);
    // The old output stays untouched when nothing is converted.
    EXPECT_EQ(Read("out.pdf"), "old");
    EXPECT_TRUE(WorkFilesGone());
  }
}

TEST_F(CollectorTest, UnreadableListedPathsAreReportedAndSkipped) {
  Write("a.ps", "A");
  Write("b.ps", "B");
  Write("__work.keep", "stays");
  fs::create_directories("folder.ps");
  // Traced: the empty line is reported with an empty name, and missing.ps and the folder folder.ps
  // are reported too. "b.ps\rjunk" is read as b.ps, since text from a lone CR on is dropped.
  // "./__work.ps" is passed over silently. The joined bytes are "AB".
  listing_ = "a.ps\n\nmissing.ps\nb.ps\rjunk\nfolder.ps\n./__work.ps\n";
  ASSERT_EQ(Run({"out.pdf"}), 0);
  EXPECT_EQ(joined_, "AB");
  EXPECT_EQ(err_.str(),
            "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
            "psg can't find the  \n"
            "psg can't find the missing.ps \n"
            "psg can't find the folder.ps \n"
            "ps2pdf __work.ps out.pdf\n");
  EXPECT_TRUE(WorkFilesGone());
  EXPECT_TRUE(fs::exists("__work.keep"));  // only the two work files are removed
}

TEST_F(CollectorTest, EmptyListingStillConverts) {
  // An empty listing still gives ps2pdf an empty work file to convert.
  ASSERT_EQ(Run({"out"}), 0);
  EXPECT_TRUE(converted_);
  EXPECT_EQ(joined_, "");
}

TEST_F(CollectorTest, FailedConversionKeepsTheOldOutput) {
  Write("sub/out.pdf", "old");
  // The fake still writes bytes under the temporary name, so a failed run must remove them rather
  // than move them into place.
  pdf_ = "partial";
  for (const ProcessResult& failure :
       {FakeProcessRunner::Exited(1), FakeProcessRunner::Signalled(9),
        FakeProcessRunner::NotStarted(ENOENT)}) {
    SCOPED_TRACE(platform::DescribeResult(failure));
    err_.str("");
    // The lister succeeds and ps2pdf gets the failure.
    runner_.results = {FakeProcessRunner::Exited(0), failure};
    EXPECT_EQ(Run({"sub/out"}), 1);
    EXPECT_EQ(err_.str(),
              "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
              "ps2pdf __work.ps sub/out.pdf\n"
              "psg: ps2pdf failed\n");
    EXPECT_EQ(Read("sub/out.pdf"), "old");
    // Only the old output is left; the temporary name inside sub is gone.
    EXPECT_EQ(Names("sub"), std::vector<std::string>{"out.pdf"});
    EXPECT_TRUE(WorkFilesGone());
  }
}

TEST_F(CollectorTest, OutputThatCannotBeWrittenConvertsNothing) {
  fs::create_directories("folder.pdf");
  Write("file", "a file, not a folder");
  // The cases are a missing folder, a folder in the output's place, a file used as a folder, and a
  // file name of 304 bytes, beyond the common 255-byte limit.
  const std::string names[] = {"missing/out.pdf", "folder.pdf", "file/out.pdf",
                               std::string(300, 'n') + ".pdf"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    err_.str("");
    runner_.requests.clear();
    EXPECT_EQ(Run({name}), 1);
    EXPECT_EQ(err_.str(),
              "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
              "psg can't write the " +
                  name + " \n");
    // The output is checked after listing but before ps2pdf is requested.
    EXPECT_EQ(runner_.requests.size(), 1u);
    EXPECT_EQ(Names("."), (std::vector<std::string>{"file", "folder.pdf"}));
    // No temporary file is left inside the folder.
    EXPECT_TRUE(fs::is_empty("folder.pdf"));
  }
}

TEST_F(CollectorTest, OutputThatCannotBeReplacedIsKeptAndReported) {
  Write("out.pdf", "old");
  // This wraps the fixture's hook. After the fake has written the temporary file, a folder takes
  // the output's place, so the temporary file cannot be moved there.
  runner_.on_run = [inner = runner_.on_run](const ProcessRequest& r, ProcessResult& result) {
    inner(r, result);
    if (r.argv[0] == "ps2pdf") {  // something puts a folder in the output's place meanwhile
      fs::remove("out.pdf");
      fs::create_directory("out.pdf");
    }
  };
  EXPECT_EQ(Run({"out"}), 1);
  EXPECT_NE(err_.str().find("psg can't write the out.pdf \n"), std::string::npos) << err_.str();
  EXPECT_EQ(Names("."), std::vector<std::string>{"out.pdf"});
  // The temporary file is removed and the folder in the output's place is left empty.
  EXPECT_TRUE(fs::is_empty("out.pdf"));
}

TEST_F(CollectorTest, WriteProtectedOutputOrFolderIsKept) {
  // Root ignores permission bits, so this check would not hold.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  Write("out.pdf", "old");
  fs::permissions("out.pdf", fs::perms::owner_read);
  Write("locked/out.pdf", "old");
  // Without write permission on the folder, nothing may be created beside the output.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  for (const std::string name : {"out.pdf", "locked/out.pdf"}) {
    SCOPED_TRACE(name);
    err_.str("");
    EXPECT_EQ(Run({name}), 1);
    EXPECT_NE(err_.str().find("psg can't write the " + name + " \n"), std::string::npos)
        << err_.str();
    // The check happens before conversion, so ps2pdf never runs.
    EXPECT_FALSE(converted_);
    EXPECT_EQ(Read(name), "old");
  }
  EXPECT_EQ(Names("locked"), std::vector<std::string>{"out.pdf"});
  // Write permission is restored so that TearDown can remove the folder.
  fs::permissions("locked", fs::perms::owner_all);
}

TEST_F(CollectorTest, ReplacedOutputKeepsItsPermissions) {
  Write("out.pdf", "old");
  fs::permissions("out.pdf", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Run({"out"}), 0) << err_.str();
  EXPECT_EQ(Read("out.pdf"), pdf_);
  // The new file takes the old file's mode instead of the mode a newly created file would get.
  EXPECT_EQ(fs::status("out.pdf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CollectorTest, LinkAtTheOutputIsReplacedNotFollowed) {
  Write("victim", "keep");
  // The output name is a link. It must become a regular file, and the link's target must keep its
  // bytes.
  fs::create_symlink("victim", "out.pdf");
  ASSERT_EQ(Run({"out"}), 0) << err_.str();
  EXPECT_EQ(Read("victim"), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("out.pdf")));
  EXPECT_EQ(Read("out.pdf"), pdf_);
}

// The temporary names held still: a name that is taken is passed over, whatever holds it, and the
// same name serves again once the run before has put its file in place.
TEST_F(CollectorTest, TakenTemporaryNamesAreNeverUsed) {
  Write("victim", "keep");
  fs::create_symlink("victim", ".t-taken.pdf");
  std::vector<std::string> given;
  std::deque<std::string> queue = {".t-taken.pdf", ".t-free.pdf"};
  // Hands out the queued names first, then ".t-free.pdf" forever, and records every name it gave.
  names_ = [&] {
    given.push_back(queue.empty() ? ".t-free.pdf" : queue.front());
    if (!queue.empty()) queue.pop_front();
    return given.back();
  };
  for (const std::string bytes : {"first", "second"}) {
    pdf_ = bytes;
    ASSERT_EQ(Run({"out"}), 0) << err_.str();
    EXPECT_EQ(runner_.requests.back().argv[2], ".t-free.pdf");
    EXPECT_EQ(Read("out.pdf"), bytes);
  }
  // Traced: the first run asks twice, getting the taken name and then the free one. The second run
  // asks once, and gets the free name again because the first run's file had been renamed to
  // out.pdf.
  EXPECT_EQ(given, (std::vector<std::string>{".t-taken.pdf", ".t-free.pdf", ".t-free.pdf"}));
  EXPECT_EQ(Read("victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(".t-taken.pdf"));
  EXPECT_EQ(Names("."), (std::vector<std::string>{".t-taken.pdf", "out.pdf", "victim"}));

  // Every name taken: the run gives up with a message, and nothing converts.
  names_ = [] { return std::string(".t-taken.pdf"); };
  runner_.requests.clear();
  err_.str("");
  EXPECT_EQ(Run({"out"}), 1);
  EXPECT_NE(err_.str().find("psg can't write the out.pdf \n"), std::string::npos) << err_.str();
  EXPECT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(Read("out.pdf"), "second");
}

TEST_F(CollectorTest, MissingListingEndsWith255) {
  // With no hook, the listing file never appears.
  runner_.on_run = nullptr;  // w_find writes nothing
  EXPECT_EQ(Run({"out"}), platform::kExitFailure255);
  EXPECT_EQ(err_.str(),
            "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
            "psg can't find the __work.txt \n");
  EXPECT_EQ(runner_.requests.size(), 1u);  // no conversion
}

TEST_F(CollectorTest, WorkFileThatCannotBeWrittenIsAFailure) {
  Write("a.ps", "A");
  listing_ = "a.ps\n";
  // Writes to /dev/full fail, so the work file cannot be written. The run ends with 1, and the
  // link in the work file's place is removed with the other work files.
  fs::create_symlink("/dev/full", psgather::kWorkFile);
  EXPECT_EQ(Run({"out"}), 1);
  EXPECT_NE(err_.str().find("psg can't write the __work.ps \n"), std::string::npos) << err_.str();
  EXPECT_FALSE(converted_);
  EXPECT_TRUE(WorkFilesGone());
}

TEST_F(CollectorTest, WorkFileThatCannotBeOpenedEndsWith255) {
  // A work file that cannot be opened at all ends with 255, not 1, and is reported as not found.
  fs::create_directories(psgather::kWorkFile);  // a folder in its place
  EXPECT_EQ(Run({"out"}), platform::kExitFailure255);
  EXPECT_NE(err_.str().find("psg can't find the __work.ps \n"), std::string::npos);
  EXPECT_FALSE(converted_);
}

}  // namespace

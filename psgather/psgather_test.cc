#include "psgather/psgather.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    if (!c.usage) {
      EXPECT_EQ(a.output_name, c.output);
      EXPECT_EQ(a.search_folder, c.folder);
    }
  }
}

TEST(OutputNameFor, Table) {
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
// ps2pdf that keeps the work file's bytes.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("psgather_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    runner_.on_run = [this](const ProcessRequest& r, ProcessResult&) {
      if (r.argv[0] == "w_find") std::ofstream(r.stdout_file, std::ios::binary) << listing_;
      if (r.argv[0] == "ps2pdf") {
        joined_ = Read(r.argv[1]);
        converted_ = true;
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
    fs::create_directories(fs::absolute(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  int Run(const std::vector<std::string>& args) {
    psgather::Collector collector("psg", runner_, err_);
    return collector.Run(args);
  }
  bool WorkFilesGone() const {
    return !fs::exists(psgather::kListingFile) && !fs::exists(psgather::kWorkFile);
  }

  fs::path previous_, dir_;
  FakeProcessRunner runner_;
  std::ostringstream err_;
  std::string listing_, joined_;
  bool converted_ = false;
};

TEST_F(CollectorTest, JoinsByteForByteAndEchoesTheCommands) {
  const std::string first(
      "%!PS\r\nA\0B\x1a"
      "C\n",
      11);
  const std::string second = "no line end";
  const std::string third("\xff\r lone CR\n", 11);
  Write("d/1.ps", first);
  Write("d/2 $(x).ps", second);
  Write("d/3.PS", third);
  listing_ = "d/1.ps\nd/2 $(x).ps\r\nd/3.PS";  // CR LF and a missing last line end
  ASSERT_EQ(Run({"-s", "d", "out"}), 0) << err_.str();

  EXPECT_EQ(joined_, first + second + third);
  EXPECT_EQ(err_.str(),
            "w_find d -name \"*.[ps|PS]\" -print > __work.txt\n"
            "ps2pdf __work.ps out.pdf\n");
  ASSERT_EQ(runner_.requests.size(), 2u);
  EXPECT_EQ(runner_.requests[0].argv,
            (std::vector<std::string>{"w_find", "d", "-name", "*.[ps|PS]", "-print"}));
  EXPECT_EQ(runner_.requests[0].stdout_file, "__work.txt");
  EXPECT_EQ(runner_.requests[1].argv, (std::vector<std::string>{"ps2pdf", "__work.ps", "out.pdf"}));
  EXPECT_TRUE(WorkFilesGone());
}

TEST_F(CollectorTest, UnreadableListedPathsAreReportedAndSkipped) {
  Write("a.ps", "A");
  Write("b.ps", "B");
  Write("__work.keep", "stays");
  fs::create_directories("folder.ps");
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
  ASSERT_EQ(Run({"out"}), 0);
  EXPECT_TRUE(converted_);
  EXPECT_EQ(joined_, "");
}

TEST_F(CollectorTest, FailedConversionIsReportedAndWorkFilesRemoved) {
  for (const ProcessResult& failure :
       {FakeProcessRunner::Exited(1), FakeProcessRunner::NotStarted(ENOENT)}) {
    err_.str("");
    runner_.results = {FakeProcessRunner::Exited(0), failure};
    EXPECT_EQ(Run({"out"}), 1);
    EXPECT_NE(err_.str().find("psg: ps2pdf failed\n"), std::string::npos) << err_.str();
    EXPECT_TRUE(WorkFilesGone());
  }
}

TEST_F(CollectorTest, MissingListingEndsWith255) {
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
  fs::create_symlink("/dev/full", psgather::kWorkFile);
  EXPECT_EQ(Run({"out"}), 1);
  EXPECT_NE(err_.str().find("psg can't write the __work.ps \n"), std::string::npos) << err_.str();
  EXPECT_FALSE(converted_);
  EXPECT_TRUE(WorkFilesGone());
}

TEST_F(CollectorTest, WorkFileThatCannotBeOpenedEndsWith255) {
  fs::create_directories(psgather::kWorkFile);  // a folder in its place
  EXPECT_EQ(Run({"out"}), platform::kExitFailure255);
  EXPECT_NE(err_.str().find("psg can't find the __work.ps \n"), std::string::npos);
  EXPECT_FALSE(converted_);
}

}  // namespace

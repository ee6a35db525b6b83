/*
 * Checks RealProcessRunner by running real system programs (true, sh, printf, pwd, head) and
 * looking at the outcome, status, error and captured output each run reports. Every test gets a
 * fresh scratch folder under the system temp folder, made in SetUp and removed in TearDown, for
 * the files a run writes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using platform::ProcessRequest;
using platform::ProcessResult;
using platform::RealProcessRunner;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps test processes that run at once apart, and remove_all first clears
    // what an earlier process with the same pid may have left.
    dir_ = fs::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps the file's bytes as they are, so the comparison is exact.
  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  RealProcessRunner runner_;
};

TEST_F(ProcessTest, ExitStatusIsReturned) {
  EXPECT_TRUE(runner_.Run({.argv = {"true"}}).Succeeded());
  const ProcessResult r = runner_.Run({.argv = {"sh", "-c", "exit 3"}});
  EXPECT_EQ(r.outcome, ProcessResult::Outcome::kExited);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.Succeeded());
}

TEST_F(ProcessTest, MissingProgramIsNotStarted) {
  const ProcessResult r = runner_.Run({.argv = {"no-such-program-here"}});
  EXPECT_EQ(r.outcome, ProcessResult::Outcome::kNotStarted);
  EXPECT_EQ(r.error, ENOENT);
  // An empty argv names no program, so the run is never started.
  EXPECT_FALSE(runner_.Run({.argv = {}}).Started());
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUntouched) {
  // A shell would split "a b", run $(touch x) and treat the quotes specially; printf echoes each
  // argument in brackets, and the empty one as [].
  const ProcessResult r = runner_.Run(
      {.argv = {"printf", "[%s]", "a b", "$(touch x)", "'q\"", "-n", ""}, .capture_stdout = true});
  ASSERT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, "[a b][$(touch x)]['q\"][-n][]");
}

TEST_F(ProcessTest, WorkingFolderAndStdoutFile) {
  const fs::path out = dir_ / "out with blank.txt";
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  ASSERT_TRUE(
      runner_.Run({.argv = {"pwd"}, .working_folder = work.string(), .stdout_file = out.string()})
          .Succeeded());
  EXPECT_EQ(ReadFile(out), work.string() + "\n");
}

TEST_F(ProcessTest, StdoutFileThatCannotBeMadeIsNotStarted) {
  // The folder "missing" is never created, so the output file cannot be opened and the program is
  // reported as not started.
  const ProcessResult r =
      runner_.Run({.argv = {"true"}, .stdout_file = (dir_ / "missing" / "out.txt").string()});
  EXPECT_EQ(r.outcome, ProcessResult::Outcome::kNotStarted);
}

TEST_F(ProcessTest, EnvironmentOverrides) {
  const ProcessResult r = runner_.Run({.argv = {"sh", "-c", "printf %s \"$LC_ALL\""},
                                       .capture_stdout = true,
                                       .env = {{"LC_ALL", "C.UTF-8"}}});
  EXPECT_EQ(r.output, "C.UTF-8");
}

TEST_F(ProcessTest, LargeCapturedOutputIsWhole) {
  // Three million bytes is far more than a pipe holds at once, so the runner has to keep reading
  // while the program is still writing.
  const ProcessResult r =
      runner_.Run({.argv = {"head", "-c", "3000000", "/dev/zero"}, .capture_stdout = true});
  ASSERT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output.size(), 3000000u);
}

TEST_F(ProcessTest, TimeLimitStopsTheProgramAndItsChildren) {
  const auto start = std::chrono::steady_clock::now();
  // The shell's child holds the pipe open too; the group kill must end both.
  const ProcessResult r = runner_.Run({.argv = {"sh", "-c", "sleep 30; echo late"},
                                       .capture_stdout = true,
                                       .time_limit = std::chrono::milliseconds(200)});
  EXPECT_EQ(r.outcome, ProcessResult::Outcome::kTimedOut);
  EXPECT_EQ(r.output, "");
  // The bound is well under the 30-second sleep, so passing shows the program was killed rather
  // than waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(ProcessTest, ProgramWithinItsTimeLimitEndsNormally) {
  const ProcessResult r = runner_.Run({.argv = {"sh", "-c", "echo hi; exit 4"},
                                       .capture_stdout = true,
                                       .time_limit = std::chrono::seconds(20)});
  EXPECT_EQ(r.outcome, ProcessResult::Outcome::kExited);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.output, "hi\n");
}

}  // namespace

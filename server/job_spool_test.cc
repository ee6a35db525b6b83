#include "server/job_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fake_process.h"
#include "server/fake_server_window.h"
#include "tests/e2e_support.h"

namespace veltrani {
namespace {

namespace fs = std::filesystem;
using platform::FakeProcessRunner;

std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(JobNames, TimeStampAndPdfName) {
  struct Case {
    std::tm time;
    std::string stamp;
  };
  const Case cases[] = {
      {Time(2014, 5, 9, 7, 3, 5), "_2014_05_09-07_03_05.ps"},
      {Time(1999, 12, 31, 23, 59, 59), "_1999_12_31-23_59_59.ps"},
      {Time(2024, 1, 1, 0, 0, 0), "_2024_01_01-00_00_00.ps"},
      {Time(987, 10, 10, 10, 10, 10), "_0987_10_10-10_10_10.ps"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobTimeStamp(c.time), c.stamp);
    EXPECT_EQ(c.stamp.size(), 23u);
  }
  EXPECT_EQ(PdfNameFor("192.168.0.12_2014_05_09-07_03_05.ps"),
            "192.168.0.12_2014_05_09-07_03_05.pdf");
  EXPECT_EQ(PdfNameFor("noext"), "noext.pdf");
}

class JobSpoolTest : public ::testing::Test {
 protected:
  JobSpoolTest() { window_.folder = dir_.path().string(); }

  SpoolOptions Options() {
    return {.wait = std::chrono::milliseconds(1000),
            .sleep =
                [this](std::chrono::milliseconds ms) {
                  events_.push_back("wait " + std::to_string(ms.count()));
                },
            .local_time = [this] { return Time(2014, 5, 9, 7, 3, second_++); }};
  }

  e2e::TempDir dir_{"veltrani_spool"};
  FakeServerWindow window_;
  FakeProcessRunner runner_;
  std::vector<std::string> events_;
  int second_ = 5;
};

TEST_F(JobSpoolTest, ConvertsDeletesAndLogsAJob) {
  runner_.on_run = [this](const platform::ProcessRequest& r, platform::ProcessResult&) {
    events_.push_back("run " + e2e::ReadFile(r.argv.at(1)));
  };
  JobSpool spool(window_, runner_, Options());
  spool.OpenJobFile("192.168.0.12");
  const fs::path job = dir_ / "192.168.0.12_2014_05_09-07_03_05.ps";
  EXPECT_EQ(spool.JobPath(), job.string());
  EXPECT_EQ(spool.PdfName(), "192.168.0.12_2014_05_09-07_03_05.pdf");
  ASSERT_TRUE(spool.IsJobFileOpen());
  EXPECT_TRUE(fs::exists(job));
  spool.WriteReceived("%!PS\n", 5);
  spool.WriteReceived("", 0);
  spool.WriteReceived("\0\r\n\xff", 4);
  spool.FinishJob();

  EXPECT_FALSE(spool.IsJobFileOpen());
  EXPECT_EQ(events_, (std::vector<std::string>{"wait 1000", std::string("run %!PS\n\0\r\n\xff", 13),
                                               "wait 1000"}));
  ASSERT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(runner_.requests[0].argv, (std::vector<std::string>{"ps2pdf", job.string()}));
  EXPECT_EQ(runner_.requests[0].working_folder, dir_.path().string());
  EXPECT_FALSE(fs::exists(job));
  EXPECT_EQ(window_.log, "192.168.0.12_2014_05_09-07_03_05.pdf\r\n");
  EXPECT_TRUE(window_.boxes.empty());

  // Each finished job adds its line below the earlier ones; nothing open, nothing happens.
  spool.OpenJobFile("10.0.0.5");
  spool.FinishJob();
  spool.FinishJob();
  EXPECT_EQ(window_.log,
            "192.168.0.12_2014_05_09-07_03_05.pdf\r\n10.0.0.5_2014_05_09-07_03_06.pdf\r\n");
  EXPECT_EQ(window_.log_sets, 2);
  EXPECT_EQ(runner_.requests.size(), 2u);
  spool.ClearLog();
  EXPECT_EQ(spool.LogText(), "");
}

TEST_F(JobSpoolTest, FailedConversionKeepsTheJob) {
  using platform::ProcessResult;
  for (const ProcessResult& result :
       {FakeProcessRunner::Exited(1), FakeProcessRunner::NotStarted(ENOENT),
        ProcessResult{.outcome = ProcessResult::Outcome::kSignalled, .status = 9}}) {
    runner_.results.push_back(result);
    window_.log.clear();
    JobSpool spool(window_, runner_, Options());
    spool.OpenJobFile("127.0.0.1");
    spool.WriteReceived("job", 3);
    const std::string name = fs::path(spool.JobPath()).filename().string();
    spool.FinishJob();
    EXPECT_EQ(e2e::ReadFile(spool.JobPath()), "job");
    EXPECT_EQ(window_.log, spool.PdfName() + " (conversion failed; job kept as " + name + ")\r\n");
  }
}

TEST_F(JobSpoolTest, ConversionThatNeverEndsIsStoppedAndTheJobKept) {
  e2e::TempDir bin("spool_bin");
  e2e::WriteScript(bin / "ps2pdf", "exec sleep 600\n");
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (bin.path().string() + ":" + saved).c_str(), 1);
  platform::RealProcessRunner runner;
  SpoolOptions options = Options();
  options.conversion_limit = std::chrono::milliseconds(200);
  JobSpool spool(window_, runner, options);
  spool.OpenJobFile("127.0.0.1");
  spool.WriteReceived("job", 3);
  spool.FinishJob();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(e2e::ReadFile(spool.JobPath()), "job");
  EXPECT_EQ(
      window_.log,
      spool.PdfName() + " (conversion failed; job kept as 127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
}

TEST_F(JobSpoolTest, RelativeFolderReachesTheConverterFromTheRoot) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  fs::create_directory("out dir");
  window_.folder = "out dir/";  // a trailing separator gives two in a row, which still works
  JobSpool spool(window_, runner_, Options());
  spool.OpenJobFile("127.0.0.1");
  EXPECT_EQ(spool.JobPath(), "out dir//127.0.0.1_2014_05_09-07_03_05.ps");
  spool.FinishJob();
  fs::current_path(before);
  ASSERT_EQ(runner_.requests.size(), 1u);
  const std::string& path = runner_.requests[0].argv.at(1);
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(fs::path(path).filename(), "127.0.0.1_2014_05_09-07_03_05.ps");
  EXPECT_TRUE(fs::equivalent(runner_.requests[0].working_folder, dir_ / "out dir"));
}

TEST_F(JobSpoolTest, MissingFolderGivesABoxAndNoJob) {
  window_.folder = (dir_ / "missing").string();
  JobSpool spool(window_, runner_, Options());
  spool.OpenJobFile("127.0.0.1");
  EXPECT_FALSE(spool.IsJobFileOpen());
  EXPECT_EQ(
      window_.boxes,
      (std::vector<FakeServerWindow::Box>{{"Can't open the file.", "File_write", BoxIcon::kNone}}));
  spool.WriteReceived("dropped", 7);
  spool.FinishJob();
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(window_.log_sets, 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(JobSpoolTest, FullDiskKeepsTheJobAndSaysSoOnce) {
  // The job file's name leads to a device on which every write fails for want of space.
  fs::create_symlink("/dev/full", dir_ / "127.0.0.1_2014_05_09-07_03_05.ps");
  JobSpool spool(window_, runner_, Options());
  spool.OpenJobFile("127.0.0.1");
  ASSERT_TRUE(spool.IsJobFileOpen());
  EXPECT_FALSE(spool.JobWriteFailed());
  spool.WriteReceived("first", 5);
  spool.WriteReceived("second", 6);
  EXPECT_TRUE(spool.JobWriteFailed());
  EXPECT_EQ(window_.boxes, (std::vector<FakeServerWindow::Box>{
                               {"Can't write the file.", "File_write", BoxIcon::kNone}}));
  spool.FinishJob();
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(fs::is_symlink(dir_ / "127.0.0.1_2014_05_09-07_03_05.ps"));
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
            "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");

  // The next job is a fresh one.
  spool.OpenJobFile("127.0.0.1");
  spool.WriteReceived("ok", 2);
  EXPECT_FALSE(spool.JobWriteFailed());
  spool.FinishJob();
  EXPECT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(window_.boxes.size(), 1u);
}

TEST_F(JobSpoolTest, UnfinishedJobStaysWhenTheSpoolEnds) {
  std::string path;
  {
    JobSpool spool(window_, runner_, Options());
    spool.OpenJobFile("127.0.0.1");
    spool.WriteReceived("partial", 7);
    path = spool.JobPath();
  }
  EXPECT_EQ(e2e::ReadFile(path), "partial");
  EXPECT_TRUE(runner_.requests.empty());
}

}  // namespace
}  // namespace veltrani

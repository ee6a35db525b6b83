/*
 * Tests JobSpool's naming, conversion, publishing and logging against a temporary output folder.
 * Most tests use FakeProcessRunner, whose on_run hook acts as the converter by writing argv[2]
 * inside the working folder, and FakeServerWindow, which records log text, log sets and boxes. The
 * fixture's options record each wait as an event instead of sleeping, and hand out local times
 * 07:03:05, 07:03:06 and so on, so each new job gets the next second unless a test resets second_.
 * A few tests use the real runner, with a script on PATH or with ps2pdf itself, to check the time
 * limit and literal folder names.
 */
#include "server/job_spool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/fake_process.h"
#include "server/fake_server_window.h"
#include "server/test_client.h"
#include "tests/e2e_support.h"

namespace veltrani {
namespace {

namespace fs = std::filesystem;
using platform::FakeProcessRunner;

// Fills std::tm as localtime_r would: years counted from 1900 and months from 0, so Time(2014, 5,
// 9, ...) gives tm_year 114 and tm_mon 4. All other fields stay zero.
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
  // The year-987 case shows the year is zero-padded to four digits, which keeps every stamp at the
  // fixed 23 characters checked below.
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
  // A name without "." gets ".pdf" appended instead of having an extension replaced.
  EXPECT_EQ(PdfNameFor("noext"), "noext.pdf");
}

class JobSpoolTest : public ::testing::Test {
 protected:
  // Jobs go to the fresh temporary directory unless a test points the window elsewhere.
  JobSpoolTest() { window_.folder = dir_.path().string(); }

  // Waits become "wait <ms>" events, so a test sees where they fall around the converter run
  // without time passing. Each local_time call uses second_ and then increments it.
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
  // The second of the next job's time. Tests that need names to repeat across cases reset it to 5.
  int second_ = 5;
};

TEST_F(JobSpoolTest, ConvertsDeletesAndLogsAJob) {
  // Records the job's bytes as they are when the converter runs, then writes a PDF under the
  // relative name argv[2] in the working folder.
  runner_.on_run = [this](const platform::ProcessRequest& r, platform::ProcessResult&) {
    const std::string job = e2e::ReadFile(r.argv.at(1));
    events_.push_back("run " + job);
    e2e::WriteFile(fs::path(r.working_folder) / r.argv.at(2), "PDF of " + job.substr(0, 5));
  };
  JobSpool spool(window_, runner_, Options());
  ASSERT_TRUE(spool.OpenJobFile("192.168.0.12"));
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
  // The explicit length 13 ("run " is 4 bytes, plus 5 and 4 bytes of data) keeps the embedded NUL.
  // The order shows the job file is whole when the converter starts, between the two waits, and
  // that the empty write added nothing.
  EXPECT_EQ(events_, (std::vector<std::string>{"wait 1000", std::string("run %!PS\n\0\r\n\xff", 13),
                                               "wait 1000"}));
  ASSERT_EQ(runner_.requests.size(), 1u);
  const std::vector<std::string>& argv = runner_.requests[0].argv;
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], "ps2pdf");
  EXPECT_EQ(argv[1], job.string());
  // The converter writes a fresh file of the spool's own, in the folder it starts in.
  EXPECT_EQ(argv[2].rfind(".192.168.0.12_2014_05_09-07_03_05.pdf-", 0), 0u) << argv[2];
  EXPECT_EQ(runner_.requests[0].working_folder, dir_.path().string());
  EXPECT_FALSE(fs::exists(job));
  EXPECT_EQ(e2e::ReadFile(dir_ / "192.168.0.12_2014_05_09-07_03_05.pdf"), "PDF of %!PS\n");
  // As any new file of the user, not private as a temporary file.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir_ / "192.168.0.12_2014_05_09-07_03_05.pdf").permissions(),
            static_cast<fs::perms>(0666 & ~mask));
  // After publishing, the converter's own output name no longer exists; only the PDF name remains.
  EXPECT_FALSE(fs::exists(dir_ / argv[2]));
  EXPECT_EQ(window_.log, "192.168.0.12_2014_05_09-07_03_05.pdf\r\n");
  EXPECT_TRUE(window_.boxes.empty());

  // Each finished job adds its line below the earlier ones; nothing open, nothing happens.
  spool.OpenJobFile("10.0.0.5");
  spool.FinishJob();
  // Two runs in all, one per opened job, and two log sets, one per finished job: the repeated
  // FinishJob adds neither.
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
  // A nonzero exit, a program that could not start and a kill by signal 9 must each keep the job
  // file with its bytes and log the kept file name after the PDF name.
  for (const ProcessResult& result :
       {FakeProcessRunner::Exited(1), FakeProcessRunner::NotStarted(ENOENT),
        ProcessResult{.outcome = ProcessResult::Outcome::kSignalled, .status = 9}}) {
    runner_.results.push_back(result);
    window_.log.clear();
    // second_ is not reset, so each case's job gets a later second and its own name. The log is
    // cleared so each case checks only its own line.
    JobSpool spool(window_, runner_, Options());
    spool.OpenJobFile("127.0.0.1");
    spool.WriteReceived("job", 3);
    const std::string name = fs::path(spool.JobPath()).filename().string();
    spool.FinishJob();
    EXPECT_EQ(e2e::ReadFile(spool.JobPath()), "job");
    EXPECT_EQ(window_.log, spool.PdfName() + " (conversion failed; job kept as " + name + ")\r\n");
  }
}

TEST_F(JobSpoolTest, ConverterThatFailsOrNeverEndsKeepsTheJob) {
  struct Case {
    const char* what;
    std::string script;  // the stand-in ps2pdf: $1 the job, $2 the PDF it writes
    bool pdf_kept;       // what it wrote stays under the PDF name
  };
  // The first script outlives the 300 ms limit set below and is killed, and its partial output
  // must not remain. The second fails on its own after writing. The third removes its output
  // before failing.
  const Case cases[] = {
      {"stopped at its time limit", "printf partial > \"$2\"\nexec sleep 600\n", false},
      {"failed by itself", "printf partial > \"$2\"\nexit 1\n", true},
      {"failed without writing", "rm -f \"$2\"\nexit 1\n", false},
  };
  e2e::TempDir bin("spool_bin");
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  // The script folder goes first on PATH so "ps2pdf" resolves to the script; the saved PATH is put
  // back at the end of the test.
  setenv("PATH", (bin.path().string() + ":" + saved).c_str(), 1);
  platform::RealProcessRunner runner;
  SpoolOptions options = Options();
  // The short limit keeps the killed case quick, since its script would otherwise sleep 600 s.
  options.conversion_limit = std::chrono::milliseconds(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(bin / "ps2pdf");
    e2e::WriteScript(bin / "ps2pdf", c.script);
    window_.log.clear();
    second_ = 5;
    // Emptying the folder and resetting second_ gives every case the same job name, which the
    // expected log line spells out.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    JobSpool spool(window_, runner, options);
    ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
    spool.WriteReceived("job", 3);
    spool.FinishJob();
    EXPECT_EQ(e2e::ReadFile(spool.JobPath()), "job");
    EXPECT_EQ(window_.log, spool.PdfName() +
                               " (conversion failed; job kept as "
                               "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    if (c.pdf_kept) {
      EXPECT_EQ(names, (std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.pdf",
                                                 "127.0.0.1_2014_05_09-07_03_05.ps"}));
      EXPECT_EQ(e2e::ReadFile(dir_ / "127.0.0.1_2014_05_09-07_03_05.pdf"), "partial");
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.ps"});
    }
  }
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(JobSpoolTest, RealConverterTakesFolderNamesLiterally) {
  // Ghostscript expands '%' in output names and runs "|command"; neither may reach it.
  const fs::path folder = dir_ / "-x %d |touch piped% y";
  fs::create_directory(folder);
  window_.folder = folder.string();
  platform::RealProcessRunner runner;
  JobSpool spool(window_, runner, Options());
  ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
  const std::string job = e2e::ReadFile(e2e::DataPath("one_page.ps"));
  ASSERT_TRUE(spool.WriteReceived(job.data(), job.size()));
  spool.FinishJob();
  EXPECT_EQ(window_.log, "127.0.0.1_2014_05_09-07_03_05.pdf\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.pdf"});
  EXPECT_EQ(e2e::PdfPageCount(folder / "127.0.0.1_2014_05_09-07_03_05.pdf"), 1);
  // "piped" is relative to the current folder, where a run "touch piped" would have made it.
  EXPECT_FALSE(fs::exists("piped"));
}

TEST_F(JobSpoolTest, RelativeFolderReachesTheConverterFromTheRoot) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  fs::create_directory("out dir");
  window_.folder = "out dir/";  // a trailing separator gives two in a row, which still works
  JobSpool spool(window_, runner_, Options());
  spool.OpenJobFile("127.0.0.1");
  // The job path keeps the folder exactly as given, doubled separator included; only the
  // converter's argument is made absolute.
  EXPECT_EQ(spool.JobPath(), "out dir//127.0.0.1_2014_05_09-07_03_05.ps");
  spool.FinishJob();
  fs::current_path(before);
  ASSERT_EQ(runner_.requests.size(), 1u);
  const std::string& path = runner_.requests[0].argv.at(1);
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(fs::path(path).filename(), "127.0.0.1_2014_05_09-07_03_05.ps");
  // equivalent compares the folders themselves, so any spelling of the working folder passes as
  // long as it names "out dir".
  EXPECT_TRUE(fs::equivalent(runner_.requests[0].working_folder, dir_ / "out dir"));
}

TEST_F(JobSpoolTest, MissingFolderMakesNoJob) {
  window_.folder = (dir_ / "missing").string();
  JobSpool spool(window_, runner_, Options());
  EXPECT_FALSE(spool.OutputFolderTakesNewFile());
  EXPECT_FALSE(spool.OpenJobFile("127.0.0.1"));
  EXPECT_FALSE(spool.IsJobFileOpen());
  // With no job file open, received bytes are refused.
  EXPECT_FALSE(spool.WriteReceived("dropped", 7));
  spool.FinishJob();
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(window_.log_sets, 0);
  EXPECT_TRUE(window_.boxes.empty());  // the listener says so, once
  // The spool never creates a missing output folder.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  window_.folder = dir_.path().string();
  EXPECT_TRUE(spool.OutputFolderTakesNewFile());
  // A path that names a regular file does not take a new job file either.
  window_.folder = (dir_ / "a file").string();
  e2e::WriteFile(dir_ / "a file", "");
  EXPECT_FALSE(spool.OutputFolderTakesNewFile());
}

// Every job of these tests has the same second, as jobs that come fast or after the clock was
// set back do: only the names already taken tell them apart.
TEST_F(JobSpoolTest, TakenNamesAreSkippedAndNothingIsOverwritten) {
  const std::string base = "127.0.0.1_2014_05_09-07_03_05";
  // "foreign" is the target of the planted links and must end unchanged.
  e2e::WriteFile(dir_ / "foreign", "not ours");
  struct Case {
    const char* what;
    std::function<void()> plant;  // takes the name `base` in some way
  };
  // Each case takes `base` as a job file or a PDF, by a regular file, a link or a dangling link;
  // every time the job must move to base-2 and nothing planted may change.
  const Case cases[] = {
      {"a job file", [&] { e2e::WriteFile(dir_ / (base + ".ps"), "kept job"); }},
      {"a PDF", [&] { e2e::WriteFile(dir_ / (base + ".pdf"), "earlier PDF"); }},
      {
          "a link as the job",
          [&] { fs::create_symlink(dir_ / "foreign", dir_ / (base + ".ps")); },
      },
      {
          "a link as the PDF",
          [&] { fs::create_symlink(dir_ / "foreign", dir_ / (base + ".pdf")); },
      },
      {"a dangling link as the PDF",
       [&] { fs::create_symlink(dir_ / "nowhere", dir_ / (base + ".pdf")); }},
  };
  runner_.on_run = [](const platform::ProcessRequest& r, platform::ProcessResult&) {
    e2e::WriteFile(fs::path(r.working_folder) / r.argv.at(2), "new PDF");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      // Everything but "foreign" is removed so that no case sees another case's files.
      if (entry.path().filename() != "foreign") fs::remove(entry.path());
    }
    c.plant();
    // Links are recorded as "link" rather than read through, so that a changed link target or
    // content shows up afterwards.
    std::map<std::string, std::string> planted;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      planted[entry.path().filename()] =
          fs::is_symlink(entry.path()) ? "link" : e2e::ReadFile(entry.path());
    }
    // Resetting the time makes every case's job ask for the same name, `base`.
    second_ = 5;
    window_.log.clear();
    JobSpool spool(window_, runner_, Options());
    ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
    // A dangling link takes the name too, though nothing exists at its target.
    EXPECT_EQ(spool.JobPath(), (dir_ / (base + "-2.ps")).string());
    ASSERT_TRUE(spool.WriteReceived("job", 3));
    spool.FinishJob();
    EXPECT_EQ(window_.log, base + "-2.pdf\r\n");
    EXPECT_EQ(e2e::ReadFile(dir_ / (base + "-2.pdf")), "new PDF");
    for (const auto& [name, content] : planted) {
      EXPECT_EQ(fs::is_symlink(dir_ / name) ? "link" : e2e::ReadFile(dir_ / name), content) << name;
    }
  }
  EXPECT_EQ(e2e::ReadFile(dir_ / "foreign"), "not ours");
}

// With a fixed local time all three jobs share one base name. The first job's conversion fails and
// keeps base.ps, so the later two get -2 and -3 and must leave "first" alone.
TEST_F(JobSpoolTest, JobsInOneSecondGetNumberedNames) {
  // A failed conversion keeps its job; the next jobs of the same second must not touch it.
  runner_.results.push_back(FakeProcessRunner::Exited(1));
  JobSpool spool(window_, runner_,
                 {.wait = {}, .local_time = [] { return Time(2014, 5, 9, 7, 3, 5); }});
  for (const char* job : {"first", "second", "third"}) {
    ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
    spool.WriteReceived(job, std::strlen(job));
    spool.FinishJob();
  }
  const std::string base = "127.0.0.1_2014_05_09-07_03_05";
  EXPECT_EQ(window_.log, base + ".pdf (conversion failed; job kept as " + base + ".ps)\r\n" + base +
                             "-2.pdf\r\n" + base + "-3.pdf\r\n");
  EXPECT_EQ(e2e::ReadFile(dir_ / (base + ".ps")), "first");
  ASSERT_EQ(runner_.requests.size(), 3u);
  // The third run converts the -3 job file, which is numbered after both earlier names.
  EXPECT_EQ(runner_.requests[2].argv.at(1), (dir_ / (base + "-3.ps")).string());
}

// The PDF name was free when the job opened but a link takes it during the run. Publishing must
// then move to base-2.pdf, leave the link's target untouched and still delete the job file.
TEST_F(JobSpoolTest, PdfNameTakenDuringTheConversionIsLeftAlone) {
  const std::string base = "127.0.0.1_2014_05_09-07_03_05";
  e2e::WriteFile(dir_ / "foreign", "not ours");
  runner_.on_run = [&](const platform::ProcessRequest& r, platform::ProcessResult&) {
    // Someone who watches the folder plants a link under the coming PDF name.
    fs::create_symlink(dir_ / "foreign", dir_ / (base + ".pdf"));
    e2e::WriteFile(fs::path(r.working_folder) / r.argv.at(2), "new PDF");
  };
  JobSpool spool(window_, runner_, Options());
  ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
  spool.FinishJob();
  EXPECT_EQ(e2e::ReadFile(dir_ / "foreign"), "not ours");
  EXPECT_EQ(e2e::ReadFile(dir_ / (base + "-2.pdf")), "new PDF");
  EXPECT_EQ(window_.log, base + "-2.pdf\r\n");
  EXPECT_FALSE(fs::exists(dir_ / (base + ".ps")));
}

TEST_F(JobSpoolTest, FullDiskKeepsWhatArrivedAndFailsTheJob) {
  JobSpool spool(window_, runner_, Options());
  ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
  {
    // File sizes are capped at 4 bytes within this block, so the first write fits exactly and the
    // next one cannot.
    FileSizeLimit limit(4);
    EXPECT_TRUE(spool.WriteReceived("firs", 4));
    EXPECT_FALSE(spool.WriteReceived("t!", 2));
    EXPECT_TRUE(spool.JobWriteFailed());
    // Once a write has failed, later writes fail too.
    EXPECT_FALSE(spool.WriteReceived("more", 4));
  }
  spool.FinishJob();
  // A job with a failed write is not converted and no waits happen; the bytes that fit stay in the
  // kept job file.
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(e2e::ReadFile(dir_ / "127.0.0.1_2014_05_09-07_03_05.ps"), "firs");
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
            "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
  EXPECT_TRUE(window_.boxes.empty());  // the listener says so as it refuses the client

  // The next job is a fresh one.
  ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
  // The failed state ends with the old job file: the new job is written and converted, making the
  // only run.
  EXPECT_TRUE(spool.WriteReceived("ok", 2));
  spool.FinishJob();
  EXPECT_EQ(runner_.requests.size(), 1u);
}

TEST_F(JobSpoolTest, WriteErrorAtTheCloseIsToldOnce) {
  SpoolOptions options = Options();
  // The descriptor is really closed and then EIO is reported. A close failure must count as a
  // write error: no conversion, a failed log line and one "Can't write the file." box.
  options.close_file = [](int fd) {
    close(fd);
    errno = EIO;
    return -1;
  };
  JobSpool spool(window_, runner_, options);
  ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
  spool.WriteReceived("job", 3);
  spool.FinishJob();
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
            "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
  EXPECT_EQ(window_.boxes, (std::vector<FakeServerWindow::Box>{
                               {"Can't write the file.", "File_write", BoxIcon::kNone}}));
}

TEST_F(JobSpoolTest, FileBoxesOneAtATime) {
  JobSpool spool(window_, runner_, Options());
  // on_box runs while a box is showing, and a second box asked for then is dropped. Only two boxes
  // result: the first, and the one asked for after it closed.
  window_.on_box = [&] {
    EXPECT_TRUE(spool.FileBoxOpen());
    spool.ShowFileBox("Can't write the file.");  // while the first is open
  };
  spool.ShowFileBox("Can't open the file.");
  EXPECT_FALSE(spool.FileBoxOpen());
  spool.ShowFileBox("Can't write the file.");
  EXPECT_EQ(window_.boxes, (std::vector<FakeServerWindow::Box>{
                               {"Can't open the file.", "File_write", BoxIcon::kNone},
                               {"Can't write the file.", "File_write", BoxIcon::kNone}}));
}

TEST_F(JobSpoolTest, NotesJoinTheLogLine) {
  // Only the first job's conversion fails. A repeated note appears once per line, before the
  // failure text and separated from it by "; ".
  runner_.results.push_back(FakeProcessRunner::Exited(1));
  JobSpool spool(window_, runner_, Options());
  for (int job = 0; job < 2; ++job) {
    ASSERT_TRUE(spool.OpenJobFile("127.0.0.1"));
    spool.AddLogNote("client idle for 270 s");
    spool.AddLogNote("client idle for 270 s");
    spool.FinishJob();
  }
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (client idle for 270 s; conversion failed; job "
            "kept as 127.0.0.1_2014_05_09-07_03_05.ps)\r\n"
            "127.0.0.1_2014_05_09-07_03_06.pdf (client idle for 270 s)\r\n");
}

// Destroying the spool with a job open leaves the file with its bytes and runs no conversion.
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

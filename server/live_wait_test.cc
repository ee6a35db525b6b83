/*
 * Checks that LiveProcessRunner reports the same outcomes, statuses and captured output as the
 * blocking runner, and that LiveSleep and Run keep timers firing meanwhile. Ticker shows that
 * events went on by counting the ticks of a 10 ms timer. main creates the QCoreApplication before
 * the tests run, because without one both functions block as plain waits.
 */
#include "server/live_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

namespace veltrani {
namespace {

using platform::ProcessRequest;
using platform::ProcessResult;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Counts the ticks of a 10 ms timer while it lives: events go on during a live wait.
class Ticker {
 public:
  // Ticks are counted only while some event loop runs, so a nonzero count after a wait shows the
  // wait ran one.
  Ticker() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
    timer_.start(10);
  }
  int Ticks() const { return ticks_; }

 private:
  QTimer timer_;
  int ticks_ = 0;
};

struct RunCase {
  const char* name;
  ProcessRequest request;
  ProcessResult::Outcome outcome;
  int status;  // the exit status, or the errno when not started
  std::string output;
};

TEST(LiveProcessRunnerTest, RunsAsTheBlockingRunnerDoes) {
  const std::vector<RunCase> cases = {
      {"exit status", {.argv = {"sh", "-c", "exit 3"}}, ProcessResult::Outcome::kExited, 3, ""},
      {"missing program",
       {.argv = {"no-such-program-here"}},
       ProcessResult::Outcome::kNotStarted,
       ENOENT,
       ""},
      {"no program", {.argv = {}}, ProcessResult::Outcome::kNotStarted, EINVAL, ""},
      {"arguments untouched",
       {.argv = {"printf", "[%s]", "a b", "$(touch x)", "-n", ""}, .capture_stdout = true},
       ProcessResult::Outcome::kExited,
       0,
       "[a b][$(touch x)][-n][]"},
      {"within its time limit",
       {.argv = {"sh", "-c", "echo hi; exit 4"},
        .capture_stdout = true,
        .time_limit = std::chrono::seconds(20)},
       ProcessResult::Outcome::kExited,
       4,
       "hi\n"},
      // The shell's child holds the pipe open too; the group kill must end both.
      {"past its time limit",
       {.argv = {"sh", "-c", "sleep 30; echo late"},
        .capture_stdout = true,
        .time_limit = milliseconds(200)},
       ProcessResult::Outcome::kTimedOut,
       0,
       ""},
  };
  LiveProcessRunner runner;
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    const ProcessResult result = runner.Run(c.request);
    // The time bound shows the timed-out case ends at its 200 ms limit and not after sleep 30. The
    // printf case shows arguments reach the program without shell expansion.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(result.outcome, c.outcome);
    if (result.outcome == ProcessResult::Outcome::kNotStarted) {
      EXPECT_EQ(result.error, c.status);
    } else if (result.outcome == ProcessResult::Outcome::kExited) {
      EXPECT_EQ(result.status, c.status);
    }
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(LiveProcessRunnerTest, LargeCapturedOutputIsWhole) {
  LiveProcessRunner runner;
  const ProcessResult result =
      runner.Run({.argv = {"head", "-c", "3000000", "/dev/zero"}, .capture_stdout = true});
  ASSERT_TRUE(result.Succeeded());
  EXPECT_EQ(result.output.size(), 3000000u);
}

TEST(LiveProcessRunnerTest, EventsGoOnWhileTheProgramRuns) {
  Ticker ticker;
  LiveProcessRunner runner;
  EXPECT_TRUE(
      runner.Run({.argv = {"sleep", "0.3"}, .time_limit = std::chrono::seconds(20)}).Succeeded());
  EXPECT_GT(ticker.Ticks(), 0);
}

TEST(LiveSleepTest, LastsItsLengthWhileEventsGoOn) {
  Ticker ticker;
  const auto start = Clock::now();
  LiveSleep(milliseconds(300));
  EXPECT_GE(Clock::now() - start, milliseconds(300));
  EXPECT_GT(ticker.Ticks(), 0);
}

// An exit asked of every event loop does not cut a wait short.
TEST(LiveSleepTest, OutlastsAnApplicationExit) {
  // After this exit, every loop.exec returns at once. The sleep must still last its 300 ms, and
  // the following Run must still wait for its program, for at least 500 ms in all.
  QTimer::singleShot(10, [] { QCoreApplication::exit(0); });
  const auto start = Clock::now();
  LiveSleep(milliseconds(300));
  EXPECT_GE(Clock::now() - start, milliseconds(300));
  LiveProcessRunner runner;
  EXPECT_TRUE(runner.Run({.argv = {"sleep", "0.2"}}).Succeeded());
  EXPECT_GE(Clock::now() - start, milliseconds(500));
}

}  // namespace
}  // namespace veltrani

int main(int argc, char** argv) {
  // Created before any test so that QCoreApplication::instance() is non-null throughout and the
  // live paths are the ones tested.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Tests ccprio::CommandToClipboard against a fake process runner and a fake clipboard, judging
 * each run by its exit status, the clipboard's content and what reached the error stream. The
 * fixture's Run builds a fresh object on every call but hands it the same fakes, so queued results
 * and recorded requests carry over between calls within one test. Each test queues the command's
 * outcome with Answer, or directly, before calling Run. Together the cases fix the status
 * contract: 0 whenever the command ran, 127 when it could not start, 1 when the clipboard refuses,
 * 2 with no command.
 */
#include "tools/ccprio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "platform/fake_clipboard.h"
#include "platform/fake_process.h"

namespace {

using namespace std::string_literals;
using platform::ClipboardResult;
using platform::FakeClipboard;
using platform::FakeProcessRunner;
using platform::ProcessResult;

class CcprioTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& command) {
    ccprio::CommandToClipboard ccprio("ccprio", runner_, clipboard_, err_);
    return ccprio.Run(command);
  }
  // The command's next run prints `output` and ends as `result` says.
  void Answer(ProcessResult result, const std::string& output) {
    result.output = output;
    runner_.results.push_back(result);
  }

  FakeProcessRunner runner_;
  FakeClipboard clipboard_;
  std::ostringstream err_;
};

TEST_F(CcprioTest, RunsTheArgumentVectorAndPutsTheOutputUnchanged) {
  // The s suffix keeps the embedded NUL and the tail after it; a plain literal would stop at the
  // NUL and never check that those bytes survive.
  const std::string output = "line 1\r\nα $x \"q\"\0tail\n"s;
  Answer(FakeProcessRunner::Exited(0), output);
  // A space inside an argument and glob characters must reach argv exactly as given, with no
  // splitting or expansion.
  EXPECT_EQ(Run({"w_find", "a b", "-name", "*.[pdf|PDF]"}), 0);
  ASSERT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(runner_.requests[0].argv,
            (std::vector<std::string>{"w_find", "a b", "-name", "*.[pdf|PDF]"}));
  EXPECT_TRUE(runner_.requests[0].capture_stdout);
  EXPECT_FALSE(runner_.requests[0].time_limit);
  EXPECT_EQ(clipboard_.content, output);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CcprioTest, OutputOfAFailedCommandStillGoesToTheClipboard) {
  ProcessResult killed;
  killed.outcome = ProcessResult::Outcome::kSignalled;
  killed.status = 9;
  const std::pair<ProcessResult, std::string> cases[] = {
      {FakeProcessRunner::Exited(1), "./a.pdf\n"},
      {FakeProcessRunner::Exited(255), ""},
      {killed, "partial"},
  };
  for (const auto& [result, output] : cases) {
    Answer(result, output);
    // Resetting makes the empty-output case meaningful: the clipboard must hold an empty string
    // set by this run, not the previous case's text.
    clipboard_.content.reset();
    // Exit 1, exit 255 and signal 9 all still yield status 0, because the command did run.
    EXPECT_EQ(Run({"lister"}), 0) << output;
    EXPECT_EQ(clipboard_.content, output);
  }
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CcprioTest, CommandThatCannotStartLeavesTheClipboardAlone) {
  clipboard_.content = "before";
  runner_.results.push_back(FakeProcessRunner::NotStarted(ENOENT));
  EXPECT_EQ(Run({"no-such-tool", "x"}), 127);
  EXPECT_EQ(clipboard_.set_calls, 0);
  EXPECT_EQ(clipboard_.content, "before");
  // The message names the command and the text of the errno the fake reported.
  EXPECT_EQ(err_.str(), "ccprio: cannot start no-such-tool: No such file or directory\n");
}

TEST_F(CcprioTest, ClipboardFailureGivesTheMessageAndStatusOne) {
  const std::pair<ClipboardResult, std::string> cases[] = {
      {ClipboardResult::kCannotOpen, "Cannot open the Clipboard.\n"},
      {ClipboardResult::kCannotSet, "Cannot set the Clipboard.\n"},
  };
  for (const auto& [result, message] : cases) {
    clipboard_.set_result = result;
    // Cleared so that the second case compares only its own message.
    err_.str("");
    EXPECT_EQ(Run({"true"}), 1);
    EXPECT_EQ(err_.str(), message);
  }
}

TEST_F(CcprioTest, NoCommandGivesUsage) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(err_.str(), "Usage : ccprio COMMAND [ARG...]\n");
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(clipboard_.set_calls, 0);
}

}  // namespace

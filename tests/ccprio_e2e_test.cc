// ccprio started as a user would, with real commands, on a display of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x_clipboard.h"
#include "platform/x_test_server.h"
#include "tests/e2e_support.h"

namespace {

using e2e::BinPath;

// Ccprio starts the built ccprio with the given command and extra environment, and returns its
// status and both streams.
class CcprioEndToEnd : public platform::testing::XServerTest {
 protected:
  static e2e::RunOutput Ccprio(std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env = {}) {
    return Built("ccprio", std::move(args), std::move(env));
  }
};

TEST_F(CcprioEndToEnd, CommandOutputIsOnTheClipboardUnchanged) {
  // The arguments hold quotes, $ and $(...), which a shell would expand. printf gets them as they
  // are, so the clipboard shows each one unchanged on its own line, and the empty last argument
  // gives an empty line.
  const e2e::RunOutput r =
      Ccprio({"printf", "%s\\n", "a  b", "\"q\" 's'", "$x $(touch y)", "日本語 é", ""});
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  const std::string expected = "a  b\n\"q\" 's'\n$x $(touch y)\n日本語 é\n\n";
  // Two different clipboard readers must both get the same bytes.
  EXPECT_EQ(ReadByXclip(), expected);
  EXPECT_EQ(ReadByXsel(), expected);
}

TEST_F(CcprioEndToEnd, OutputOfAFailingCommandStillCounts) {
  // The status is 0 although the command exits 3: only what the command wrote to stdout is taken,
  // not its stderr or its status.
  EXPECT_EQ(Ccprio({"sh", "-c", "printf 'listed\\n'; echo oops >&2; exit 3"}).status(), 0);
  EXPECT_EQ(ReadByXsel(), "listed\n");
  EXPECT_EQ(Ccprio({"true"}).status(), 0);  // no output: an empty text
  EXPECT_EQ(ReadByXclip(), "");
}

TEST_F(CcprioEndToEnd, CommandThatCannotStartLeavesTheClipboardAsItWas) {
  ASSERT_EQ(Ccprio({"echo", "before"}).status(), 0);
  const e2e::RunOutput r = Ccprio({"no-such-command-for-ccprio", "x"});
  // 127 is the shell status for a command that cannot be started, and the clipboard keeps the
  // earlier text.
  EXPECT_EQ(r.status(), 127);
  EXPECT_EQ(r.err, BinPath("ccprio") +
                       ": cannot start no-such-command-for-ccprio: No such file or directory\n");
  EXPECT_EQ(ReadByXclip(), "before\n");
}

TEST_F(CcprioEndToEnd, NoDisplayGivesTheClipboardMessageAndStatusOne) {
  // RunProgram is used directly so that DISPLAY names a display with no server.
  const e2e::RunOutput r =
      e2e::RunProgram({BinPath("ccprio"), "echo", "x"},
                      {.env = {{"DISPLAY", platform::testing::UnusedDisplayName()}}});
  EXPECT_EQ(r.status(), 1);
  EXPECT_EQ(r.err, "Cannot open the Clipboard.\n");
}

TEST_F(CcprioEndToEnd, OneMegabyteOfOutputGoesByIncr) {
  e2e::TempDir dir("ccprio_e2e");
  std::string text;
  // Lines are added until the text reaches 1000000 bytes.
  for (int i = 0; text.size() < 1000000; ++i) text += "./folder " + std::to_string(i) + "/é.pdf\n";
  e2e::WriteFile(dir / "listing", text);
  // The chunk size is set to 65536, far below the text size, so the text must go over in many
  // pieces.
  ASSERT_EQ(Ccprio({"cat", (dir / "listing").string()}, {{platform::kIncrChunkVariable, "65536"}})
                .status(),
            0);
  // EXPECT_TRUE instead of EXPECT_EQ keeps a megabyte of text out of any failure message.
  EXPECT_TRUE(ReadByXclip() == text);
  EXPECT_TRUE(ReadByXsel() == text);
}

}  // namespace

// stowclip started as a user would, on a display of its own; xclip and xsel read what it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x_clipboard.h"
#include "platform/x_test_server.h"
#include "tests/e2e_support.h"

namespace {

using e2e::BinPath;
using platform::ClipboardResult;
using platform::testing::ProcessGone;

class StowclipEndToEnd : public platform::testing::XServerTest {
 protected:
  static e2e::RunOutput Stowclip(std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
    return Built("stowclip", std::move(args), std::move(env));
  }
};

TEST_F(StowclipEndToEnd, ArgumentsJoinedBySingleBlanksReachEveryReader) {
  // Each case pairs the arguments with the text every reader must get; n arguments are joined by
  // n−1 blanks, so no arguments give "" and two empty ones give a single blank.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"hello"}, "hello"},
      {{"two", "words"}, "two words"},
      {{"  inner  blanks ", "\"quoted\"", "'single'", "$x", "$(touch y)", "`z`", "\\"},
       "  inner  blanks  \"quoted\" 'single' $x $(touch y) `z` \\"},
      {{"日本語", "é", "line\nbreak\ttab"}, "日本語 é line\nbreak\ttab"},
      {{}, ""},
      {{"", ""}, " "},
  };
  for (const auto& [args, text] : cases) {
    // Names the failing case by its arguments, since the cases run in one test.
    SCOPED_TRACE(::testing::PrintToString(args));
    const e2e::RunOutput r = Stowclip(args);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // Both tools must read the same text, so stowclip has to serve either reader's way of asking.
    EXPECT_EQ(ReadByXclip(), text);
    EXPECT_EQ(ReadByXsel(), text);
  }
}

TEST_F(StowclipEndToEnd, OneMegabyteGoesByIncr) {
  // One argument may hold 128 KiB at most, so the text comes as many.
  std::vector<std::string> args;
  std::string text;
  // Each argument is 62499 letters plus "é" (two bytes in UTF-8), 62501 bytes; sixteen of them
  // with fifteen blanks make 1000031 bytes, just over a megabyte.
  for (int i = 0; i < 16; ++i) {
    args.push_back(std::string(62499, static_cast<char>('a' + i)) + "é");
    text += (i > 0 ? " " : "") + args.back();
  }
  ASSERT_GT(text.size(), 1000000u);
  platform::XClipboard reader({.display_name = display_name()});
  // The whole text is stored twice, once with the chunk variable empty and once set to 4096; each
  // time xclip, xsel and the XClipboard reader must all read it back.
  for (const char* chunk : {"", "4096"}) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(Stowclip(args, {{platform::kIncrChunkVariable, chunk}}).status(), 0);
    // EXPECT_TRUE on == keeps a failure from printing the megabyte strings.
    EXPECT_TRUE(ReadByXclip() == text);
    EXPECT_TRUE(ReadByXsel() == text);
    std::string read;
    EXPECT_EQ(reader.GetText(&read), ClipboardResult::kOk);
    EXPECT_TRUE(read == text);
  }
}

// A reader that is connected already asks the moment stowclip has returned: it must always get
// the new text, never the one before.
TEST_F(StowclipEndToEnd, TextIsThereWhenStowclipReturns) {
  platform::XClipboard reader({.display_name = display_name()});
  std::string read;
  // This first read connects the reader before the loop; its result is not checked, because the
  // clipboard may hold anything yet.
  reader.GetText(&read);
  int stale = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string text = "round " + std::to_string(i);
    ASSERT_EQ(Stowclip({text}).status(), 0);
    // A round counts as stale when the read fails or returns any other text than the one just
    // stored.
    if (reader.GetText(&read) != ClipboardResult::kOk || read != text) ++stale;
  }
  EXPECT_EQ(stale, 0);
}

TEST_F(StowclipEndToEnd, BackgroundServerLeavesWhenAnotherProgramTakesTheClipboard) {
  ASSERT_EQ(Stowclip({"mine"}).status(), 0);
  pid_t server = -1;
  // The call has already returned, so the owner found on the display is the process stowclip left
  // running; polling waits until it is known.
  ASSERT_TRUE(e2e::WaitFor([&] {
    server = platform::testing::ClipboardOwnerPid(display_name());
    return server > 0;
  }));
  EXPECT_FALSE(ProcessGone(server));

  e2e::TempDir dir("stowclip_e2e");
  e2e::WriteFile(dir / "text", "theirs");
  // xclip takes the clipboard, and the server must then exit on its own.
  ASSERT_EQ(Client({"xclip", "-i", "-selection", "clipboard", (dir / "text").string()}).status(),
            0);
  EXPECT_TRUE(e2e::WaitFor([&] { return ProcessGone(server); }));
  EXPECT_EQ(ReadByXsel(), "theirs");
}

// A caller that reads stowclip's output to its end must not wait for the background server.
TEST_F(StowclipEndToEnd, BackgroundServerHoldsNoPipeOfTheCaller) {
  platform::RealProcessRunner runner;
  // Standard output goes to a pipe with a ten-second limit; a kExited outcome with status 0 shows
  // the run ended by itself.
  const platform::ProcessResult result = runner.Run({.argv = {BinPath("stowclip"), "piped"},
                                                     .capture_stdout = true,
                                                     .env = {{"DISPLAY", display_name()}},
                                                     .time_limit = std::chrono::seconds(10)});
  EXPECT_EQ(result.outcome, platform::ProcessResult::Outcome::kExited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadByXclip(), "piped");
}

TEST_F(StowclipEndToEnd, NoDisplayGivesTheMessageAndStatusOne) {
  // "kept" is stored first so that the failed runs below can be shown to leave it in place.
  ASSERT_EQ(Stowclip({"kept"}).status(), 0);
  for (const std::string& display : {platform::testing::UnusedDisplayName(), std::string()}) {
    const e2e::RunOutput r =
        e2e::RunProgram({BinPath("stowclip"), "lost"}, {.env = {{"DISPLAY", display}}});
    EXPECT_EQ(r.status(), 1) << display;
    EXPECT_EQ(r.err, "Cannot open the Clipboard.\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadByXclip(), "kept");
}

}  // namespace

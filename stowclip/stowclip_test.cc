/*
 * Checks how CommandLineTail joins arguments and both outcomes of ClipPutter::Run against a
 * FakeClipboard. On success the clipboard holds the joined text, the status is 0 and nothing is
 * written to the error stream. On a refusal the old content stays, the status is 1 and the
 * refusal's own message is written.
 */
#include "stowclip/stowclip.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fake_clipboard.h"

namespace {

using platform::ClipboardResult;

TEST(CommandLineTail, JoinsTheArgumentsWithSingleBlanks) {
  // Each pair is the arguments and the text they should give. Two empty arguments give one blank,
  // since a blank goes between every two arguments whatever they hold.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"one"}, "one"},
      {{"a", "b", "c"}, "a b c"},
      {{"  inner  blanks ", "x"}, "  inner  blanks  x"},  // blanks inside arguments stay
      {{"", ""}, " "},
      {{"\"quoted\"", "$x", "'s'", "\\"}, "\"quoted\" $x 's' \\"},
      {{"日本語", "é"}, "日本語 é"},
      {{std::string(200000, 'a'), "b"}, std::string(200000, 'a') + " b"},
  };
  for (const auto& [args, tail] : cases) {
    EXPECT_EQ(stowclip::CommandLineTail(args), tail) << ::testing::PrintToString(args);
  }
}

TEST(ClipPutter, PutsTheTailAndSucceedsSilently) {
  platform::FakeClipboard clipboard;
  std::ostringstream err;
  EXPECT_EQ(stowclip::ClipPutter(clipboard, err).Run({"a  b", "\"c\""}), 0);
  EXPECT_EQ(clipboard.content, "a  b \"c\"");
  EXPECT_EQ(err.str(), "");

  // The same clipboard is used again: an empty argument list still sets it, to empty text, so two
  // set calls are counted.
  EXPECT_EQ(stowclip::ClipPutter(clipboard, err).Run({}), 0);
  EXPECT_EQ(clipboard.content, "");
  EXPECT_EQ(clipboard.set_calls, 2);
}

TEST(ClipPutter, RefusalGivesItsMessageAndStatusOne) {
  const std::pair<ClipboardResult, std::string> cases[] = {
      {ClipboardResult::kCannotOpen, "Cannot open the Clipboard.\n"},
      {ClipboardResult::kCannotSet, "Cannot set the Clipboard.\n"},
  };
  for (const auto& [result, message] : cases) {
    platform::FakeClipboard clipboard;
    clipboard.content = "old";
    clipboard.set_result = result;
    std::ostringstream err;
    EXPECT_EQ(stowclip::ClipPutter(clipboard, err).Run({"new"}), 1);
    EXPECT_EQ(err.str(), message);
    EXPECT_EQ(clipboard.content, "old");
  }
}

}  // namespace

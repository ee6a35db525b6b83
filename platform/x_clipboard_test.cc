// The X11 clipboard against a display of its own, checked with xclip and xsel as independent
// clients and with a raw requester where the protocol itself is under test.
#include "platform/x_clipboard.h"

#include <gtest/gtest.h>
#include <signal.h>
// After gtest: Xlib's macros (None, Bool, Status) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

#include "platform/x_test_server.h"
#include "tests/e2e_support.h"

namespace {

using platform::ClipboardResult;
using platform::XClipboard;
using platform::XClipboardOptions;
using platform::testing::ProcessGone;
using platform::testing::TestXServer;

class XClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestXServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << "Xvfb did not start"; }

  static XClipboardOptions Options() { return {.display_name = server_->name()}; }

  // Runs an outside client on our display.
  static e2e::RunOutput Client(const std::vector<std::string>& argv) {
    return e2e::RunProgram(
        argv, {.env = {{"DISPLAY", server_->name()}}, .time_limit = std::chrono::seconds(20)});
  }

  static TestXServer* server_;
};

TestXServer* XClipboardTest::server_ = nullptr;

TEST_F(XClipboardTest, SetTextIsReadBackByEveryReader) {
  const std::string texts[] = {
      "plain",
      "  blanks  and \"quotes\" 'single' $x $(touch y) `z` \\ ",
      "日本語のテキスト é ü\n\tsecond line\r\n",
      "",
  };
  XClipboard reader(Options());
  for (const std::string& text : texts) {
    XClipboard setter(Options());
    ASSERT_EQ(setter.SetText(text), ClipboardResult::kOk);
    EXPECT_EQ(Client({"xclip", "-o", "-selection", "clipboard"}).out, text);
    EXPECT_EQ(Client({"xsel", "-b", "-o"}).out, text);
    std::string read;
    EXPECT_EQ(reader.GetText(&read), ClipboardResult::kOk);
    EXPECT_EQ(read, text);
  }
}

TEST_F(XClipboardTest, OffersEveryTextTarget) {
  XClipboard setter(Options());
  ASSERT_EQ(setter.SetText("é text"), ClipboardResult::kOk);
  const e2e::RunOutput targets =
      Client({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
  EXPECT_EQ(
      targets.out,
      "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nTEXT\nSTRING\ntext/plain\n");
  for (const char* target :
       {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING", "text/plain"}) {
    EXPECT_EQ(Client({"xclip", "-o", "-selection", "clipboard", "-t", target}).out, "é text")
        << target;
  }
  EXPECT_NE(Client({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}).status(), 0);
}

}  // namespace

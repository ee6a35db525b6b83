// The X11 clipboard against a display of its own, checked with xclip and xsel as independent
// clients and with a raw requester where the protocol itself is under test.
#include "platform/x_clipboard.h"

#include <gtest/gtest.h>
#include <signal.h>
// After gtest: Xlib's macros (None, Bool, Status) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/x_test_server.h"
#include "tests/e2e_support.h"

namespace {

using platform::ClipboardResult;
using platform::XClipboard;
using platform::XClipboardOptions;
using platform::testing::ProcessGone;
namespace fs = std::filesystem;

// Lines of mixed ASCII and UTF-8 up to `size` bytes.
std::string BigText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " é 日本 \"$x\"\n";
  text.resize(size);
  return text;
}

// A requestor that goes through the selection protocol step by step.
class RawRequester {
 public:
  struct Answer {
    std::string type;
    std::string bytes;
  };

  explicit RawRequester(const std::string& display_name)
      : display_(XOpenDisplay(display_name.c_str())) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    property_ = XInternAtom(display_, "RAW_REQUESTER", False);
  }
  ~RawRequester() { Vanish(); }

  // Asks for the clipboard as `target`, stamped `time`; nothing when the owner refuses.
  std::optional<Answer> Ask(const char* target, Time time = CurrentTime) {
    XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False),
                      XInternAtom(display_, target, False), property_, window_, time);
    XFlush(display_);
    XEvent event;
    if (!e2e::WaitFor([&] {
          return XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event) == True;
        })) {
      ADD_FAILURE() << "no answer";
      return std::nullopt;
    }
    if (event.xselection.property == None) return std::nullopt;
    return Read();
  }

  // Deletes the property, which asks an INCR owner for the next chunk, and reads that chunk.
  std::optional<std::string> NextChunk() {
    XEvent event;
    while (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &event)) {
    }
    XDeleteProperty(display_, window_, property_);
    XFlush(display_);
    const bool changed = e2e::WaitFor([&] {
      return XCheckTypedWindowEvent(display_, window_, PropertyNotify, &event) &&
             event.xproperty.state == PropertyNewValue;
    });
    if (!changed) return std::nullopt;
    return Read().bytes;
  }

  // Deletes the property and destroys the window at once, as a client that ends mid-way.
  void Vanish() {
    if (display_ == nullptr) return;
    XDeleteProperty(display_, window_, property_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  Answer Read() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window_, property_, 0, 1 << 24, False, AnyPropertyType, &type,
                       &format, &items, &after, &data);
    Answer answer;
    if (type != None) {
      char* name = XGetAtomName(display_, type);
      answer.type = name;
      XFree(name);
    }
    if (data != nullptr) {
      if (format == 8) answer.bytes.assign(reinterpret_cast<char*>(data), items);
      if (format == 32 && items == 1) answer.bytes = std::to_string(*reinterpret_cast<long*>(data));
      XFree(data);
    }
    return answer;
  }

  Display* display_;
  Window window_;
  Atom property_;
};

class XClipboardTest : public platform::testing::XServerTest {
 protected:
  // Options for our display; `chunk` and `stall` as in XClipboardOptions.
  static XClipboardOptions Options(std::size_t chunk = 0,
                                   std::chrono::milliseconds stall = std::chrono::seconds(5)) {
    return {.display_name = display_name(), .stall_limit = stall, .incr_chunk = chunk};
  }
};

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
    EXPECT_EQ(ReadByXclip(), text);
    EXPECT_EQ(ReadByXsel(), text);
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

TEST_F(XClipboardTest, OneMegabyteGoesByIncrBothWays) {
  const std::string big = BigText(1000000);
  XClipboard setter(Options());
  ASSERT_EQ(setter.SetText(big), ClipboardResult::kOk);
  EXPECT_TRUE(ReadByXclip() == big);
  EXPECT_TRUE(ReadByXsel() == big);
  XClipboard reader(Options());
  std::string read;
  EXPECT_EQ(reader.GetText(&read), ClipboardResult::kOk);
  EXPECT_TRUE(read == big);

  // xsel as the writer; it returns before it owns the clipboard, so its text is waited for.
  e2e::TempDir dir("x_clipboard_test");
  const std::string other = BigText(1000001).substr(1);
  e2e::WriteFile(dir / "text", other);
  e2e::WriteScript(dir / "put", "exec xsel -b -i < \"$1\"\n");
  ASSERT_EQ(Client({(dir / "put").string(), (dir / "text").string()}).status(), 0);
  EXPECT_TRUE(
      e2e::WaitFor([&] { return reader.GetText(&read) == ClipboardResult::kOk && read == other; }));
}

// A text above the reader's piece size (1 MiB) that the owner sends whole, as one property: the
// reader has to take every piece of it. The display takes such large requests through BIG-REQUESTS.
TEST_F(XClipboardTest, ThreeMegabytesAsOnePropertyComeBackWhole) {
  const std::string big = BigText(3 * 1000 * 1000);
  XClipboard setter(Options(4 * 1024 * 1024));
  ASSERT_EQ(setter.SetText(big), ClipboardResult::kOk);
  // The text itself is the answer, no INCR size.
  RawRequester raw(display_name());
  const auto answer = raw.Ask("UTF8_STRING");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->type, "UTF8_STRING");
  EXPECT_EQ(answer->bytes.size(), big.size());

  XClipboard reader(Options());
  std::string read;
  EXPECT_EQ(reader.GetText(&read), ClipboardResult::kOk);
  EXPECT_EQ(read.size(), big.size());
  EXPECT_TRUE(read == big);
  EXPECT_TRUE(ReadByXclip() == big);
}

TEST_F(XClipboardTest, SmallChunksAndAnAskedChunkSize) {
  const std::string text = BigText(100000);
  XClipboard setter(Options(4096));
  ASSERT_EQ(setter.SetText(text), ClipboardResult::kOk);
  EXPECT_TRUE(ReadByXclip() == text);
  EXPECT_TRUE(ReadByXsel() == text);
  RawRequester raw(display_name());
  const auto answer = raw.Ask("UTF8_STRING");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "INCR");
  EXPECT_EQ(answer->bytes, "100000");
  EXPECT_EQ(raw.NextChunk()->size(), 4096u);
}

TEST_F(XClipboardTest, RefusesRequestsStampedBeforeItsOwnership) {
  XClipboard setter(Options());
  ASSERT_EQ(setter.SetText("stamped"), ClipboardResult::kOk);
  RawRequester raw(display_name());
  const auto stamp = raw.Ask("TIMESTAMP");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->type, "INTEGER");
  const Time owned_since = std::stoul(stamp->bytes);
  EXPECT_FALSE(raw.Ask("UTF8_STRING", owned_since - 1));
  EXPECT_EQ(raw.Ask("UTF8_STRING", owned_since)->bytes, "stamped");
  EXPECT_EQ(raw.Ask("STRING", owned_since + 5000)->bytes, "stamped");
  EXPECT_FALSE(raw.Ask("image/png"));
}

TEST_F(XClipboardTest, BackgroundServerHoldsNothingOfItsCaller) {
  XClipboard setter(Options());
  ASSERT_EQ(setter.SetText("served"), ClipboardResult::kOk);
  const pid_t pid = setter.server_pid();
  ASSERT_GT(pid, 0);
  // The child may still be settling in when SetText returns.
  const fs::path proc = "/proc/" + std::to_string(pid);
  const auto settled = [&] {
    std::vector<fs::path> open;
    for (const auto& fd : fs::directory_iterator(proc / "fd")) open.push_back(fd.path());
    bool standard_on_null = true;
    for (const fs::path& fd : open) {
      if (std::stoi(fd.filename().string()) <= 2) {
        standard_on_null = standard_on_null && fs::read_symlink(fd) == "/dev/null";
      }
    }
    // 0-2 and the display connection, nothing else.
    return open.size() == 4 && standard_on_null && fs::read_symlink(proc / "cwd") == "/" &&
           platform::testing::ClipboardOwnerPid(display_name()) == pid;
  };
  EXPECT_TRUE(e2e::WaitFor(settled, std::chrono::seconds(5)));
  EXPECT_NE(getsid(pid), getsid(0));

  // It leaves when another program takes the clipboard.
  e2e::TempDir dir("x_clipboard_test");
  e2e::WriteFile(dir / "text", "xclip's");
  ASSERT_EQ(Client({"xclip", "-i", "-selection", "clipboard", (dir / "text").string()}).status(),
            0);
  EXPECT_TRUE(e2e::WaitFor([&] { return ProcessGone(pid); }));
}

TEST_F(XClipboardTest, NoOwnerMeansNoText) {
  XClipboard setter(Options());
  ASSERT_EQ(setter.SetText("short-lived"), ClipboardResult::kOk);
  kill(setter.server_pid(), SIGKILL);
  XClipboard reader(Options());
  std::string read = "unchanged";
  EXPECT_TRUE(e2e::WaitFor([&] { return reader.GetText(&read) == ClipboardResult::kNoText; }));
  EXPECT_EQ(read, "unchanged");
}

TEST_F(XClipboardTest, NoDisplayCannotOpen) {
  XClipboard clipboard({.display_name = platform::testing::UnusedDisplayName()});
  std::string read;
  EXPECT_EQ(clipboard.SetText("x"), ClipboardResult::kCannotOpen);
  EXPECT_EQ(clipboard.GetText(&read), ClipboardResult::kCannotOpen);
}

// A reader that gives up half-way must not take the rest of that transfer for its next read.
TEST_F(XClipboardTest, ReadThatRunsOutOfTimeGivesNoTextNeverAWrongOne) {
  const std::string text = BigText(200000);
  XClipboard setter(Options(4096, std::chrono::milliseconds(200)));
  ASSERT_EQ(setter.SetText(text), ClipboardResult::kOk);
  XClipboard hasty({.display_name = display_name(), .answer_limit = std::chrono::milliseconds(1)});
  int wrong = 0;
  for (int i = 0; i < 30; ++i) {
    std::string read;
    const ClipboardResult result = hasty.GetText(&read);
    if (result != ClipboardResult::kNoText && !(result == ClipboardResult::kOk && read == text)) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  XClipboard patient(Options());
  std::string read;
  EXPECT_EQ(patient.GetText(&read), ClipboardResult::kOk);
  EXPECT_TRUE(read == text);
}

TEST_F(XClipboardTest, TransferInProgressOutlivesTheOwnership) {
  const std::string text = BigText(20000);
  XClipboard setter(Options(3000));
  ASSERT_EQ(setter.SetText(text), ClipboardResult::kOk);
  const pid_t pid = setter.server_pid();
  RawRequester raw(display_name());
  ASSERT_EQ(raw.Ask("UTF8_STRING")->type, "INCR");

  XClipboard next(Options());
  ASSERT_EQ(next.SetText("next"), ClipboardResult::kOk);
  std::string collected;
  for (int i = 0; i < 100; ++i) {
    const std::optional<std::string> chunk = raw.NextChunk();
    ASSERT_TRUE(chunk) << i << " " << collected.size();
    if (chunk->empty()) break;
    collected += *chunk;
  }
  EXPECT_TRUE(collected == text);
  EXPECT_TRUE(e2e::WaitFor([&] { return ProcessGone(pid); }));
}

TEST_F(XClipboardTest, StalledAndVanishedRequestorsAreDropped) {
  const std::string text = BigText(20000);
  XClipboard setter(Options(3000, std::chrono::milliseconds(300)));
  ASSERT_EQ(setter.SetText(text), ClipboardResult::kOk);
  const pid_t pid = setter.server_pid();

  RawRequester stalled(display_name());
  ASSERT_EQ(stalled.Ask("UTF8_STRING")->type, "INCR");
  ASSERT_TRUE(stalled.NextChunk());
  RawRequester vanished(display_name());
  ASSERT_EQ(vanished.Ask("UTF8_STRING")->type, "INCR");
  vanished.Vanish();  // the server may now write to a window that is gone

  // Others are served meanwhile.
  XClipboard reader(Options());
  std::string read;
  EXPECT_EQ(reader.GetText(&read), ClipboardResult::kOk);
  EXPECT_TRUE(read == text);
  EXPECT_FALSE(ProcessGone(pid));

  // Taken away, the server ends once the stalled transfers are dropped.
  XClipboard next(Options());
  ASSERT_EQ(next.SetText("next"), ClipboardResult::kOk);
  EXPECT_TRUE(e2e::WaitFor([&] { return ProcessGone(pid); }, std::chrono::seconds(5)));
}

}  // namespace

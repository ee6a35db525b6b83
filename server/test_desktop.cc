/*
 * Stands in for a desktop's window manager in tests. The constructor opens its own X connection
 * and looks up the protocol atoms. StartPinging or CloseWhen then starts a thread that sends
 * client messages to the window, and Stop ends and joins that thread. Pings and their answers
 * travel as WM_PROTOCOLS client messages, told apart by a serial number.
 */
#include "server/test_desktop.h"

#include <X11/Xlib.h>
#include <poll.h>

#include "tests/e2e_support.h"

namespace veltrani {

using Clock = std::chrono::steady_clock;

struct TestDesktop::X {
  Display* display = nullptr;
  Atom protocols = None;
  Atom ping = None;
  Atom delete_window = None;
};

TestDesktop::TestDesktop(unsigned long window) : x_(std::make_unique<X>()), window_(window) {
  x_->display = XOpenDisplay(nullptr);
  // Without a display nothing else is set up: both threads end at once, and the destructor has
  // nothing to close.
  if (x_->display == nullptr) return;
  x_->protocols = XInternAtom(x_->display, "WM_PROTOCOLS", False);
  x_->ping = XInternAtom(x_->display, "_NET_WM_PING", False);
  x_->delete_window = XInternAtom(x_->display, "WM_DELETE_WINDOW", False);
  // The window answers a ping by sending it on to the root window.
  XSelectInput(x_->display, DefaultRootWindow(x_->display), StructureNotifyMask);
  XSync(x_->display, False);
}

TestDesktop::~TestDesktop() {
  Stop();
  if (x_->display != nullptr) XCloseDisplay(x_->display);
}

void TestDesktop::StartPinging(std::chrono::milliseconds interval,
                               std::chrono::milliseconds patience, std::function<bool()> mark) {
  thread_ = std::thread([this, interval, patience, mark = std::move(mark)] {
    for (long serial = 1; !stop_ && x_->display != nullptr; ++serial) {
      const auto sent = Clock::now();
      Ping ping;
      ping.marked = mark();
      Send(x_->ping, serial);
      // A ping counts only when its own serial comes back before `patience` runs out; for one that
      // times out, `answer` records about the patience, not the real delay.
      ping.answered = WaitForAnswer(serial, sent + patience);
      ping.answer = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      pings_.push_back(ping);
      // The pace of the pings, as a desktop keeps it.
      std::this_thread::sleep_until(sent + interval);
    }
  });
}

void TestDesktop::CloseWhen(std::function<bool()> when) {
  thread_ = std::thread([this, when = std::move(when)] {
    if (x_->display == nullptr) return;
    bool holds = false;
    e2e::WaitFor([&] { return stop_ || (holds = when()); });
    if (holds) Send(x_->delete_window, 0);
  });
}

std::vector<TestDesktop::Ping> TestDesktop::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return pings_;
}

void TestDesktop::Send(unsigned long protocol, long serial) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = x_->protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(protocol);
  // A desktop puts its time here; the answer carries it back.
  event.xclient.data.l[1] = serial;
  event.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(x_->display, window_, False, NoEventMask, &event);
  XFlush(x_->display);
}

bool TestDesktop::WaitForAnswer(long serial, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    // Events for older serials, or of other kinds, are read and dropped here, so a late answer to
    // an earlier ping never counts for this one.
    while (XPending(x_->display) > 0) {
      XEvent event;
      XNextEvent(x_->display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == x_->protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == x_->ping &&
          event.xclient.data.l[1] == serial) {
        return true;
      }
    }
    pollfd fd{ConnectionNumber(x_->display), POLLIN, 0};
    // Sleeps at most 10 ms waiting for data from the X server, so the deadline is checked at least
    // that often.
    poll(&fd, 1, 10);
  }
  return false;
}

}  // namespace veltrani

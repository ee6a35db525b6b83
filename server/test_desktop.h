#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace veltrani {

// Plays the desktop towards one X window, on the display named by DISPLAY, from an X connection
// and a thread of its own, so that it goes on while the window's thread is busy. Kept apart from
// the Qt code, as the X headers' names clash with Qt's.
class TestDesktop {
 public:
  explicit TestDesktop(unsigned long window);
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  struct Ping {
    bool answered = false;
    std::chrono::milliseconds answer{0};
    // What `mark` said as the ping was sent.
    bool marked = false;
  };

  // Pings the window with _NET_WM_PING every `interval` until Stop(), waiting at most `patience`
  // for each answer, and notes with each ping what `mark` says as it is sent. `mark` runs on the
  // desktop's thread.
  void StartPinging(std::chrono::milliseconds interval, std::chrono::milliseconds patience,
                    std::function<bool()> mark);
  // Closes the window as a desktop does (its close button, Alt+F4: WM_DELETE_WINDOW) as soon as
  // `when` holds, looking every 10 ms; gives up after 20 s or at Stop(). `when` runs on the
  // desktop's thread.
  void CloseWhen(std::function<bool()> when);
  // Ends what the desktop is doing and gives the pings made.
  std::vector<Ping> Stop();

 private:
  struct X;
  void Send(unsigned long protocol, long serial);
  bool WaitForAnswer(long serial, std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<X> x_;
  unsigned long window_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::vector<Ping> pings_;
};

}  // namespace veltrani

#pragma once

#include <sys/types.h>

#include <string>

// Support for tests that need an X display of their own.
namespace platform::testing {

// An Xvfb on a free display number, with -noreset so that atoms outlive their clients, stopped
// with the object. Background clipboard servers end when it goes.
class TestXServer {
 public:
  TestXServer();
  ~TestXServer();
  TestXServer(const TestXServer&) = delete;
  TestXServer& operator=(const TestXServer&) = delete;

  bool running() const { return pid_ > 0; }
  // The display name, ":N".
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A display name on which no server listens.
std::string UnusedDisplayName();

// The pid on the _NET_WM_PID property of the CLIPBOARD owner's window, or -1 (no owner, no pid).
pid_t ClipboardOwnerPid(const std::string& display_name);

// Whether the process has ended (it is absent, or a zombie nobody has reaped yet).
bool ProcessGone(pid_t pid);

}  // namespace platform::testing

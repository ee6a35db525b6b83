#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e_support.h"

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

// A fixture whose tests share one TestXServer, started for the test suite.
class XServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static const std::string& display_name();
  // Runs a program (a client such as xclip, or one of ours) on the display.
  static e2e::RunOutput Client(const std::vector<std::string>& argv,
                               std::vector<std::pair<std::string, std::string>> env = {});
  // Runs the built program of that name with `args` on the display.
  static e2e::RunOutput Built(const std::string& program, std::vector<std::string> args,
                              std::vector<std::pair<std::string, std::string>> env = {});
  // The clipboard as xclip and as xsel read it.
  static std::string ReadByXclip();
  static std::string ReadByXsel();

 private:
  static TestXServer* server_;
};

}  // namespace platform::testing

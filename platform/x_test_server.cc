/*
 * Runs a private Xvfb for tests and offers helpers that read who owns the clipboard and whether a
 * process has ended. TestXServer's constructor scans display numbers, spawns Xvfb, then waits
 * first for its socket and then for a working connection before it keeps the pid and name. The
 * destructor stops the server with SIGTERM and falls back to SIGKILL. XServerTest makes one server
 * per suite, fails each test in SetUp when it never started, and runs every client with DISPLAY
 * set to that server.
 */
#include "platform/x_test_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/e2e_support.h"

extern char** environ;

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

std::string DisplayName(int n) {
  std::string name = ":";
  name += std::to_string(n);
  return name;
}

// A number counts as taken when its socket or its lock file exists; for 5 that is
// /tmp/.X11-unix/X5 or /tmp/.X5-lock.
bool DisplayTaken(int n) {
  return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
         fs::exists("/tmp/.X" + std::to_string(n) + "-lock");
}

// WNOHANG makes this a poll that never blocks; a true result has also reaped the child, so it must
// not be waited for again.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

pid_t SpawnXvfb(const std::string& name) {
  std::vector<std::string> args = {"Xvfb", name,      "-noreset", "-nolisten",
                                   "tcp",  "-screen", "0",        "320x240x24"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp looks Xvfb up on PATH; any spawn error becomes -1.
  if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool Accepts(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace

TestXServer::TestXServer() {
  // Start past the numbers that xvfb-run and desktops use, at a place that differs between
  // processes, and move on when another server has the number or wins the race for it.
  const int first = 100 + static_cast<int>(getpid() % 500);
  // Tries at most 40 numbers; pid 1234 gives first = 100 + 234 = 334, so 334 to 373 are tried.
  for (int n = first; n < first + 40; ++n) {
    if (DisplayTaken(n)) continue;
    const std::string name = DisplayName(n);
    const pid_t pid = SpawnXvfb(name);
    // When Xvfb cannot be spawned, other numbers would fail the same way, so pid_ stays -1 and
    // running() is false.
    if (pid < 0) return;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    bool gone = false;
    const bool listening = e2e::WaitFor(
        [&] {
          // gone stays true once Exited has reaped the child, so the child is not polled again and
          // the kill below is skipped.
          gone = gone || Exited(pid);
          return gone || fs::exists(socket);
        },
        std::chrono::seconds(10));
    // A socket file alone is not enough; the server must also accept an XOpenDisplay.
    if (listening && !gone &&
        e2e::WaitFor([&] { return Accepts(name); }, std::chrono::seconds(5))) {
      pid_ = pid;
      name_ = name;
      return;
    }
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

TestXServer::~TestXServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A successful Exited has reaped the child, so only the SIGKILL path needs its own waitpid.
  if (!e2e::WaitFor([&] { return Exited(pid_); }, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string UnusedDisplayName() {
  // Has no upper bound; it returns the first free number from 900 up.
  for (int n = 900;; ++n) {
    if (!DisplayTaken(n)) return DisplayName(n);
  }
}

pid_t ClipboardOwnerPid(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return -1;
  pid_t pid = -1;
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (owner != None &&
      XGetWindowProperty(display, owner, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands back 32-bit format items as longs, hence the long read; only one item was
    // requested.
    if (items == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
    XFree(data);
  }
  XCloseDisplay(display);
  return pid;
}

TestXServer* XServerTest::server_ = nullptr;

void XServerTest::SetUpTestSuite() {
  server_ = new TestXServer();
}

void XServerTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

void XServerTest::SetUp() {
  ASSERT_TRUE(server_->running()) << "Xvfb did not start";
}

const std::string& XServerTest::display_name() {
  return server_->name();
}

e2e::RunOutput XServerTest::Client(const std::vector<std::string>& argv,
                                   std::vector<std::pair<std::string, std::string>> env) {
  env.emplace_back("DISPLAY", server_->name());
  return e2e::RunProgram(argv, {.env = std::move(env), .time_limit = std::chrono::seconds(20)});
}

e2e::RunOutput XServerTest::Built(const std::string& program, std::vector<std::string> args,
                                  std::vector<std::pair<std::string, std::string>> env) {
  args.insert(args.begin(), e2e::BinPath(program));
  return Client(args, std::move(env));
}

std::string XServerTest::ReadByXclip() {
  return Client({"xclip", "-o", "-selection", "clipboard"}).out;
}

std::string XServerTest::ReadByXsel() {
  return Client({"xsel", "-b", "-o"}).out;
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t paren = line.rfind(')');
  // The process name inside the parentheses may hold ')' or spaces, so the state letter is read
  // two places after the last ')'; a missing stat file counts as gone.
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

}  // namespace platform::testing

/*
 * Runs outside programs with posix_spawnp and collects how they ended. StartProcess builds the
 * spawn setup (signal defaults, an optional process group, stdout to a pipe or a file, a stderr
 * file, a working folder and the merged environment) and returns the pid and the pipe's read end.
 * RealProcessRunner::Run polls that pipe and, under a time limit, a process descriptor or a 50 ms
 * tick. When the limit passes, it kills the group and then reaps the program through ReapProcess.
 * DescribeResult turns any result into a short text.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The caller's environment with the request's variables put over it.
std::vector<std::string> BuildEnvironment(const ProcessRequest& request) {
  // The caller's entries keep their order unless the request names them, and the request's entries
  // follow; for example, PATH=/bin and HOME=/h with a request for HOME=/x gives PATH=/bin,
  // HOME=/x.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [key, value] : request.env) overridden = overridden || key == name;
    if (!overridden) env.push_back(entry);
  }
  for (const auto& [key, value] : request.env) env.push_back(key + "=" + value);
  return env;
}

// The pointers point into `texts`, which must outlive them and stay unresized; the final null ends
// the array as exec-style calls need.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

ProcessResult FromWaitStatus(int status) {
  ProcessResult result;
  if (WIFEXITED(status)) {
    result.outcome = ProcessResult::Outcome::kExited;
    result.status = WEXITSTATUS(status);
  } else {
    result.outcome = ProcessResult::Outcome::kSignalled;
    // A status that is neither an exit nor a signal is still reported as kSignalled, with status
    // 0.
    result.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

int WaitForExit(pid_t pid, int* status) {
  // Only EINTR is retried; on any other failure errno stays set for ReapProcess to report.
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

// Owns the spawn attributes and file actions so that every path releases them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

ProcessResult NotStartedResult(int error) {
  ProcessResult result;
  result.outcome = ProcessResult::Outcome::kNotStarted;
  result.error = error;
  return result;
}

StartedProcess StartProcess(const ProcessRequest& request) {
  StartedProcess started;
  if (request.argv.empty()) {
    started.error = EINVAL;
    return started;
  }

  SpawnSetup setup;
  // The program gets default signal handling and an empty mask whatever the caller has set.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigset_t empty;
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  if (request.time_limit) {
    // Its own process group, so that a program that runs others (a script) is stopped whole.
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child's group id its own pid, which StopProcess relies on when it signals
    // -pid.
    posix_spawnattr_setpgroup(&setup.attr_, 0);
  }
  posix_spawnattr_setflags(&setup.attr_, flags);

  int pipe_fds[2] = {-1, -1};
  if (request.capture_stdout) {
    // O_CLOEXEC keeps both ends out of the child except through the dup2, whose copy on fd 1 does
    // not carry the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      started.error = errno;
      return started;
    }
    posix_spawn_file_actions_adddup2(&setup.actions_, pipe_fds[1], STDOUT_FILENO);
  } else if (!request.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, request.stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (!request.stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, request.stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (!request.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions_, request.working_folder.c_str());
  }

  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = BuildEnvironment(request);
  std::vector<char*> argv = PointersTo(args);
  std::vector<char*> envp = PointersTo(env);

  pid_t pid = -1;
  const int spawn_error =
      posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attr_, argv.data(), envp.data());
  // The parent closes the write end at once, so that its read end sees end of file once the
  // child's copies are closed.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (spawn_error != 0) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    started.error = spawn_error;
    return started;
  }
  started.pid = pid;
  started.output_fd = pipe_fds[0];
  return started;
}

int OpenProcessDescriptor(pid_t pid) {
  // Gives -1 where pidfd_open fails, and Run then looks for the exit every 50 ms instead.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool HasEnded(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable, so ReapProcess can still collect its status; while it runs,
  // si_pid stays 0 from the zeroed info.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // A program that can no longer be waited for (reaped elsewhere) is over; ReapProcess says so.
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

void StopProcess(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

ProcessResult ReapProcess(pid_t pid, bool timed_out) {
  int status = 0;
  if (WaitForExit(pid, &status) != 0) {
    return NotStartedResult(errno);
  }
  ProcessResult result = FromWaitStatus(status);
  // The outcome becomes kTimedOut whatever the wait status was.
  if (timed_out) result.outcome = ProcessResult::Outcome::kTimedOut;
  return result;
}

ProcessResult RealProcessRunner::Run(const ProcessRequest& request) {
  const StartedProcess started = StartProcess(request);
  if (!started.Started()) {
    return NotStartedResult(started.error);
  }
  const pid_t pid = started.pid;

  const auto deadline =
      request.time_limit ? Clock::now() + *request.time_limit : Clock::time_point();
  int pid_fd = -1;
  if (request.time_limit) pid_fd = OpenProcessDescriptor(pid);

  std::string output;
  bool timed_out = false;
  int read_fd = started.output_fd;
  bool exited = false;
  // Read the output to its end and watch the time limit; either may come first.
  while (read_fd >= 0 || (request.time_limit && !exited)) {
    pollfd fds[2];
    nfds_t count = 0;
    if (read_fd >= 0) fds[count++] = {read_fd, POLLIN, 0};
    if (pid_fd >= 0 && !exited) fds[count++] = {pid_fd, POLLIN, 0};
    int timeout_ms = -1;
    if (request.time_limit) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Once the deadline has passed, the loop stops with timed_out set, before another poll.
      if (left <= 0) {
        timed_out = true;
        break;
      }
      // Without a process descriptor the exit is looked for every 50 ms.
      timeout_ms =
          pid_fd >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long>(left, 50));
    }
    // With neither a pipe nor a descriptor left to poll, the loop sleeps up to 50 ms and then asks
    // HasEnded.
    if (count == 0) {
      if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
    } else if (poll(fds, count, timeout_ms) < 0 && errno != EINTR) {
      break;
    }
    // fds[0] is the pipe whenever read_fd is open, because it is always added first.
    if (read_fd >= 0 && count > 0 && fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t n = read(read_fd, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(read_fd);
        read_fd = -1;
      }
    }
    // Reading goes on after the exit until end of file, because the loop condition still holds
    // while read_fd is open.
    if (request.time_limit && !exited) exited = HasEnded(pid);
  }
  if (timed_out) StopProcess(pid);
  if (read_fd >= 0) close(read_fd);
  if (pid_fd >= 0) close(pid_fd);

  ProcessResult result = ReapProcess(pid, timed_out);
  // The output is dropped when the wait itself failed.
  if (result.Started()) result.output = std::move(output);
  return result;
}

std::string DescribeResult(const ProcessResult& result) {
  switch (result.outcome) {
    case ProcessResult::Outcome::kExited:
      return "exit status " + std::to_string(result.status);
    case ProcessResult::Outcome::kSignalled:
      return "signal " + std::to_string(result.status);
    case ProcessResult::Outcome::kTimedOut:
      return "time limit";
    case ProcessResult::Outcome::kNotStarted:
      break;
  }
  // kNotStarted carries an errno value, so for example ENOENT gives "not started: " followed by
  // its system message.
  return std::string("not started: ") + std::strerror(result.error);
}

}  // namespace platform

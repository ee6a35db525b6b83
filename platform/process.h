#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Exit status that a failed run reports to its caller (what -1 becomes on Linux).
inline constexpr int kExitFailure255 = 255;

// One program to start. No shell ever sees these texts: `argv` goes to the program as it is, and
// argv[0] is looked up on PATH when it holds no '/'.
struct ProcessRequest {
  std::vector<std::string> argv;
  // Folder the program starts in; empty means the caller's current folder.
  std::string working_folder;
  // File that receives the program's standard output (created or emptied); empty means the
  // caller's standard output. A relative name is taken from the caller's current folder.
  std::string stdout_file;
  // Collect the program's standard output into ProcessResult::output instead.
  bool capture_stdout = false;
  // File that receives the program's standard error, as stdout_file.
  std::string stderr_file;
  // Variables set for the program on top of the caller's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The program is killed (SIGKILL) when it has not ended by then.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ProcessResult {
  enum class Outcome {
    kExited,      // ended by itself; `status` holds its exit status
    kSignalled,   // ended by a signal; `status` holds the signal number
    kNotStarted,  // could not be started; `error` holds the errno
    kTimedOut,    // killed after its time limit
  };
  Outcome outcome = Outcome::kNotStarted;
  int status = 0;
  int error = 0;
  std::string output;  // standard output, when captured

  bool Succeeded() const { return outcome == Outcome::kExited && status == 0; }
  bool Started() const { return outcome != Outcome::kNotStarted; }
};

// Starts a program and waits for it to end.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessResult Run(const ProcessRequest& request) = 0;
};

// posix_spawnp and waitpid.
class RealProcessRunner : public ProcessRunner {
 public:
  ProcessResult Run(const ProcessRequest& request) override;
};

// A program started by StartProcess, which the caller waits for in its own way.
struct StartedProcess {
  pid_t pid = -1;
  // The read end of the program's standard output when it is captured, otherwise -1. The caller
  // closes it.
  int output_fd = -1;
  // The errno when the program could not be started.
  int error = 0;

  bool Started() const { return pid > 0; }
};

// Starts the program of `request` as RealProcessRunner does and returns at once; its time limit
// is left to the caller, but a request with a time limit gives the program a process group of
// its own for StopProcess. The caller must reap the program with ReapProcess.
StartedProcess StartProcess(const ProcessRequest& request);
// A descriptor that becomes readable when the program has ended (pidfd), or -1 when the system
// gives none. The caller closes it.
int OpenProcessDescriptor(pid_t pid);
// Whether the program has ended, without reaping it (also when it can no longer be waited for).
bool HasEnded(pid_t pid);
// Kills the program and the processes of its group (SIGKILL).
void StopProcess(pid_t pid);
// The result of a program that could not be started, for that errno.
ProcessResult NotStartedResult(int error);
// Waits for the program to end, reaps it and gives its result; kTimedOut when `timed_out`.
ProcessResult ReapProcess(pid_t pid, bool timed_out);

// Describes a result for messages: "exit status 3", "signal 9", "time limit", "not started: ...".
std::string DescribeResult(const ProcessResult& result);

}  // namespace platform

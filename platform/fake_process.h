#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/process.h"

namespace platform {

// Records every request and answers with the queued results (or a plain success when none is
// queued). `on_run` may act as the program would, for instance by writing its output file.
class FakeProcessRunner : public ProcessRunner {
 public:
  ProcessResult Run(const ProcessRequest& request) override {
    requests.push_back(request);
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::kExited;
    if (!results.empty()) {
      result = results.front();
      results.pop_front();
    }
    if (on_run) on_run(request, result);
    return result;
  }

  static ProcessResult Exited(int status) {
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::kExited;
    r.status = status;
    return r;
  }
  static ProcessResult Signalled(int signal) {
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::kSignalled;
    r.status = signal;
    return r;
  }
  static ProcessResult NotStarted(int error) { return NotStartedResult(error); }

  std::vector<ProcessRequest> requests;
  std::deque<ProcessResult> results;
  std::function<void(const ProcessRequest&, ProcessResult&)> on_run;
};

}  // namespace platform

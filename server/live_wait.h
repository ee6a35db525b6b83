#pragma once

#include <chrono>

#include "platform/process.h"

namespace veltrani {

// The waits of a job's finishing, made so that the window stays alive: each runs a local event
// loop that leaves out user input, so the window goes on painting and answering the desktop's
// pings while clicks and keys wait until the job is finished. Without a QCoreApplication they
// block the thread as plain waits do.

// Waits `length` in such a loop.
void LiveSleep(std::chrono::milliseconds length);

// Runs a program and waits for its end in such a loop, woken by the end itself (a process
// descriptor, or a look every 20 ms where the system has none) and by the time limit, after which
// the program and its process group are killed as RealProcessRunner does.
class LiveProcessRunner : public platform::ProcessRunner {
 public:
  platform::ProcessResult Run(const platform::ProcessRequest& request) override;
};

}  // namespace veltrani

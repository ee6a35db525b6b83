#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/process.h"

namespace ccprio {

inline constexpr int kExitOk = 0;
inline constexpr int kExitClipboardFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCannotStart = 127;

// Runs a command (argument vector, no shell), waits for it and puts its whole standard output on
// the clipboard unchanged, whatever status the command ends with.
class CommandToClipboard {
 public:
  CommandToClipboard(std::string program, platform::ProcessRunner& runner,
                     platform::Clipboard& clipboard, std::ostream& err);

  // `command` is the command and its arguments; returns the exit status.
  int Run(const std::vector<std::string>& command);

 private:
  std::string program_;
  platform::ProcessRunner& runner_;
  platform::Clipboard& clipboard_;
  std::ostream& err_;
};

}  // namespace ccprio

#include "tools/ccprio.h"

#include <cstring>
#include <utility>

#include "platform/clipboard_messages.h"

namespace ccprio {

CommandToClipboard::CommandToClipboard(std::string program, platform::ProcessRunner& runner,
                                       platform::Clipboard& clipboard, std::ostream& err)
    : program_(std::move(program)), runner_(runner), clipboard_(clipboard), err_(err) {}

int CommandToClipboard::Run(const std::vector<std::string>& command) {
  if (command.empty()) {
    err_ << "Usage : " << program_ << " COMMAND [ARG...]\n";
    return kExitUsage;
  }
  const platform::ProcessResult result = runner_.Run({.argv = command, .capture_stdout = true});
  if (!result.Started()) {
    // The clipboard keeps what it had: there is no output to put there.
    err_ << program_ << ": cannot start " << command[0] << ": " << std::strerror(result.error)
         << "\n";
    return kExitCannotStart;
  }
  // A command that failed part-way has still printed its answer for the rest.
  const platform::ClipboardResult set = clipboard_.SetText(result.output);
  if (set != platform::ClipboardResult::kOk) {
    err_ << platform::ClipboardSetFailureMessage(set);
    return kExitClipboardFailed;
  }
  return kExitOk;
}

}  // namespace ccprio

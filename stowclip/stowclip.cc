#include "stowclip/stowclip.h"

#include "platform/clipboard_messages.h"

namespace stowclip {

std::string CommandLineTail(const std::vector<std::string>& args) {
  std::string tail;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  return tail;
}

ClipPutter::ClipPutter(platform::Clipboard& clipboard, std::ostream& err)
    : clipboard_(clipboard), err_(err) {}

int ClipPutter::Run(const std::vector<std::string>& args) {
  const platform::ClipboardResult result = clipboard_.SetText(CommandLineTail(args));
  if (result == platform::ClipboardResult::kOk) return kExitOk;
  // A caller has to be able to tell that the clipboard kept its old content.
  err_ << platform::ClipboardSetFailureMessage(result);
  return kExitFailure;
}

}  // namespace stowclip

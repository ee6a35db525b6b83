#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace stowclip {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// The text for the arguments after the program name: joined by single blanks, each unchanged;
// empty when there are none.
std::string CommandLineTail(const std::vector<std::string>& args);

// Puts the command-line text on the clipboard as plain text.
class ClipPutter {
 public:
  ClipPutter(platform::Clipboard& clipboard, std::ostream& err);

  // `args` are the arguments after the program name; returns the exit status.
  int Run(const std::vector<std::string>& args);

 private:
  platform::Clipboard& clipboard_;
  std::ostream& err_;
};

}  // namespace stowclip

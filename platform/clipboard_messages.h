#pragma once

#include "platform/clipboard.h"

namespace platform {

// What the programs that put text on the clipboard print when it refuses, one line each.
inline const char* ClipboardSetFailureMessage(ClipboardResult result) {
  return result == ClipboardResult::kCannotOpen ? "Cannot open the Clipboard.\n"
                                                : "Cannot set the Clipboard.\n";
}

}  // namespace platform

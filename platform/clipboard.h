#pragma once

#include <string>

namespace platform {

enum class ClipboardResult {
  kOk,
  kCannotOpen,  // no display could be opened, or ownership could not be taken
  kCannotSet,   // the text could not be handed over
  kNoText,      // the clipboard holds no plain text (nobody owns it, or the owner gave none)
};

// The desktop clipboard, holding plain text.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts `text` on the clipboard. On kOk the text is there for any reader from the moment this
  // returns, and stays there after this process ends, until another program takes the clipboard.
  virtual ClipboardResult SetText(const std::string& text) = 0;
  // Reads the clipboard's plain text into `text`, unchanged.
  virtual ClipboardResult GetText(std::string* text) = 0;
};

}  // namespace platform

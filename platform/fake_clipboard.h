#pragma once

#include <optional>

#include "platform/clipboard.h"

namespace platform {

// An in-memory clipboard for unit tests; the results to give may be set.
class FakeClipboard : public Clipboard {
 public:
  ClipboardResult SetText(const std::string& text) override {
    ++set_calls;
    if (set_result == ClipboardResult::kOk) content = text;
    return set_result;
  }
  ClipboardResult GetText(std::string* text) override {
    ++get_calls;
    if (get_result != ClipboardResult::kOk) return get_result;
    if (!content) return ClipboardResult::kNoText;
    *text = *content;
    return ClipboardResult::kOk;
  }

  std::optional<std::string> content;
  ClipboardResult set_result = ClipboardResult::kOk;
  ClipboardResult get_result = ClipboardResult::kOk;
  int set_calls = 0;
  int get_calls = 0;
};

}  // namespace platform

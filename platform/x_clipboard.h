#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/clipboard.h"

namespace platform {

// Environment variable that sets the INCR chunk size in bytes (tests use small chunks).
inline constexpr char kIncrChunkVariable[] = "CLIPBOARD_INCR_CHUNK";
inline constexpr std::size_t kDefaultIncrChunk = 256 * 1024;

struct XClipboardOptions {
  // Display to use; empty means the one named by DISPLAY.
  std::string display_name;
  // How long a reader waits for each answer of the owner (the conversion, each INCR chunk).
  std::chrono::milliseconds answer_limit{5000};
  // An INCR transfer whose reader has not asked for the next chunk within this time is dropped.
  std::chrono::milliseconds stall_limit{5000};
  // Texts above this size go by INCR in chunks of this size. 0 means the value of
  // kIncrChunkVariable when it holds a positive number, otherwise kDefaultIncrChunk.
  std::size_t incr_chunk = 0;
};

// The CLIPBOARD selection of an X display.
//
// SetText takes ownership with a window of its own, confirms it, and leaves a background child
// (its own session, standard streams on /dev/null) that answers readers until another program
// takes the clipboard or the display goes away. So the text outlives the calling process, and a
// reader that asks right after SetText has returned gets the new text. The child is the caller's
// own: a caller that lives on keeps it as a zombie once it ends, unless it reaps it.
//
// GetText keeps its display connection open between calls.
class XClipboard : public Clipboard {
 public:
  explicit XClipboard(XClipboardOptions options = {});
  ~XClipboard() override;
  XClipboard(const XClipboard&) = delete;
  XClipboard& operator=(const XClipboard&) = delete;

  ClipboardResult SetText(const std::string& text) override;
  ClipboardResult GetText(std::string* text) override;

  // The background child that serves the text of the last successful SetText, or -1. The child
  // also puts its pid on its window's _NET_WM_PID property as soon as it runs.
  pid_t server_pid() const { return server_pid_; }

 private:
  struct Reader;

  std::size_t ChunkSize() const;

  XClipboardOptions options_;
  std::unique_ptr<Reader> reader_;
  pid_t server_pid_ = -1;
};

}  // namespace platform

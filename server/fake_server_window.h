#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/server_window.h"

namespace veltrani {

// Records what the listener and the spool show. Its boxes return at once.
class FakeServerWindow : public ServerWindow {
 public:
  struct Box {
    std::string text;
    std::string caption;
    BoxIcon icon;
    bool operator==(const Box&) const = default;
  };

  std::string OutputFolder() const override { return folder; }
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  void SetLogText(const std::string& text) override {
    log = text;
    ++log_sets;
  }
  bool MultiJobChecked() const override { return multi_job; }
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) override {
    boxes.push_back({text, caption, icon});
    if (on_box) on_box();
  }

  std::string Status() const { return statuses.empty() ? "" : statuses.back(); }

  std::string folder;
  bool multi_job = false;
  std::vector<std::string> statuses;
  std::string log;
  int log_sets = 0;
  std::vector<Box> boxes;
  // Runs while a box is "open", as the user's pause would let events in.
  std::function<void()> on_box;
};

}  // namespace veltrani

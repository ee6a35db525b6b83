#pragma once

#include <string>

namespace veltrani {

// The icon of a message box. Every box has the OK button alone.
enum class BoxIcon { kNone, kWarning, kStop };

// What the listener and the spool need of the server window. The real window is CveltraniDlg;
// unit tests use a fake, so that sockets and job files can be tested without a display.
class ServerWindow {
 public:
  virtual ~ServerWindow() = default;

  // The folder in which job files are made, as the user chose it (bytes in the locale).
  virtual std::string OutputFolder() const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // The whole log text, lines ending in CR LF.
  virtual void SetLogText(const std::string& text) = 0;
  virtual bool MultiJobChecked() const = 0;
  // Shows a box owned by the window and returns when the user has closed it. Socket events go on
  // being handled meanwhile, so callers must not rely on any state across this call.
  virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                              BoxIcon icon) = 0;
};

}  // namespace veltrani

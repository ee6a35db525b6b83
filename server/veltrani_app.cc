/*
 * Builds the application, takes the port from VELTRANI_PORT and the idle limit from the settings,
 * then runs the server window modally until it closes.
 */
#include "server/veltrani_app.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "server/live_wait.h"
#include "server/server_settings.h"
#include "server/veltrani_dlg.h"

namespace veltrani {

std::optional<std::uint16_t> ParsePort(const std::string& text) {
  // At most five digits keep the sum well within unsigned before the range check: "99999" gives
  // 99999 and is refused, while "09100" gives 9100 and is accepted.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

int CveltraniApp::InitInstance(int& argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName("quenmoor");

  ServerOptions options;
  if (const char* port = std::getenv("VELTRANI_PORT"); port != nullptr && *port != '\0') {
    if (const auto parsed = ParsePort(port)) {
      options.listener.port = *parsed;
    } else {
      std::cerr << "veltrani: VELTRANI_PORT is not a port number from 1 to 65535; using "
                << kDefaultPort << "\n";
    }
  }
  options.listener.idle_limit = ReadIdleLimit(std::cerr);
  // The conversion waits in a way that keeps the window alive.
  LiveProcessRunner runner;
  CveltraniDlg window(runner, options);
  // Returns only once the window has closed; its result is ignored, so the exit status is always
  // 0.
  window.exec();
  return 0;
}

}  // namespace veltrani

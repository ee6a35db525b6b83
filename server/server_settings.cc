/*
 * Opens the program's settings store and reads the server's idle limit from it. ReadIdleLimit
 * fetches the stored value, trims it and passes its text to ParseIdleSeconds; when that text is
 * refused, it reports the fault on `err` and uses the default.
 */
#include "server/server_settings.h"

#include <QCoreApplication>
#include <QSettings>

#include "server/job_listener.h"

namespace veltrani {

std::unique_ptr<QSettings> OpenSettingsStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "quenmoor",
                                     QCoreApplication::applicationName());
}

std::optional<int> ParseIdleSeconds(const std::string& text) {
  // At most seven digits reach 9999999, so the sum cannot overflow an int before the range check;
  // a sign such as "+5" or "-1" fails as a non-digit.
  if (text.empty() || text.size() > 7) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxIdleSeconds) return std::nullopt;
  return value;
}

std::chrono::seconds ReadIdleLimit(std::ostream& err) {
  const QVariant value = OpenSettingsStore()->value("Server/idleSeconds");
  if (!value.isValid()) return std::chrono::seconds(kDefaultIdleSeconds);
  const std::string text = value.toString().trimmed().toStdString();
  if (const auto seconds = ParseIdleSeconds(text)) return std::chrono::seconds(*seconds);
  err << QCoreApplication::applicationName().toStdString() << ": [Server] idleSeconds=" << text
      << " is not a number of seconds from 0 to " << kMaxIdleSeconds << "; using "
      << kDefaultIdleSeconds << "\n";
  return std::chrono::seconds(kDefaultIdleSeconds);
}

}  // namespace veltrani

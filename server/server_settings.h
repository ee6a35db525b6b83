#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

class QSettings;

namespace veltrani {

// The program's settings file: organisation "quenmoor" and the program's name
// ($XDG_CONFIG_HOME/quenmoor/<program>.conf).
std::unique_ptr<QSettings> OpenSettingsStore();

// The idle limit from its stored text: a decimal number of seconds from 0 (no limit) to
// kMaxIdleSeconds, with nothing else around it.
std::optional<int> ParseIdleSeconds(const std::string& text);
inline constexpr int kMaxIdleSeconds = 2000000;  // about 23 days, within a timer's range

// The server's own setting beside the output folder: group "Server", key "idleSeconds" of the
// program's settings file. Read at start, never written: the default (270 s) when the key is
// missing, and also, with a message on `err`, when its text is not a valid limit.
std::chrono::seconds ReadIdleLimit(std::ostream& err);

}  // namespace veltrani

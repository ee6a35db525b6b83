#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrani {

// The port from the text of VELTRANI_PORT: a decimal number from 1 to 65535, nothing else.
std::optional<std::uint16_t> ParsePort(const std::string& text);

// Starts the program: names the settings store and runs the server window until it is closed.
class CveltraniApp {
 public:
  // Command-line arguments are left to the toolkit (-display and the like) and otherwise
  // ignored. VELTRANI_PORT, when set, replaces the port 9100. Returns the exit status.
  int InitInstance(int& argc, char** argv);
};

}  // namespace veltrani

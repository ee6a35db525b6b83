// ccprio: runs the command given by its arguments (no shell), waits for it, and leaves the
// command's standard output on the clipboard as plain text, also when the command failed.
// Status 0 when the output is on the clipboard, 127 when the command cannot be started.
#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/x_clipboard.h"
#include "tools/ccprio.h"

int main(int argc, char** argv) {
  platform::RealProcessRunner runner;
  platform::XClipboard clipboard;
  ccprio::CommandToClipboard ccprio(argc > 0 ? argv[0] : "ccprio", runner, clipboard, std::cerr);
  return ccprio.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

// stowclip: puts its arguments, joined by single blanks, on the clipboard as plain text and ends
// at once; the text stays there until another program takes the clipboard. Prints a message on
// stderr and ends with status 1 when the clipboard refuses.
#include <iostream>
#include <string>
#include <vector>

#include "platform/x_clipboard.h"
#include "stowclip/stowclip.h"

int main(int argc, char** argv) {
  platform::XClipboard clipboard;
  stowclip::ClipPutter putter(clipboard, std::cerr);
  return putter.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

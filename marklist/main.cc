// marklist: lists the PDF files of the output file's folder, or of the current folder when the
// output name is relative, and writes for every page of them a line "title<TAB>page<TAB>path",
// the title being that of the bookmark that points to the page.
#include <iostream>
#include <string>
#include <vector>

#include "marklist/lister.h"
#include "platform/process.h"
#include "platform/x_clipboard.h"

int main(int argc, char** argv) {
  platform::RealProcessRunner runner;
  platform::XClipboard clipboard;
  marklist::Lister lister(argc > 0 ? argv[0] : "marklist", runner, clipboard, std::cerr,
                          marklist::SettingsForLocale());
  return lister.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

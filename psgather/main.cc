// psgather: lists the PostScript files below a folder (the current one, or -s FOLDER), joins them
// in listed order into one work file and converts that into the named PDF with ps2pdf.
#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "psgather/psgather.h"

int main(int argc, char** argv) {
  platform::RealProcessRunner runner;
  psgather::Collector collector(argc > 0 ? argv[0] : "psgather", runner, std::cerr);
  return collector.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

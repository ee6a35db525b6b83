#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace psgather {

inline constexpr char kListingFile[] = "__work.txt";
inline constexpr char kWorkFile[] = "__work.ps";

struct Arguments {
  bool show_usage = false;
  std::string output_name;
  std::string search_folder = ".";
};

// `args` are the arguments after the program name. The last one is always the output name; the
// first "-s" before it names the search folder (which may be the last argument itself).
Arguments ParseArguments(const std::vector<std::string>& args);

// The output name for the last argument: kept when its first ".pdf" or first ".PDF" ends it,
// otherwise ".pdf" is appended.
std::string OutputNameFor(const std::string& last_argument);

// Lists the PostScript files below a folder with w_find, joins them byte for byte into the work
// file and converts that with ps2pdf into a fresh file beside the output, which replaces the output
// only when the conversion succeeded. Messages go to `err`; standard output is left to the tools.
class Collector {
 public:
  Collector(std::string program, platform::ProcessRunner& runner, std::ostream& err);

  // The whole run; returns the exit status.
  int Run(const std::vector<std::string>& args);

  // Where the names of the converter's temporary files come from (random ones by default); each
  // name must be a plain file name made of letters, digits, '.', '_' and '-' that is not "-".
  void SetTemporaryNames(std::function<std::string()> names) {
    temporary_names_ = std::move(names);
  }

  // Appends the file at `path` to the open work file. 0 when copied, -1 when it cannot be read
  // (reported) or the work file cannot be written (remembered for Run).
  int CopyListedFile(const std::string& path);
  void ReportMissing(const std::string& file_name);

 private:
  void ReportUnwritable(const std::string& file_name);
  int JoinListedFiles();
  int Convert(const std::string& output_name);
  void RemoveWorkFiles();

  std::string program_;
  platform::ProcessRunner& runner_;
  std::ostream& err_;
  int work_fd_ = -1;
  bool write_failed_ = false;
  std::function<std::string()> temporary_names_;
};

}  // namespace psgather

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marklist/report_reader.h"
#include "platform/clipboard.h"
#include "platform/process.h"

namespace marklist {

// What the listing runs: w_find in the working folder, its output left on the clipboard by ccprio.
inline const std::vector<std::string> kListingCommand = {"ccprio", "w_find",      ".",
                                                         "-name",  "*.[pdf|PDF]", "-print"};

struct ListerSettings {
  // Variables set for every pdftk run (LC_ALL=C.UTF-8 where the locale is not UTF-8, so that
  // pdftk can open names that are not ASCII).
  std::vector<std::pair<std::string, std::string>> pdftk_env;
  // A pdftk run that has not ended by then is stopped (it can hang on a cyclic outline).
  std::chrono::milliseconds pdftk_time_limit{std::chrono::seconds(120)};
};

// The option that has each file read in process (libqpdf) instead of by pdftk.
inline constexpr char kBuiltinOption[] = "--builtin";

// The settings for the current locale (from the environment).
ListerSettings SettingsForLocale();

// Copies `name` into `folder`, cut before its last '/', and returns that '/''s 0-based position;
// -1 when there is none (`folder` then holds the whole name).
std::ptrdiff_t SplitFolder(std::string_view name, std::string& folder);

// The paths of the listed text, one a line: a line ends at LF, and a CR ends its path there; a
// line end at the very end starts no further entry, an empty line gives an empty entry, and the
// first entry always exists. The text ends at its first NUL.
std::vector<std::string> SplitFileList(std::string_view text);

// The output name for the last argument: ".txt" is appended unless the name holds it somewhere.
std::string OutputNameFor(const std::string& last_argument);

// Whether opening `output_name` for writing would open the report file of the current folder: both
// names made absolute in the current folder, with "." and ".." segments and symbolic links
// (the output's own name included) resolved.
bool IsReportFile(const std::string& output_name);

// The name pdftk gets for a listed path: a relative one that does not start with "./" or "../"
// gets "./" in front, so that pdftk cannot read it as "-" (standard input), a handle
// ("A=file.pdf") or one of its keywords. The empty name stays empty.
std::string PdftkInputName(const std::string& path);

// Lists the PDF files of a folder through ccprio and the clipboard, has pdftk report on each and
// writes one line per page of all files: bookmark title, page number, path. Messages go to `err`.
class Lister {
 public:
  Lister(std::string program, platform::ProcessRunner& runner, platform::Clipboard& clipboard,
         std::ostream& err, ListerSettings settings = {});

  // The whole run; returns the exit status.
  int Run(const std::vector<std::string>& args);

  // Has pdftk write the report on the file at `path`, and adds the file's pages, with the titles
  // of the bookmarks that point to them, to the page table. Returns the number of pages added. A
  // pdftk run that did not end by itself with status 0 adds nothing.
  std::int64_t ReadPdfReport(const std::string& path);
  // The report's page count; 0 when it has none, -1 (reported) when it cannot be read.
  std::int64_t ReadPageCount(const std::string& report_name);
  // Puts the report's bookmarks into `outline`; returns how many, or -1 (reported) when the report
  // cannot be read.
  int ReadBookmarks(const std::string& report_name, FileOutline& outline);
  // Reads the file at `path` in process, with no pdftk and no report, and adds its pages to the
  // page table; a file that cannot be read is named on `err` and adds nothing. Returns the number
  // of pages added.
  std::int64_t ReadPdfBuiltin(const std::string& path);
  // Adds the file at `path` with what a reader found in it to the page table, whose lines go to
  // the output file at once; returns the number of pages added (none when the outline has no
  // pages).
  std::int64_t AddFile(const std::string& path, const FileOutline& outline);

  std::int64_t page_total() const { return page_total_; }

 private:
  bool ReadReport(const std::string& report_name, FileOutline& outline);

  std::string program_;
  platform::ProcessRunner& runner_;
  platform::Clipboard& clipboard_;
  std::ostream& err_;
  ListerSettings settings_;
  // The output file while a run writes it; a file's lines are written as soon as it is read, so
  // that memory holds the titles of one file, not of the folder.
  std::FILE* out_ = nullptr;
  bool written_ = true;
  std::int64_t page_total_ = 0;
};

}  // namespace marklist

#include "marklist/lister.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/find_text.h"
#include "marklist/pdf_outline_reader.h"

namespace marklist {
namespace {

// The listing command as the messages show it.
constexpr char kListingCommandLine[] = "ccprio w_find . -name \"*.[pdf|PDF]\" -print";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

namespace fs = std::filesystem;

// `path` with its links resolved as far as it exists, and its "." and ".." segments.
fs::path Canonical(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The file that opening `name` reaches: the folder resolved, then each link that the last part
// names followed (open() follows them too, even to a file that does not exist yet).
fs::path ResolvedPath(const std::string& name) {
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return fs::path(name).lexically_normal();
  for (int links = 0; links < 40; ++links) {
    const fs::path leaf = path.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") return Canonical(path);
    const fs::path folder = Canonical(path.parent_path());
    path = folder / leaf;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : folder / target;
  }
  return path;  // a loop of links: opening it fails anyway
}

}  // namespace

std::ptrdiff_t SplitFolder(std::string_view name, std::string& folder) {
  folder.assign(name);
  const std::size_t separator = name.rfind('/');
  if (separator == std::string_view::npos) return -1;
  folder.resize(separator);
  return static_cast<std::ptrdiff_t>(separator);
}

std::vector<std::string> SplitFileList(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> entries(1);
  bool ended = false;  // a CR has ended the current entry before its line end
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (i + 1 < text.size()) entries.emplace_back();
      ended = false;
    } else if (c == '\r') {
      ended = true;
    } else if (!ended) {
      entries.back().push_back(c);
    }
  }
  return entries;
}

ListerSettings SettingsForLocale() {
  const char* locale = std::setlocale(LC_CTYPE, "");
  const bool utf8 = locale != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, "C");
  ListerSettings settings;
  if (!utf8) settings.pdftk_env.emplace_back("LC_ALL", "C.UTF-8");
  return settings;
}

std::string OutputNameFor(const std::string& last_argument) {
  if (common::FindText(last_argument, ".txt") != 0) return last_argument;
  return last_argument + ".txt";
}

bool IsReportFile(const std::string& output_name) {
  return ResolvedPath(output_name) == ResolvedPath(kReportName);
}

std::string PdftkInputName(const std::string& path) {
  if (path.empty() || path.starts_with('/') || path.starts_with("./") || path.starts_with("../")) {
    return path;
  }
  return "./" + path;
}

Lister::Lister(std::string program, platform::ProcessRunner& runner, platform::Clipboard& clipboard,
               std::ostream& err, ListerSettings settings)
    : program_(std::move(program)),
      runner_(runner),
      clipboard_(clipboard),
      err_(err),
      settings_(std::move(settings)) {}

int Lister::Run(const std::vector<std::string>& args) {
  // The output name is the last argument; of those before it, only the option counts. The option
  // alone is no output name.
  if (args.empty() || (args.size() == 1 && args[0] == "-h") || args.back() == kBuiltinOption) {
    err_ << "Usage : " << program_ << " [-h] [" << kBuiltinOption << "] OutputFileName(.txt)\n";
    return 0;
  }
  const bool builtin = std::find(args.begin(), args.end() - 1, kBuiltinOption) != args.end() - 1;
  const std::string output_name = OutputNameFor(args.back());

  // Only an absolute name moves the working folder, and with it the listing and the report.
  std::string folder;
  if (SplitFolder(output_name, folder) >= 1 && output_name[0] == '/' &&
      chdir(folder.c_str()) != 0) {
    // The listing then runs where we are, and opening the output file under its full name tells
    // the user.
  }

  // The run's clean-up removes the report file, and pdftk writes over it for every file.
  if (!builtin && IsReportFile(output_name)) {
    err_ << program_ << ": the output file " << output_name << " is the report file\n";
    return platform::kExitFailure255;
  }

  // The clipboard holds anything when the listing did not run to its end, so it is not read then.
  const platform::ProcessResult listed = runner_.Run({.argv = kListingCommand});
  if (!listed.Succeeded()) {
    err_ << "Can't run the " << kListingCommandLine << "\n";
    return platform::kExitFailure255;
  }

  std::string listing;
  switch (clipboard_.GetText(&listing)) {
    case platform::ClipboardResult::kOk:
      break;
    case platform::ClipboardResult::kCannotOpen:
      err_ << "Cannot open the Clipboard.\n";
      return 1;
    default:
      err_ << "Cannot get the Clipboard.\n";
      return 1;
  }
  const std::vector<std::string> paths = SplitFileList(listing);

  FilePtr out(std::fopen(output_name.c_str(), "wbe"));
  if (!out) {
    err_ << "Can't open the " << output_name << "\n";
    return platform::kExitFailure255;
  }

  out_ = out.get();
  written_ = true;
  page_total_ = 0;
  for (const std::string& path : paths) {
    page_total_ += builtin ? ReadPdfBuiltin(path) : ReadPdfReport(path);
    if (!written_) break;  // a full disk: the rest would be lost as well
  }
  out_ = nullptr;

  const bool closed = std::fclose(out.release()) == 0;
  if (!builtin) unlink(kReportName);
  if (!written_ || !closed) {
    err_ << "Can't write the " << output_name << "\n";
    return 1;
  }
  return 0;
}

std::int64_t Lister::ReadPdfReport(const std::string& path) {
  const std::string command = "pdftk \"" + path + "\" dump_data output " + kReportName;
  err_ << command << "\n";
  err_.flush();

  // A report left by the previous file must not pass for this one's.
  if (unlink(kReportName) != 0 && errno != ENOENT) {
    err_ << "Can't remove the " << kReportName << "\n";
    return 0;
  }
  const platform::ProcessResult result =
      runner_.Run({.argv = {"pdftk", PdftkInputName(path), "dump_data", "output", kReportName},
                   .env = settings_.pdftk_env,
                   .time_limit = settings_.pdftk_time_limit});
  if (!result.Started()) {
    err_ << "Can't run the " << command << "\n";
  } else if (!result.Succeeded()) {
    // Whatever a failed or stopped run wrote is no whole report; the file is read as one
    // without a report.
    unlink(kReportName);
    if (result.outcome == platform::ProcessResult::Outcome::kTimedOut) {
      err_ << "Stopped the " << command << " after "
           << std::chrono::duration_cast<std::chrono::seconds>(settings_.pdftk_time_limit).count()
           << " seconds\n";
    } else if (result.outcome == platform::ProcessResult::Outcome::kSignalled) {
      err_ << "The " << command << " ended by signal " << result.status << "\n";
    }
  }

  FileOutline outline;
  outline.pages = ReadPageCount(kReportName);
  ReadBookmarks(kReportName, outline);
  return AddFile(path, outline);
}

std::int64_t Lister::ReadPdfBuiltin(const std::string& path) {
  FileOutline outline;
  std::string error;
  if (!ReadPdfOutline(path, outline, error)) {
    err_ << "Can't read the " << path << ": " << error << "\n";
    return 0;
  }
  return AddFile(path, outline);
}

std::int64_t Lister::AddFile(const std::string& path, const FileOutline& outline) {
  if (outline.pages < 1) return 0;
  if (out_ != nullptr && written_) written_ = WriteListLines(out_, ListFile(path, outline));
  return outline.pages;
}

bool Lister::ReadReport(const std::string& report_name, FileOutline& outline) {
  FilePtr in(std::fopen(report_name.c_str(), "rbe"));
  bool read = in != nullptr;
  std::string text;
  if (read) {
    char buffer[1 << 14];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, n);
    read = !std::ferror(in.get());
  }
  if (!read) {
    err_ << "Can't open the " << report_name << " \n";
    return false;
  }
  outline = ParseReport(text);
  return true;
}

std::int64_t Lister::ReadPageCount(const std::string& report_name) {
  FileOutline outline;
  if (!ReadReport(report_name, outline)) return -1;
  return outline.pages;
}

int Lister::ReadBookmarks(const std::string& report_name, FileOutline& outline) {
  FileOutline read;
  if (!ReadReport(report_name, read)) return -1;
  outline.bookmarks = std::move(read.bookmarks);
  return static_cast<int>(outline.bookmarks.size());
}

}  // namespace marklist

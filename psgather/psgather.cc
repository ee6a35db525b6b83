#include "psgather/psgather.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>

#include "common/find_text.h"

namespace psgather {
namespace {

constexpr char kPattern[] = "*.[ps|PS]";

bool EndsNameAtFirstOccurrence(const std::string& name, const std::string& ending) {
  const std::size_t p = common::FindText(name, ending);
  return p != 0 && p + 3 == name.size();
}

// Writes all of `data` to `fd`; false on a write error.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// How often a fresh temporary name is tried when the one before was taken.
constexpr int kTemporaryAttempts = 100;

std::string RandomTemporaryName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string name = ".psgather-";
  for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
  return name + ".pdf";
}

// The file that ps2pdf writes: a fresh one beside the output, which takes the output's place only
// when the conversion succeeded and is removed otherwise. Ghostscript reads its output name as a
// pattern ("%d"), a device ("%pipe%cmd") or a command ("|cmd"); the temporary name is none of
// these, and the converter starts in the output's folder, so that the folder's name never reaches
// it.
class PendingOutput {
 public:
  PendingOutput() = default;
  ~PendingOutput() {
    if (!temporary_.empty()) unlinkat(folder_fd_, temporary_.c_str(), 0);
    if (folder_fd_ >= 0) close(folder_fd_);
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Makes the temporary file; false when the output cannot be written.
  bool Create(const std::string& output_name, const std::function<std::string()>& names);
  // Puts the temporary file in the output's place; false when that fails.
  bool Commit();

  // The output's folder as named, "" for the current one; the temporary file's name in it.
  const std::string& folder() const { return folder_; }
  const std::string& temporary() const { return temporary_; }

 private:
  std::string folder_, name_, temporary_;
  int folder_fd_ = -1;
};

bool PendingOutput::Create(const std::string& output_name,
                           const std::function<std::string()>& names) {
  const std::size_t slash = output_name.rfind('/');
  if (slash != std::string::npos) folder_ = output_name.substr(0, slash == 0 ? 1 : slash);
  name_ = output_name.substr(slash == std::string::npos ? 0 : slash + 1);
  folder_fd_ = open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return false;

  // An output that is there already keeps its permissions; a write-protected one or a folder
  // stays as it is, as neither could be written in place. A link is replaced, never followed.
  struct stat old;
  bool keep_mode = false;
  if (fstatat(folder_fd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(old.st_mode)) return false;
    if (S_ISREG(old.st_mode)) {
      if (faccessat(folder_fd_, name_.c_str(), W_OK, AT_EACCESS) != 0) return false;
      keep_mode = true;
    }
  } else if (errno != ENOENT) {
    return false;
  }

  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string candidate = names();
    // O_EXCL: a file or link already under that name is neither followed nor emptied.
    const int fd = openat(folder_fd_, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    temporary_ = candidate;
    const bool ready = !keep_mode || fchmod(fd, old.st_mode & 0777) == 0;
    close(fd);
    return ready;
  }
  return false;
}

bool PendingOutput::Commit() {
  if (renameat(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

// While the converter runs and its files are removed, an interrupt or a request to stop is held
// back, so that no temporary file is left beside the output; the run then ends by that signal.
// A signal that the caller has set to be ignored stays ignored.
class HeldStops {
 public:
  HeldStops() {
    caught_ = 0;
    struct sigaction note {};
    note.sa_handler = Note;
    sigemptyset(&note.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &note, nullptr);
    }
  }
  ~HeldStops() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &previous_[i], nullptr);
  }
  HeldStops(const HeldStops&) = delete;
  HeldStops& operator=(const HeldStops&) = delete;

  // The signal that asked the run to stop, or 0.
  static int Caught() { return caught_; }

 private:
  static void Note(int signal) { caught_ = signal; }

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static inline volatile std::sig_atomic_t caught_ = 0;
  struct sigaction previous_[std::size(kSignals)];
};

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments a;
  if (args.empty() || args[0] == "-h") {
    a.show_usage = true;
    return a;
  }
  a.output_name = OutputNameFor(args.back());
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-s") {
      a.search_folder = args[i + 1];
      break;
    }
  }
  return a;
}

std::string OutputNameFor(const std::string& last_argument) {
  if (EndsNameAtFirstOccurrence(last_argument, ".pdf") ||
      EndsNameAtFirstOccurrence(last_argument, ".PDF")) {
    return last_argument;
  }
  return last_argument + ".pdf";
}

Collector::Collector(std::string program, platform::ProcessRunner& runner, std::ostream& err)
    : program_(std::move(program)),
      runner_(runner),
      err_(err),
      temporary_names_(RandomTemporaryName) {}

void Collector::ReportMissing(const std::string& file_name) {
  err_ << program_ << " can't find the " << file_name << " \n";
}

void Collector::ReportUnwritable(const std::string& file_name) {
  err_ << program_ << " can't write the " << file_name << " \n";
}

int Collector::Run(const std::vector<std::string>& args) {
  const Arguments a = ParseArguments(args);
  if (a.show_usage) {
    err_ << "Usage : " << program_ << " [ -s searchDirName ] output.pdf\n";
    return 0;
  }

  err_ << "w_find " << a.search_folder << " -name \"" << kPattern << "\" -print > " << kListingFile
       << "\n";
  err_.flush();
  const platform::ProcessResult listed =
      runner_.Run({.argv = {"w_find", a.search_folder, "-name", kPattern, "-print"},
                   .stdout_file = kListingFile});
  // A listing that did not end well is no list of the files: converting it would replace the
  // output with whatever part of the list there is, or with a blank page.
  if (!listed.Succeeded()) {
    err_ << program_ << ": w_find failed\n";
    RemoveWorkFiles();
    return 1;
  }

  work_fd_ = open(kWorkFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (work_fd_ < 0) {
    ReportMissing(kWorkFile);
    return platform::kExitFailure255;
  }
  const int joined = JoinListedFiles();
  close(work_fd_);
  work_fd_ = -1;
  if (joined != 0) return joined;

  if (write_failed_) {
    ReportUnwritable(kWorkFile);
    RemoveWorkFiles();
    return 1;
  }

  int converted, stopped_by;
  {
    HeldStops held;
    converted = Convert(a.output_name);
    RemoveWorkFiles();
    stopped_by = HeldStops::Caught();
  }
  if (stopped_by != 0) raise(stopped_by);
  return converted;
}

int Collector::Convert(const std::string& output_name) {
  PendingOutput pending;
  if (!pending.Create(output_name, temporary_names_)) {
    ReportUnwritable(output_name);
    return 1;
  }
  std::string input = kWorkFile;
  if (!pending.folder().empty()) {
    // The converter starts in the output's folder and finds the work file by its full name.
    std::error_code error;
    input = (std::filesystem::current_path(error) / kWorkFile).string();
    if (error) {
      ReportMissing(kWorkFile);
      return 1;
    }
  }

  err_ << "ps2pdf " << kWorkFile << " " << output_name << "\n";
  err_.flush();
  const platform::ProcessResult converted = runner_.Run(
      {.argv = {"ps2pdf", input, pending.temporary()}, .working_folder = pending.folder()});
  if (!converted.Succeeded()) {
    err_ << program_ << ": ps2pdf failed\n";
    return 1;
  }
  if (HeldStops::Caught() != 0) return 1;
  if (!pending.Commit()) {
    ReportUnwritable(output_name);
    return 1;
  }
  return 0;
}

int Collector::JoinListedFiles() {
  std::unique_ptr<std::FILE, FileCloser> listing(std::fopen(kListingFile, "rbe"));
  if (!listing) {
    ReportMissing(kListingFile);
    return platform::kExitFailure255;
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, listing.get())) >= 0) {
    // A path ends at the first CR or LF of its line.
    std::size_t end = 0;
    while (end < static_cast<std::size_t>(length) && line[end] != '\r' && line[end] != '\n') ++end;
    CopyListedFile(std::string(line, end));
    if (write_failed_) break;
  }
  std::free(line);
  return 0;
}

int Collector::CopyListedFile(const std::string& path) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ReportMissing(path);
    return -1;
  }
  struct stat in_stat, work_stat;
  // A work file left by an earlier run may be listed; it was emptied when opened and adds nothing.
  if (fstat(in, &in_stat) == 0 && fstat(work_fd_, &work_stat) == 0 &&
      in_stat.st_dev == work_stat.st_dev && in_stat.st_ino == work_stat.st_ino) {
    close(in);
    return 0;
  }

  // The kernel copies without a trip through user space where it can; whatever it cannot copy
  // (another file system, a pipe) goes through the plain loop from where it stopped.
  for (;;) {
    const ssize_t n = copy_file_range(in, nullptr, work_fd_, nullptr, 1 << 30, 0);
    if (n <= 0) break;
  }
  static constexpr std::size_t kChunk = 1 << 17;
  auto buffer = std::make_unique<char[]>(kChunk);
  int result = 0;
  for (;;) {
    const ssize_t n = read(in, buffer.get(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ReportMissing(path);
      result = -1;
      break;
    }
    if (!WriteAll(work_fd_, buffer.get(), static_cast<std::size_t>(n))) {
      write_failed_ = true;
      result = -1;
      break;
    }
  }
  close(in);
  return result;
}

void Collector::RemoveWorkFiles() {
  unlink(kListingFile);
  unlink(kWorkFile);
}

}  // namespace psgather

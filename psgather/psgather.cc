#include "psgather/psgather.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
    : program_(std::move(program)), runner_(runner), err_(err) {}

void Collector::ReportMissing(const std::string& file_name) {
  err_ << program_ << " can't find the " << file_name << " \n";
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
  runner_.Run({.argv = {"w_find", a.search_folder, "-name", kPattern, "-print"},
               .stdout_file = kListingFile});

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
    err_ << program_ << " can't write the " << kWorkFile << " \n";
    RemoveWorkFiles();
    return 1;
  }

  err_ << "ps2pdf " << kWorkFile << " " << a.output_name << "\n";
  err_.flush();
  const platform::ProcessResult converted =
      runner_.Run({.argv = {"ps2pdf", kWorkFile, a.output_name}});
  RemoveWorkFiles();
  if (!converted.Succeeded()) {
    err_ << program_ << ": ps2pdf failed\n";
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

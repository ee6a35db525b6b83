#include "server/job_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace veltrani {
namespace {

// How many numbered names a job tries before it gives up: far more than a folder sees in a
// second, few enough to end quickly in a folder filled on purpose.
constexpr int kMaxJobNumber = 10000;

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string JobTimeStamp(const std::tm& time) {
  char text[64];
  std::snprintf(text, sizeof text, "_%04d_%02d_%02d-%02d_%02d_%02d.ps", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

std::string PdfNameFor(const std::string& job_file_name) {
  return job_file_name.substr(0, job_file_name.rfind('.')) + ".pdf";
}

std::string NumberedJobName(const std::string& base, int number) {
  return number <= 1 ? base : base + "-" + std::to_string(number);
}

JobSpool::JobSpool(ServerWindow& window, platform::ProcessRunner& runner, SpoolOptions options)
    : window_(window), runner_(runner), options_(std::move(options)) {
  if (!options_.sleep) {
    options_.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  }
  if (!options_.local_time) options_.local_time = LocalTimeNow;
  if (!options_.close_file) options_.close_file = [](int fd) { return close(fd); };
}

JobSpool::~JobSpool() {
  if (fd_ >= 0) close(fd_);
}

bool JobSpool::OutputFolderTakesNewFile() const {
  const std::string folder = window_.OutputFolder();
  struct stat status {};
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

bool JobSpool::OpenJobFile(const std::string& peer_address) {
  const std::string stamp = JobTimeStamp(options_.local_time());
  const std::string base = peer_address + stamp.substr(0, stamp.size() - 3);
  // The folder text is used as it stands: one ending in "/" gives two separators, which is
  // harmless.
  const std::string folder = window_.OutputFolder() + "/";
  write_failed_ = false;
  notes_.clear();
  for (int number = 1; number <= kMaxJobNumber; ++number) {
    const std::string name = NumberedJobName(base, number);
    struct stat taken {};
    // Whatever stands under the PDF name, a dangling link included, keeps the whole name taken:
    // the converter would write through it.
    if (lstat((folder + name + ".pdf").c_str(), &taken) == 0) continue;
    // Exclusive and without following a link, so that no file is ever emptied or replaced.
    fd_ = open((folder + name + ".ps").c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EEXIST) continue;
    if (fd_ < 0) return false;
    job_name_ = name;
    job_file_name_ = name + ".ps";
    job_path_ = folder + job_file_name_;
    pdf_name_ = PdfNameFor(job_file_name_);
    std::error_code ignored;
    absolute_path_ = std::filesystem::absolute(job_path_, ignored).string();
    return true;
  }
  return false;
}

bool JobSpool::WriteReceived(const char* data, std::size_t size) {
  if (fd_ < 0 || write_failed_) return false;
  while (size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_failed_ = true;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void JobSpool::AddLogNote(const std::string& note) {
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
}

void JobSpool::FinishJob() {
  if (fd_ < 0 || finishing_) return;
  finishing_ = true;
  if (busy_handler_) busy_handler_(true);
  const bool failed_before = write_failed_;
  const bool close_failed = options_.close_file(fd_) != 0;
  fd_ = -1;

  bool converted = false;
  if (!failed_before && !close_failed) {
    Wait();
    converted = Convert();
    Wait();
  }
  std::vector<std::string> notes = notes_;
  notes_.clear();
  if (converted) {
    unlink(job_path_.c_str());
  } else {
    notes.push_back("conversion failed; job kept as " + job_file_name_);
  }
  std::string line = pdf_name_;
  for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " (" : "; ") + notes[i];
  if (!notes.empty()) line += ")";
  log_ += line + "\r\n";
  window_.SetLogText(log_);
  finishing_ = false;
  if (busy_handler_) busy_handler_(false);
  // A write error that shows only at the close is told like one during the job.
  if (close_failed && !failed_before) ShowFileBox("Can't write the file.");
}

bool JobSpool::Convert() {
  const std::string folder = std::filesystem::path(absolute_path_).parent_path().string();
  // ps2pdf writes into a fresh file of the spool's own, which is published under the PDF name
  // only when nothing has taken that name meanwhile: a link planted there is never written
  // through. Its name holds no '%' and starts with '.', so the converter reads it as a plain
  // file name, and it is given relative to the folder, so a '%' in the folder cannot matter.
  std::string temporary = "." + job_name_ + ".pdf-XXXXXX";
  const std::string pattern = folder + "/" + temporary;
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The PDF gets the permissions of any new file of the user, not the private ones of a
  // temporary file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temporary = std::filesystem::path(path.data()).filename().string();
  const platform::ProcessRequest request{.argv = {"ps2pdf", absolute_path_, temporary},
                                         .working_folder = folder,
                                         .time_limit = options_.conversion_limit};
  const platform::ProcessResult result = runner_.Run(request);
  if (result.Succeeded()) return PublishPdf(folder, temporary);
  // A conversion that failed by itself keeps what it wrote under the PDF name; one that was
  // stopped at its time limit, or wrote nothing, leaves nothing there.
  struct stat written {};
  if (result.outcome != platform::ProcessResult::Outcome::kTimedOut &&
      stat(path.data(), &written) == 0 && written.st_size > 0) {
    PublishPdf(folder, temporary);
  } else {
    unlink(path.data());
  }
  return false;
}

bool JobSpool::PublishPdf(const std::string& folder, const std::string& temporary) {
  const std::string from = folder + "/" + temporary;
  // The PDF name was free when the job was named; should it have been taken since, the next
  // free numbered name is used and logged instead.
  for (int number = 1; number <= kMaxJobNumber; ++number) {
    const std::string name = NumberedJobName(job_name_, number) + ".pdf";
    const std::string to = folder + "/" + name;
    int moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: a hard link is as exclusive.
      moved = link(from.c_str(), to.c_str());
      if (moved == 0) unlink(from.c_str());
    }
    if (moved == 0) {
      pdf_name_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  unlink(from.c_str());
  return false;
}

void JobSpool::ShowFileBox(const std::string& text) {
  if (file_box_open_) return;
  file_box_open_ = true;
  window_.ShowMessageBox(text, "File_write", BoxIcon::kNone);
  file_box_open_ = false;
}

void JobSpool::ClearLog() {
  log_.clear();
}

void JobSpool::Wait() {
  if (options_.wait.count() > 0) options_.sleep(options_.wait);
}

}  // namespace veltrani

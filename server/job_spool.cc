#include "server/job_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace veltrani {
namespace {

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

JobSpool::JobSpool(ServerWindow& window, platform::ProcessRunner& runner, SpoolOptions options)
    : window_(window), runner_(runner), options_(std::move(options)) {
  if (!options_.sleep) {
    options_.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  }
  if (!options_.local_time) options_.local_time = LocalTimeNow;
}

JobSpool::~JobSpool() {
  if (fd_ >= 0) close(fd_);
}

void JobSpool::OpenJobFile(const std::string& peer_address) {
  job_file_name_ = peer_address + JobTimeStamp(options_.local_time());
  // The folder text is used as it stands: one ending in "/" gives two separators, which is
  // harmless.
  job_path_ = window_.OutputFolder() + "/" + job_file_name_;
  pdf_name_ = PdfNameFor(job_file_name_);
  std::error_code ignored;
  absolute_path_ = std::filesystem::absolute(job_path_, ignored).string();
  write_failed_ = false;
  fd_ = open(job_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) window_.ShowMessageBox("Can't open the file.", "File_write", BoxIcon::kNone);
}

void JobSpool::WriteReceived(const char* data, std::size_t size) {
  if (fd_ < 0 || write_failed_) return;
  while (size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Marked before the box: its event loop may bring more bytes for this job, and its end.
      write_failed_ = true;
      window_.ShowMessageBox("Can't write the file.", "File_write", BoxIcon::kNone);
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void JobSpool::FinishJob() {
  if (fd_ < 0) return;
  bool whole = !write_failed_;
  if (close(fd_) != 0) whole = false;
  fd_ = -1;

  bool converted = false;
  if (whole) {
    Wait();
    // The path from the root names the job file from any folder; the converter starts in the
    // job's folder so that the PDF lands beside the job file under the PDF name.
    const platform::ProcessRequest request{
        .argv = {"ps2pdf", absolute_path_},
        .working_folder = std::filesystem::path(absolute_path_).parent_path().string(),
        .time_limit = options_.conversion_limit};
    converted = runner_.Run(request).Succeeded();
    Wait();
  }
  if (converted) {
    unlink(job_path_.c_str());
    log_ += pdf_name_ + "\r\n";
  } else {
    log_ += pdf_name_ + " (conversion failed; job kept as " + job_file_name_ + ")\r\n";
  }
  window_.SetLogText(log_);
}

void JobSpool::ClearLog() {
  log_.clear();
}

void JobSpool::Wait() {
  if (options_.wait.count() > 0) options_.sleep(options_.wait);
}

}  // namespace veltrani

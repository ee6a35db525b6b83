#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "platform/process.h"
#include "server/server_window.h"

namespace veltrani {

// "_YYYY_MM_DD-hh_mm_ss.ps" for a local time (std::tm fields as localtime_r gives them).
std::string JobTimeStamp(const std::tm& time);
// The name under which a job is logged: its file name with the text from the last "." on
// replaced by ".pdf" (".pdf" appended when the name has no ".").
std::string PdfNameFor(const std::string& job_file_name);

struct SpoolOptions {
  // Each of the two waits around the conversion.
  std::chrono::milliseconds wait{1000};
  // How a wait is made; std::this_thread::sleep_for when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The local time that names a job; the clock's when empty.
  std::function<std::tm()> local_time;
  // A conversion still running after this long is stopped and the job kept as failed, so that a
  // job that never ends cannot hold the server for good.
  std::chrono::milliseconds conversion_limit = std::chrono::minutes(10);
};

// Keeps the job being received as a file in the output folder and finishes it by converting it
// with ps2pdf, deleting it and adding its PDF name to the log. One job file at a time.
class JobSpool {
 public:
  JobSpool(ServerWindow& window, platform::ProcessRunner& runner, SpoolOptions options = {});
  // A job file still open stays in the output folder with the bytes received so far.
  ~JobSpool();
  JobSpool(const JobSpool&) = delete;
  JobSpool& operator=(const JobSpool&) = delete;

  bool IsJobFileOpen() const { return fd_ >= 0; }
  // A write to the open job file has failed: the job can no longer be whole.
  bool JobWriteFailed() const { return fd_ >= 0 && write_failed_; }

  // Names the job after the peer and the local time and opens (creates or empties) its file in
  // the output folder. On failure shows "Can't open the file." and leaves no job file open.
  void OpenJobFile(const std::string& peer_address);
  // Appends received bytes to the open job file unchanged. Without an open job file, or after a
  // write has failed, the bytes are dropped. The first failed write shows "Can't write the file.".
  void WriteReceived(const char* data, std::size_t size);
  // Closes the open job file and converts it: the PDF lands in the output folder under the PDF
  // name, the job file is deleted and the PDF name logged. A job whose conversion fails or could
  // not be written whole is kept and logged as such. Does nothing when no job file is open.
  void FinishJob();

  void ClearLog();
  const std::string& LogText() const { return log_; }
  const std::string& JobPath() const { return job_path_; }
  const std::string& PdfName() const { return pdf_name_; }

 private:
  void Wait();

  ServerWindow& window_;
  platform::ProcessRunner& runner_;
  SpoolOptions options_;
  int fd_ = -1;
  bool write_failed_ = false;
  std::string job_path_;       // output folder + "/" + job file name, as the folder was given
  std::string absolute_path_;  // the same from the root, for the converter
  std::string job_file_name_;
  std::string pdf_name_;
  std::string log_;
};

}  // namespace veltrani

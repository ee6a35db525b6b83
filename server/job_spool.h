#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "server/server_window.h"

namespace veltrani {

// "_YYYY_MM_DD-hh_mm_ss.ps" for a local time (std::tm fields as localtime_r gives them).
std::string JobTimeStamp(const std::tm& time);
// Job names whose files may be made for a job: `base`, then `base-2`, `base-3`, ... up to a
// bound, each without its ".ps" or ".pdf".
std::string NumberedJobName(const std::string& base, int number);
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
  // How the job file is closed; close(2) when empty. A failure counts as a write error.
  std::function<int(int fd)> close_file;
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
  // FinishJob is running (it may wait in an event loop that goes on handling other events).
  bool IsFinishing() const { return finishing_; }
  // Told with true as FinishJob starts and with false as it ends, so that no client is served
  // meanwhile.
  void SetBusyHandler(std::function<void(bool busy)> handler) {
    busy_handler_ = std::move(handler);
  }

  // The output folder exists and would take a new job file.
  bool OutputFolderTakesNewFile() const;
  // Names the job after the peer and the local time and creates its file in the output folder.
  // A name is never reused: when the job file or the PDF of that name (or anything else under
  // those names, a link included) exists, the next numbered name is taken. Returns false, with
  // no job file open and nothing shown, when no file can be made there.
  bool OpenJobFile(const std::string& peer_address);
  // Appends received bytes to the open job file unchanged. Returns false when they could not be
  // written (or an earlier write failed): the job can then no longer be whole. Shows nothing.
  bool WriteReceived(const char* data, std::size_t size);
  // A note for the job's log line, such as why its connection was ended; each note once.
  void AddLogNote(const std::string& note);
  // Closes the open job file and converts it: the PDF lands in the output folder under the PDF
  // name, the job file is deleted and the PDF name logged. A job whose conversion fails or could
  // not be written whole is kept and logged as such. Does nothing when no job file is open or a
  // job is being finished already.
  void FinishJob();

  // The job file boxes ("Can't open the file.", "Can't write the file."), one at a time: while
  // one is open, a further one is not shown.
  void ShowFileBox(const std::string& text);
  bool FileBoxOpen() const { return file_box_open_; }

  void ClearLog();
  const std::string& LogText() const { return log_; }
  const std::string& JobPath() const { return job_path_; }
  const std::string& PdfName() const { return pdf_name_; }

 private:
  void Wait();
  // Runs ps2pdf into a fresh file of the spool's own and publishes it under the PDF name.
  bool Convert();
  bool PublishPdf(const std::string& folder, const std::string& temporary);

  ServerWindow& window_;
  platform::ProcessRunner& runner_;
  SpoolOptions options_;
  int fd_ = -1;
  bool write_failed_ = false;
  bool finishing_ = false;
  bool file_box_open_ = false;
  std::function<void(bool)> busy_handler_;
  std::vector<std::string> notes_;
  std::string job_path_;       // output folder + "/" + job file name, as the folder was given
  std::string absolute_path_;  // the same from the root, for the converter
  std::string job_file_name_;
  std::string job_name_;  // the job file name without ".ps"
  std::string pdf_name_;
  std::string log_;
};

}  // namespace veltrani

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

// Helpers for tests that start the built programs.
namespace e2e {

namespace fs = std::filesystem;

// The built program of that name, and a fixture of tests/data.
std::string BinPath(const std::string& program);
std::string DataPath(const std::string& name);

// A fresh folder below the temporary folder, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct RunOutput {
  platform::ProcessResult result;
  std::string out;
  std::string err;
  // The exit status, or -1 when the program did not end by itself.
  int status() const {
    return result.outcome == platform::ProcessResult::Outcome::kExited ? result.status : -1;
  }
};

struct RunOptions {
  std::string working_folder;
  std::vector<std::pair<std::string, std::string>> env;
  std::chrono::milliseconds time_limit{60000};
};

// Starts `argv` (argv[0] as given, a full path for our programs) and collects both streams.
RunOutput RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
// An executable shell script at `path` with `body` after its #! line.
void WriteScript(const fs::path& path, const std::string& body);
// PATH with `first` in front of the built programs, in front of the caller's PATH.
std::string PathWith(const fs::path& first);
// The page count pdfinfo reads from the PDF, or -1.
int PdfPageCount(const fs::path& pdf);
// Waits for `condition` to hold, looking every 10 ms, at most `limit`; returns whether it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace e2e

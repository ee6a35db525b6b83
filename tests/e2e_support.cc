/*
 * Helpers that let end-to-end tests start the built programs and inspect what they did. Paths come
 * from the SUITE_BIN_DIR and SUITE_TEST_DATA_DIR macros. RunProgram sends a process's stdout and
 * stderr to files in a scratch TempDir and reads them back after the run. Other helpers write
 * files and executable scripts, build a PATH, count PDF pages with pdfinfo and poll for a
 * condition.
 */
#include "tests/e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace e2e {

std::string BinPath(const std::string& program) {
  return std::string(SUITE_BIN_DIR) + "/" + program;
}
std::string DataPath(const std::string& name) {
  return std::string(SUITE_TEST_DATA_DIR) + "/" + name;
}

TempDir::TempDir(const std::string& tag) {
  // The process id keeps names apart between test processes, and the counter, shared by every
  // TempDir in the process, keeps them apart within one. remove_all clears any folder left behind
  // by an earlier process with the same id.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          (tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ignored);
}

RunOutput RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  // Both streams are read only after Run returns, and the folder is removed when this function
  // ends.
  TempDir streams("e2e_streams");
  platform::ProcessRequest request{.argv = argv,
                                   .working_folder = options.working_folder,
                                   .stdout_file = (streams / "out").string(),
                                   .stderr_file = (streams / "err").string(),
                                   .env = options.env,
                                   .time_limit = options.time_limit};
  platform::RealProcessRunner runner;
  RunOutput output;
  output.result = runner.Run(request);
  output.out = ReadFile(streams / "out");
  output.err = ReadFile(streams / "err");
  return output;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // absolute gives a bare file name a real parent folder; its relative parent_path would be empty.
  fs::create_directories(fs::absolute(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteScript(const fs::path& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  // Owner gets read, write and execute; group and others get read and execute, which is mode 0755.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::string PathWith(const fs::path& first) {
  const char* path = std::getenv("PATH");
  // When PATH is unset, /usr/bin:/bin is used.
  return first.string() + ":" + SUITE_BIN_DIR + ":" + (path ? path : "/usr/bin:/bin");
}

int PdfPageCount(const fs::path& pdf) {
  const RunOutput info = RunProgram({"pdfinfo", pdf.string()});
  std::smatch m;
  static const std::regex pages(R"(Pages:\s+(\d+))");
  // The result is -1 when pdfinfo fails or prints no Pages line. For example, "Pages:   12" gives
  // 12.
  if (!info.result.Succeeded() || !std::regex_search(info.out, m, pages)) return -1;
  return std::stoi(m[1]);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is tested before the deadline, so it is always tried at least once, even with
    // a zero limit.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace e2e

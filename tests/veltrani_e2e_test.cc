// veltrani started as a user would, on the virtual display, with real ps2pdf and the real port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <thread>

#include "tests/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;

constexpr char kCupsSocketBackend[] = "/usr/lib/cups/backend/socket";

// The built veltrani, running in the background until the object goes.
class RunningServer {
 public:
  RunningServer(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env)
      : pid_file_(dir / "veltrani.pid") {
    // A small script tells the program's process id, then becomes the program.
    e2e::WriteScript(dir / "start", "echo $$ > '" + pid_file_.string() + "'\nexec '" +
                                        e2e::BinPath("veltrani") + "'\n");
    thread_ = std::thread([this, dir = dir.path(), env] {
      output_ = e2e::RunProgram({(dir / "start").string()},
                                {.env = env, .time_limit = std::chrono::seconds(120)});
    });
    e2e::WaitFor([this] { return !e2e::ReadFile(pid_file_).empty(); });
  }
  ~RunningServer() {
    const std::string pid = e2e::ReadFile(pid_file_);
    if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    thread_.join();
  }
  const e2e::RunOutput& Output() const { return output_; }

 private:
  fs::path pid_file_;
  std::thread thread_;
  e2e::RunOutput output_;
};

// A connection to 127.0.0.1:port, or -1.
int ConnectTo(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Prints `file` through the CUPS socket backend to 127.0.0.1:port, as a print queue would. A
// backend takes descriptors 3 and 4 for its side channels to the print system, so any that the
// test inherited (ctest leaves some open) are closed first.
e2e::RunOutput PrintWithCups(std::uint16_t port, const std::string& file) {
  return e2e::RunProgram({"/bin/sh", "-c", "exec 3>&- 4>&-; exec \"$0\" \"$@\"", kCupsSocketBackend,
                          "1", "user", "title", "1", "", file},
                         {.env = {{"DEVICE_URI", "socket://127.0.0.1:" + std::to_string(port)}},
                          .time_limit = std::chrono::seconds(90)});
}

// The PDF files of a folder, once there are `count` of them and nothing else.
std::vector<fs::path> WaitForPdfs(const fs::path& folder, std::size_t count) {
  std::vector<fs::path> files;
  e2e::WaitFor(
      [&] {
        files.assign(fs::directory_iterator(folder), fs::directory_iterator());
        return files.size() == count && std::all_of(files.begin(), files.end(), [](auto& f) {
                 return f.extension() == ".pdf";
               });
      },
      std::chrono::seconds(60));
  std::sort(files.begin(), files.end());
  return files;
}

std::string Names(const std::vector<fs::path>& files) {
  std::string names;
  for (const fs::path& file : files) names += file.filename().string() + " ";
  return names;
}

// A port that nothing listens on just now.
std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(VeltraniEndToEnd, FirstStartServesThreeQueuesPrintingAtOnceOnPort9100) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run under xvfb-run";
  ASSERT_TRUE(fs::exists(kCupsSocketBackend)) << "the cups package is not installed";
  // A fresh user: no settings and no output folder yet.
  TempDir home("veltrani_e2e");
  const fs::path out = home / "pdf_buff";
  RunningServer server(
      home, {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});

  int fd = -1;
  ASSERT_TRUE(e2e::WaitFor([&] { return (fd = ConnectTo(9100)) >= 0; }))
      << "nothing listens on port 9100";
  close(fd);  // an empty job
  ASSERT_EQ(WaitForPdfs(out, 1).size(), 1u);
  fs::remove(WaitForPdfs(out, 1).at(0));

  const std::string files[] = {e2e::DataPath("one_page.ps"), e2e::DataPath("two_pages.ps"),
                               e2e::DataPath("one_page.ps")};
  std::vector<e2e::RunOutput> results(3);
  std::vector<std::thread> queues;
  for (int i = 0; i < 3; ++i) {
    queues.emplace_back([&, i] { results[i] = PrintWithCups(9100, files[i]); });
  }
  for (std::thread& queue : queues) queue.join();
  for (const e2e::RunOutput& result : results) EXPECT_EQ(result.status(), 0) << result.err;

  // The jobs may share a second: each has a name of its own.
  const std::vector<fs::path> pdfs = WaitForPdfs(out, 3);
  ASSERT_EQ(pdfs.size(), 3u) << Names(pdfs);
  static const std::regex pdf_name(R"(127\.0\.0\.1_\d{4}_\d\d_\d\d-\d\d_\d\d_\d\d(-\d+)?\.pdf)");
  int pages = 0;
  for (const fs::path& pdf : pdfs) {
    EXPECT_TRUE(std::regex_match(pdf.filename().string(), pdf_name)) << pdf;
    pages += e2e::PdfPageCount(pdf);
  }
  EXPECT_EQ(pages, 4);
  // The first start stored the default output folder, and made it.
  EXPECT_EQ(e2e::ReadFile(home / "config/quenmoor/veltrani.conf"),
            "[Search]\npdfBuff=" + out.string() + "\n");
}

TEST(VeltraniEndToEnd, JobSentWhileTheFolderIsMissingIsConvertedOnceItIsMade) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run under xvfb-run";
  ASSERT_TRUE(fs::exists(kCupsSocketBackend)) << "the cups package is not installed";
  TempDir home("veltrani_e2e");
  const fs::path out = home / "scans";  // chosen by the user, so never made by the program
  e2e::WriteFile(home / "config/quenmoor/veltrani.conf",
                 "[Search]\npdfBuff=" + out.string() + "\n");
  const std::uint16_t port = FreePort();
  RunningServer server(home, {{"HOME", home.path().string()},
                              {"XDG_CONFIG_HOME", (home / "config").string()},
                              {"VELTRANI_PORT", std::to_string(port)}});
  int fd = -1;
  ASSERT_TRUE(e2e::WaitFor([&] { return (fd = ConnectTo(port)) >= 0; }));
  close(fd);  // waits in the queue like the job below

  e2e::RunOutput result;
  std::thread queue([&] { result = PrintWithCups(port, e2e::DataPath("two_pages.ps")); });
  // Whatever the backend reports meanwhile, the job must not be lost.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  e2e::WaitFor([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(fs::exists(out));
  fs::create_directories(out);
  queue.join();

  const std::vector<fs::path> pdfs = WaitForPdfs(out, 2);
  ASSERT_EQ(pdfs.size(), 2u) << Names(pdfs);
  std::vector<int> pages;
  for (const fs::path& pdf : pdfs) pages.push_back(e2e::PdfPageCount(pdf));
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages.back(), 2) << Names(pdfs) << result.err;
  EXPECT_EQ(result.status(), 0) << result.err;
}

}  // namespace

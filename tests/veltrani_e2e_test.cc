// veltrani started as a user would, on the virtual display, with real ps2pdf and the real port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "tests/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;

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

TEST(VeltraniEndToEnd, ConvertsAJobSentToPort9100) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run under xvfb-run";
  TempDir home("veltrani_e2e");
  const fs::path out = home / "pdf_buff";
  fs::create_directories(out);
  RunningServer server(
      home, {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});

  int fd = -1;
  ASSERT_TRUE(e2e::WaitFor([&] { return (fd = ConnectTo(9100)) >= 0; }))
      << "nothing listens on port 9100";
  const std::string job = e2e::ReadFile(e2e::DataPath("two_pages.ps"));
  ASSERT_EQ(send(fd, job.data(), job.size(), MSG_NOSIGNAL), static_cast<ssize_t>(job.size()));
  close(fd);

  // The job file goes once the PDF is made; the PDF is named after the client and the time.
  std::vector<fs::path> files;
  const bool done = e2e::WaitFor(
      [&] {
        files.assign(fs::directory_iterator(out), fs::directory_iterator());
        return files.size() == 1 && files[0].extension() == ".pdf";
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(done) << files.size() << " files, the first " << (files.empty() ? "" : files[0]);
  static const std::regex pdf_name(R"(127\.0\.0\.1_\d{4}_\d\d_\d\d-\d\d_\d\d_\d\d\.pdf)");
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), pdf_name)) << files[0];
  EXPECT_EQ(e2e::PdfPageCount(files[0]), 2);
  // The first start stored the default output folder.
  EXPECT_EQ(e2e::ReadFile(home / "config/quenmoor/veltrani.conf"),
            "[Search]\npdfBuff=" + out.string() + "\n");
}

}  // namespace

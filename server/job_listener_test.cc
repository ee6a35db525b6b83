#include "server/job_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

#include "platform/fake_process.h"
#include "server/fake_server_window.h"
#include "server/test_client.h"

namespace veltrani {
namespace {

namespace fs = std::filesystem;
using Box = FakeServerWindow::Box;

TEST(PeerAddressText, NoLeadingZeros) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.5", "10.0.0.5"},
      {"192.168.100.20", "192.168.100.20"},
      {"255.255.255.255", "255.255.255.255"},
      {"0.0.0.0", "0.0.0.0"},
  };
  for (const auto& [dotted, text] : cases) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    EXPECT_EQ(PeerAddressText(address), text);
  }
}

// A listener on a free port with a spool whose converter is a fake that keeps a copy of each
// job it is given.
class JobListenerTest : public ::testing::Test {
 protected:
  JobListenerTest() {
    window_.folder = dir_.path().string();
    runner_.on_run = [this](const platform::ProcessRequest& request, platform::ProcessResult&) {
      converted_.push_back(e2e::ReadFile(request.argv.at(1)));
      if (during_conversion_) during_conversion_();
    };
  }

  void Start() {
    listener_.StartUp();
    ASSERT_EQ(listener_.State(), ListenerState::kListening);
    port_ = listener_.Port();
    ASSERT_NE(port_, 0);
  }

  bool Listening() {
    return PumpUntil([this] { return listener_.State() == ListenerState::kListening; });
  }
  bool Accepted() {
    return PumpUntil([this] { return listener_.State() == ListenerState::kConnected; });
  }

  // One job from `from`, sent whole; returns once its close has been handled.
  void SendJob(const std::string& bytes, const std::string& from = "127.0.0.1") {
    TestClient client;
    ASSERT_EQ(client.Connect(port_, from), 0);
    ASSERT_TRUE(client.Send(bytes));
    ASSERT_TRUE(client.EndJob());
    ASSERT_EQ(listener_.State(), ListenerState::kListening);
  }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  e2e::TempDir dir_{"veltrani_listener"};
  FakeServerWindow window_;
  platform::FakeProcessRunner runner_;
  int second_ = 5;
  JobSpool spool_{window_, runner_, {.wait = std::chrono::milliseconds(0), .local_time = [this] {
                                       std::tm t{};
                                       t.tm_year = 114;
                                       t.tm_mon = 4;
                                       t.tm_mday = 9;
                                       t.tm_hour = 7;
                                       t.tm_min = 3;
                                       t.tm_sec = second_++;
                                       return t;
                                     }}};
  JobListener listener_{window_, spool_, 0};
  std::uint16_t port_ = 0;
  std::vector<std::string> converted_;
  std::function<void()> during_conversion_;
};

TEST_F(JobListenerTest, StoresEveryByteUnchanged) {
  std::string all_values;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all_values.push_back(static_cast<char>(b));
  }
  std::string large(200000, '\0');  // several reads of at most 32,768 bytes
  std::mt19937 random(7);
  for (char& c : large) c = static_cast<char>(random());
  const std::string jobs[] = {std::string("%!PS\r\n\0\r\r\n\n\x1a\x80\xff", 13), all_values, large};
  Start();
  for (const std::string& job : jobs) SendJob(job);

  ASSERT_EQ(converted_.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(converted_[i] == jobs[i]) << "job " << i;
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf\r\n127.0.0.1_2014_05_09-07_03_06.pdf\r\n"
            "127.0.0.1_2014_05_09-07_03_07.pdf\r\n");
  EXPECT_TRUE(FilesInFolder().empty());  // each job file deleted after its conversion
  EXPECT_EQ(window_.Status(), "Wait");
  EXPECT_TRUE(window_.boxes.empty());
}

TEST_F(JobListenerTest, JobFileIsNamedAtTheAcceptAfterThePeer) {
  Start();
  TestClient client;
  ASSERT_EQ(client.Connect(port_, "127.0.0.5"), 0);
  ASSERT_TRUE(Accepted());
  EXPECT_EQ(window_.statuses, (std::vector<std::string>{"Wait", "Wait"}));
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"127.0.0.5_2014_05_09-07_03_05.ps"});
  ASSERT_TRUE(client.Send("%!PS\n"));
  ASSERT_TRUE(PumpUntil([this] { return window_.Status() == "Now receiving"; }));
  client.Close();
  ASSERT_TRUE(Listening());
  ASSERT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(
      runner_.requests[0].argv,
      (std::vector<std::string>{"ps2pdf", (dir_ / "127.0.0.5_2014_05_09-07_03_05.ps").string()}));
  EXPECT_EQ(runner_.requests[0].working_folder, dir_.path().string());
  EXPECT_EQ(window_.log, "127.0.0.5_2014_05_09-07_03_05.pdf\r\n");
  EXPECT_EQ(window_.Status(), "Wait");
}

TEST_F(JobListenerTest, EmptyJobIsConvertedAndNeverReceiving) {
  Start();
  SendJob("");
  EXPECT_EQ(converted_, std::vector<std::string>{""});
  EXPECT_EQ(window_.log, "127.0.0.1_2014_05_09-07_03_05.pdf\r\n");
  for (const std::string& status : window_.statuses) EXPECT_EQ(status, "Wait");
}

TEST_F(JobListenerTest, OtherClientsAreRefusedWhileConnectedAndWhileConverting) {
  Start();
  TestClient first;
  ASSERT_EQ(first.Connect(port_), 0);
  ASSERT_TRUE(Accepted());
  TestClient second;
  EXPECT_EQ(second.Connect(port_), ECONNREFUSED);
  int refused_while_converting = 0;
  during_conversion_ = [&] { refused_while_converting = second.Connect(port_); };
  ASSERT_TRUE(first.Send("job"));
  first.Close();
  ASSERT_TRUE(Listening());
  EXPECT_EQ(refused_while_converting, ECONNREFUSED);
  during_conversion_ = nullptr;
  SendJob("next");
  EXPECT_EQ(converted_, (std::vector<std::string>{"job", "next"}));
}

TEST_F(JobListenerTest, CollectsJobsIntoOneFileUntilOutputToFile) {
  window_.multi_job = true;
  Start();
  SendJob("first,", "127.0.0.7");
  SendJob("second,", "127.0.0.8");
  SendJob("third", "127.0.0.9");
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(window_.log_sets, 0);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"127.0.0.7_2014_05_09-07_03_05.ps"});

  spool_.FinishJob();  // "Output to File"
  EXPECT_EQ(converted_, std::vector<std::string>{"first,second,third"});
  EXPECT_EQ(window_.log, "127.0.0.7_2014_05_09-07_03_05.pdf\r\n");
  spool_.FinishJob();  // pressed again: nothing open, nothing happens
  EXPECT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(window_.log_sets, 1);
}

TEST_F(JobListenerTest, CheckBoxCountsOnlyAtTheClose) {
  Start();
  for (const bool checked_at_close : {false, true}) {
    window_.multi_job = !checked_at_close;
    TestClient client;
    ASSERT_EQ(client.Connect(port_), 0);
    ASSERT_TRUE(Accepted());
    ASSERT_TRUE(client.Send("x"));
    window_.multi_job = checked_at_close;
    client.Close();
    ASSERT_TRUE(Listening());
    EXPECT_EQ(spool_.IsJobFileOpen(), checked_at_close);
  }
  EXPECT_EQ(converted_, std::vector<std::string>{"x"});
}

TEST_F(JobListenerTest, OutputToFileWhileAClientSendsDropsTheRest) {
  window_.multi_job = true;
  Start();
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  ASSERT_TRUE(client.Send("before"));
  ASSERT_TRUE(PumpUntil([this] { return window_.Status() == "Now receiving"; }));
  spool_.FinishJob();
  ASSERT_TRUE(client.Send("after"));
  client.Close();
  ASSERT_TRUE(Listening());
  EXPECT_EQ(converted_, std::vector<std::string>{"before"});
  EXPECT_FALSE(spool_.IsJobFileOpen());
  EXPECT_TRUE(FilesInFolder().empty());
  EXPECT_EQ(window_.Status(), "Wait");
}

TEST_F(JobListenerTest, ResetEndsTheConnectionLikeAClose) {
  Start();
  for (const bool collect : {false, true}) {
    window_.multi_job = collect;
    TestClient client;
    ASSERT_EQ(client.Connect(port_), 0);
    ASSERT_TRUE(client.Send("reset job"));
    ASSERT_TRUE(PumpUntil([this] { return window_.Status() == "Now receiving"; }));
    client.Reset();
    ASSERT_TRUE(Listening());
    EXPECT_EQ(window_.Status(), "Wait");
    EXPECT_EQ(spool_.IsJobFileOpen(), collect);
  }
  EXPECT_EQ(converted_, std::vector<std::string>{"reset job"});
  EXPECT_TRUE(window_.boxes.empty());
  SendJob("more");  // still collecting into the second job's file
  spool_.FinishJob();
  EXPECT_EQ(converted_, (std::vector<std::string>{"reset job", "reset jobmore"}));
}

TEST_F(JobListenerTest, FailedConversionKeepsTheJobAndListensAgain) {
  runner_.results.push_back(platform::FakeProcessRunner::Exited(1));
  Start();
  SendJob("broken");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.ps"});
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
            "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
  SendJob("fine");
  EXPECT_EQ(converted_, (std::vector<std::string>{"broken", "fine"}));
}

TEST_F(JobListenerTest, MissingOutputFolderReadsAndDropsTheJob) {
  window_.folder = (dir_ / "missing").string();
  Start();
  SendJob(std::string(100000, 'x'));
  SendJob("second");
  const Box open_failed{"Can't open the file.", "File_write", BoxIcon::kNone};
  EXPECT_EQ(window_.boxes, (std::vector<Box>{open_failed, open_failed}));
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(window_.log_sets, 0);
  EXPECT_EQ(window_.Status(), "Wait");
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(JobListenerTest, FullDiskKeepsTheJobAndEndsItAtTheClose) {
  window_.multi_job = true;  // a job that cannot be written whole is not collected further
  fs::create_symlink("/dev/full", dir_ / "127.0.0.1_2014_05_09-07_03_05.ps");
  Start();
  SendJob(std::string(100000, 'x'));
  EXPECT_EQ(window_.boxes,
            (std::vector<Box>{{"Can't write the file.", "File_write", BoxIcon::kNone}}));
  EXPECT_FALSE(spool_.IsJobFileOpen());
  EXPECT_TRUE(runner_.requests.empty());
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
            "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
}

TEST_F(JobListenerTest, JobEndsWhileTheWriteBoxIsOpen) {
  fs::create_symlink("/dev/full", dir_ / "127.0.0.1_2014_05_09-07_03_05.ps");
  // The user leaves the box open until the connection has ended and listening has resumed.
  bool ended_during_box = false;
  window_.on_box = [&] { ended_during_box = Listening(); };
  Start();
  SendJob(std::string(kReceiveSize + 1000, 'x'));  // more reads arrive while the box is open
  EXPECT_TRUE(ended_during_box);
  EXPECT_EQ(window_.boxes,
            (std::vector<Box>{{"Can't write the file.", "File_write", BoxIcon::kNone}}));
  EXPECT_EQ(window_.Status(), "Wait");
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
            "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
}

TEST_F(JobListenerTest, BusyPortGivesTwoBoxesAndWait) {
  // Another listener holds the port.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);

  JobListener busy(window_, spool_, ntohs(address.sin_port));
  busy.StartUp();
  close(holder);
  EXPECT_EQ(window_.boxes, (std::vector<Box>{{"bind() failed", "Error", BoxIcon::kWarning},
                                             {"listen() failed", "Error", BoxIcon::kWarning}}));
  EXPECT_EQ(window_.statuses, std::vector<std::string>{"Wait"});
  EXPECT_EQ(busy.State(), ListenerState::kNotListening);
}

TEST_F(JobListenerTest, FailedAcceptIsReportedAndListeningResumes) {
  Start();
  TestClient waiting;
  ASSERT_EQ(waiting.Connect(port_), 0);  // in the backlog until the server takes it
  // No descriptor can be made for the accepted connection.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  const int lowest_free = open("/dev/null", O_RDONLY);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool reported = PumpUntil([this] { return !window_.boxes.empty(); });
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(reported);
  EXPECT_EQ(window_.boxes,
            (std::vector<Box>{{"Accepting connection failed", "Error", BoxIcon::kWarning}}));
  EXPECT_EQ(listener_.State(), ListenerState::kListening);
  EXPECT_EQ(window_.Status(), "Wait");
  waiting.Close();
  SendJob("after");
  EXPECT_EQ(converted_, std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace veltrani

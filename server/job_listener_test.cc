/*
 * Tests the raw-printer listener over real loopback TCP connections, together with a real JobSpool
 * whose converter is a fake process runner. Each fixture test starts a JobListener on a port the
 * system picks, drives clients through TestClient, and pumps events until a listener state or
 * window status is reached. It then checks the bytes the converter was given, the log text, the
 * statuses, the boxes shown and the files left in the folder. The spool's clock is fixed apart
 * from its seconds, which start at 5 and advance on each read unless held, so every job name can
 * be predicted.
 */
#include "server/job_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "platform/fake_process.h"
#include "server/fake_server_window.h"
#include "server/server_settings.h"
#include "server/test_client.h"

namespace veltrani {
namespace {

namespace fs = std::filesystem;
using Box = FakeServerWindow::Box;

// Each dotted text is parsed by inet_pton into network byte order and must come back unchanged.
// The all-zero and all-255 cases are the extremes where padding or a signed octet would show.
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
  // The hook copies the job file named by argv[1], which is the spool's absolute .ps path. The
  // copy is taken during the run, before FinishJob unlinks the file after a success.
  // during_conversion_ lets a test act while the spool is busy finishing a job.
  JobListenerTest() {
    window_.folder = dir_.path().string();
    runner_.on_run = [this](const platform::ProcessRequest& request, platform::ProcessResult&) {
      converted_.push_back(e2e::ReadFile(request.argv.at(1)));
      if (during_conversion_) during_conversion_();
    };
  }

  // The default options set no idle limit, since zero means none. The port is forced to 0 so that
  // each run gets a free port. A retry interval left at its 3 s default is cut to 50 ms, so
  // held-folder and accept retries happen within a pump, while a test that asks for another
  // interval keeps it.
  void Start(ListenerOptions options = {.idle_limit = {}}) {
    options.port = 0;
    if (options.retry_interval == ListenerOptions{}.retry_interval) {
      options.retry_interval = std::chrono::milliseconds(50);
    }
    // The listener of an earlier loop round is destroyed before the next is made, so only one
    // listens and watches at a time.
    listener_.reset();
    listener_ = std::make_unique<JobListener>(window_, spool_, options);
    listener_->StartUp();
    ASSERT_EQ(listener_->State(), ListenerState::kListening);
    port_ = listener_->Port();
    ASSERT_NE(port_, 0);
  }

  // Returns false if the listener does not get back to listening within PumpUntil's time. Back at
  // listening means the connection's close has been handled and its job finished or kept open.
  bool Listening() {
    return PumpUntil([this] { return listener_->State() == ListenerState::kListening; });
  }
  bool Accepted() {
    return PumpUntil([this] { return listener_->State() == ListenerState::kConnected; });
  }

  // One job from `from`, sent whole; returns once its close has been handled.
  void SendJob(const std::string& bytes, const std::string& from = "127.0.0.1") {
    // Connect returns 0 on success. A close_error of 0 means the server ended the connection
    // normally, not with a reset.
    TestClient client;
    ASSERT_EQ(client.Connect(port_, from), 0);
    ASSERT_TRUE(client.Send(bytes));
    ASSERT_TRUE(client.EndJob());
    EXPECT_EQ(client.close_error(), 0);
    ASSERT_TRUE(Listening());
  }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // The names are sorted so that comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  e2e::TempDir dir_{"veltrani_listener"};
  FakeServerWindow window_;
  platform::FakeProcessRunner runner_;
  // The seconds field of the first job name; the post-increment below gives 5, then 6, then 7.
  int second_ = 5;
  // Holds the clock at one second, as for jobs that come fast.
  bool clock_still_ = false;
  // With a wait of zero, JobSpool::Wait never sleeps. local_time is read once for each job file
  // opened, so jobs opened in a row are named _05, _06, _07.
  JobSpool spool_{window_, runner_, {.wait = std::chrono::milliseconds(0), .local_time = [this] {
                                       std::tm t{};
                                       t.tm_year = 114;
                                       t.tm_mon = 4;
                                       t.tm_mday = 9;
                                       t.tm_hour = 7;
                                       t.tm_min = 3;
                                       t.tm_sec = clock_still_ ? second_ : second_++;
                                       return t;
                                     }}};
  std::unique_ptr<JobListener> listener_;
  std::uint16_t port_ = 0;
  std::vector<std::string> converted_;
  std::function<void()> during_conversion_;
};

TEST_F(JobListenerTest, StoresEveryByteUnchanged) {
  std::string all_values;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all_values.push_back(static_cast<char>(b));
  }
  // 200000 bytes at most 32768 per read take at least seven reads, since 6 × 32768 is 196608.
  std::string large(200000, '\0');  // several reads of at most 32,768 bytes
  std::mt19937 random(7);
  for (char& c : large) c = static_cast<char>(random());
  // The length is given because the literal holds a NUL, at which a plain C-string constructor
  // would stop.
  const std::string jobs[] = {std::string("%!PS\r\n\0\r\r\n\n\x1a\x80\xff", 13), all_values, large};
  Start();
  for (const std::string& job : jobs) SendJob(job);

  ASSERT_EQ(converted_.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(converted_[i] == jobs[i]) << "job " << i;
  // The three jobs opened in turn get seconds 05, 06 and 07. Each log line ends in CR LF.
  EXPECT_EQ(window_.log,
            "127.0.0.1_2014_05_09-07_03_05.pdf\r\n127.0.0.1_2014_05_09-07_03_06.pdf\r\n"
            "127.0.0.1_2014_05_09-07_03_07.pdf\r\n");
  // Each job file deleted after its conversion, which left its PDF.
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.pdf",
                                                       "127.0.0.1_2014_05_09-07_03_06.pdf",
                                                       "127.0.0.1_2014_05_09-07_03_07.pdf"}));
  EXPECT_EQ(window_.Status(), "Wait");
  EXPECT_TRUE(window_.boxes.empty());
}

TEST_F(JobListenerTest, JobFileIsNamedAtTheAcceptAfterThePeer) {
  Start();
  TestClient client;
  ASSERT_EQ(client.Connect(port_, "127.0.0.5"), 0);
  ASSERT_TRUE(Accepted());
  // Two Wait statuses, one from StartUp and one at the accept: the job file exists before any byte
  // arrives, and "Now receiving" comes only with data.
  EXPECT_EQ(window_.statuses, (std::vector<std::string>{"Wait", "Wait"}));
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"127.0.0.5_2014_05_09-07_03_05.ps"});
  ASSERT_TRUE(client.Send("%!PS\n"));
  ASSERT_TRUE(PumpUntil([this] { return window_.Status() == "Now receiving"; }));
  client.Close();
  ASSERT_TRUE(Listening());
  ASSERT_EQ(runner_.requests.size(), 1u);
  ASSERT_EQ(runner_.requests[0].argv.size(), 3u);
  // The converter gets three arguments: the program, the absolute job path and the temporary
  // output name relative to the working folder.
  EXPECT_EQ(runner_.requests[0].argv[1], (dir_ / "127.0.0.5_2014_05_09-07_03_05.ps").string());
  EXPECT_EQ(runner_.requests[0].working_folder, dir_.path().string());
  EXPECT_EQ(window_.log, "127.0.0.5_2014_05_09-07_03_05.pdf\r\n");
  EXPECT_EQ(window_.Status(), "Wait");
}

// A connection that closes without sending a byte still makes a job file, which is converted and
// logged. Meanwhile the status never leaves Wait.
TEST_F(JobListenerTest, EmptyJobIsConvertedAndNeverReceiving) {
  Start();
  SendJob("");
  EXPECT_EQ(converted_, std::vector<std::string>{""});
  EXPECT_EQ(window_.log, "127.0.0.1_2014_05_09-07_03_05.pdf\r\n");
  for (const std::string& status : window_.statuses) EXPECT_EQ(status, "Wait");
}

TEST_F(JobListenerTest, OtherClientsWaitWhileOneIsServedAndWhileConverting) {
  Start();
  TestClient first;
  ASSERT_EQ(first.Connect(port_, "127.0.0.2"), 0);
  ASSERT_TRUE(Accepted());
  TestClient second;
  // The second client sends and ends its job while still queued; the bytes wait for the server to
  // accept it.
  ASSERT_EQ(second.Connect(port_, "127.0.0.3"), 0);  // queued, not refused
  ASSERT_TRUE(second.Send("second"));
  second.HalfClose();
  TestClient third;
  int third_connect = -1;
  during_conversion_ = [&] {
    // Runs inside the first job's conversion, while that job is being finished. The connect still
    // succeeds into the backlog.
    third_connect = third.Connect(port_, "127.0.0.4");
    third.Send("third");
    third.HalfClose();
  };
  ASSERT_TRUE(first.Send("first"));
  first.HalfClose();
  ASSERT_TRUE(first.WaitForClose());
  EXPECT_EQ(third_connect, 0);
  // Cleared so that the second and third conversions do not connect yet another client.
  during_conversion_ = nullptr;
  ASSERT_TRUE(second.WaitForClose());
  ASSERT_TRUE(third.WaitForClose());
  EXPECT_EQ(second.close_error(), 0);
  EXPECT_EQ(third.close_error(), 0);
  ASSERT_TRUE(PumpUntil([this] { return converted_.size() == 3; }));
  EXPECT_EQ(converted_, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(window_.log,
            "127.0.0.2_2014_05_09-07_03_05.pdf\r\n127.0.0.3_2014_05_09-07_03_06.pdf\r\n"
            "127.0.0.4_2014_05_09-07_03_07.pdf\r\n");
}

TEST_F(JobListenerTest, ClientsThatConnectAtOnceAreServedInTurn) {
  clock_still_ = true;
  Start();
  std::mt19937 random(11);
  std::vector<std::string> jobs;
  for (int i = 0; i < 5; ++i) {
    // Job 2 is 1 MiB and the others are 3000 + i bytes, so one long transfer sits between short
    // ones in the queue.
    std::string job(i == 2 ? 1 << 20 : 3000 + i, '\0');
    for (char& c : job) c = static_cast<char>(random());
    jobs.push_back(job);
  }
  TestClient clients[5];
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(clients[i].Connect(port_, "127.0.0." + std::to_string(10 + i)), 0);
  }
  // Each writes its whole job and ends it without waiting for the server.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(clients[i].Send(jobs[i])) << "client " << i;
    clients[i].HalfClose();
  }
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(clients[i].WaitForClose()) << "client " << i;
    EXPECT_EQ(clients[i].close_error(), 0) << "client " << i;
  }
  ASSERT_TRUE(PumpUntil([this] { return converted_.size() == 5; }));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(converted_[i] == jobs[i]) << "job " << i;
  // One second for all: each job takes the next free name, in the order of the connections.
  std::string log;
  for (int i = 0; i < 5; ++i) {
    log += "127.0.0." + std::to_string(10 + i) + "_2014_05_09-07_03_05.pdf\r\n";
  }
  EXPECT_EQ(window_.log, log);
  EXPECT_TRUE(window_.boxes.empty());
}

TEST_F(JobListenerTest, CollectsJobsIntoOneFileUntilOutputToFile) {
  // While collecting, each client's bytes are appended to the open job file, which is named after
  // the first peer. Nothing is converted until FinishJob.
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
  // FinishJob returns at once when no job file is open, so no runner call and no log write follow.
  spool_.FinishJob();  // pressed again: nothing open, nothing happens
  EXPECT_EQ(runner_.requests.size(), 1u);
  EXPECT_EQ(window_.log_sets, 1);
}

TEST_F(JobListenerTest, CheckBoxCountsOnlyAtTheClose) {
  Start();
  // The check box is read only when the client closes. Round false collects during the connection
  // and converts at the close. Round true does the reverse and leaves the file open, so only the
  // first round's "x" is converted.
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

TEST_F(JobListenerTest, OutputToFileWhileAClientSendsKeepsTheRestAsANewJob) {
  window_.multi_job = true;
  Start();
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  ASSERT_TRUE(client.Send("before"));
  ASSERT_TRUE(PumpUntil([this] { return window_.Status() == "Now receiving"; }));
  // This closes and converts the file holding "before". The client's later bytes need a job file,
  // so one is made anew for the same peer and, still collecting, stays open.
  spool_.FinishJob();
  ASSERT_TRUE(client.Send("after"));
  ASSERT_TRUE(client.EndJob());
  ASSERT_TRUE(Listening());
  EXPECT_EQ(converted_, std::vector<std::string>{"before"});
  ASSERT_TRUE(spool_.IsJobFileOpen());  // still collecting, from the rest of that client's job
  spool_.FinishJob();
  EXPECT_EQ(converted_, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(window_.Status(), "Wait");
}

TEST_F(JobListenerTest, ResetEndsTheConnectionLikeAClose) {
  Start();
  // A reset is handled like a close. The non-collecting round converts at once, and the collecting
  // round leaves its file open. SendJob("more") then appends to that open file, giving "reset
  // jobmore".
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
  // Only the first run exits with 1; later runs use the fake's default result. The fake wrote
  // nothing, so the spool's empty temporary output is unlinked and only the .ps is left.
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

// The folder does not exist, so the spool's folder check fails and no client is accepted. Over 300
// ms at 50 ms retries, the check runs several times but the box is shown once. Once the folder is
// made, a retry takes the queued clients in connection order.
TEST_F(JobListenerTest, MissingFolderHoldsClientsUnreadUntilItIsMade) {
  window_.folder = (dir_ / "missing").string();
  Start();
  const std::string job(100000, 'x');
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  ASSERT_TRUE(client.Send(job));
  client.HalfClose();
  TestClient second;
  ASSERT_EQ(second.Connect(port_, "127.0.0.2"), 0);
  ASSERT_TRUE(PumpUntil([this] { return listener_->HoldingClients(); }));
  // Several checks later: still one box, nothing taken, nothing made.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  const Box open_failed{"Can't open the file.", "File_write", BoxIcon::kNone};
  EXPECT_EQ(window_.boxes, std::vector<Box>{open_failed});
  EXPECT_EQ(listener_->State(), ListenerState::kListening);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  fs::create_directory(dir_ / "missing");
  ASSERT_TRUE(client.WaitForClose());
  EXPECT_EQ(client.close_error(), 0);
  ASSERT_TRUE(second.Send("second"));
  ASSERT_TRUE(second.EndJob());
  ASSERT_TRUE(PumpUntil([this] { return converted_.size() == 2; }));
  EXPECT_TRUE(converted_[0] == job);
  EXPECT_EQ(converted_[1], "second");
  EXPECT_EQ(window_.boxes.size(), 1u);
  EXPECT_FALSE(listener_->HoldingClients());
}

TEST_F(JobListenerTest, ChoosingAWorkingFolderLetsHeldClientsIn) {
  window_.folder = (dir_ / "missing").string();
  // With a one-hour retry interval, only OutputFolderChanged can let the held client in.
  Start({.idle_limit = {}, .retry_interval = std::chrono::hours(1)});  // no check by the timer
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  ASSERT_TRUE(client.Send("held job"));
  client.HalfClose();
  ASSERT_TRUE(PumpUntil([this] { return listener_->HoldingClients(); }));
  window_.folder = dir_.path().string();
  listener_->OutputFolderChanged();
  ASSERT_TRUE(client.WaitForClose());
  EXPECT_EQ(converted_, std::vector<std::string>{"held job"});
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.pdf"});
}

TEST_F(JobListenerTest, FolderThatFailsAfterTheCheckRefusesTheClient) {
  Start();
  // The folder passes the check, but the job file cannot be made: every name is taken.
  clock_still_ = true;
  e2e::WriteFile(dir_ / "foreign", "");
  // All 10000 numbered PDF names are taken by links, and a taken PDF name skips the whole name.
  // With the clock held at _05, OpenJobFile runs out of numbers and fails, and the client is
  // refused with a reset.
  for (int number = 1; number <= 10000; ++number) {
    fs::create_symlink("foreign",
                       dir_ / (NumberedJobName("127.0.0.1_2014_05_09-07_03_05", number) + ".pdf"));
  }
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  client.Send("job");
  ASSERT_TRUE(client.WaitForClose());
  EXPECT_EQ(client.close_error(), ECONNRESET);
  EXPECT_EQ(window_.boxes,
            (std::vector<Box>{{"Can't open the file.", "File_write", BoxIcon::kNone}}));
  EXPECT_TRUE(converted_.empty());
}

TEST_F(JobListenerTest, WriteErrorRefusesTheClientAndKeepsWhatArrived) {
  for (const bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "collecting" : "one job");
    // Each round empties the folder, log and boxes so that its expectations start fresh.
    window_.multi_job = collect;  // a job that cannot be written whole is not collected further
    window_.boxes.clear();
    spool_.ClearLog();
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    Start();
    // With this limit the job file stops at 50000 bytes. The write failure skips conversion and
    // logs the job as kept, even while collecting.
    FileSizeLimit limit(50000);
    TestClient client;
    ASSERT_EQ(client.Connect(port_), 0);
    // The client finds out while it sends, or at the latest as it waits for the end.
    const bool sent = client.Send(std::string(400000, 'x'));
    if (sent) client.HalfClose();
    ASSERT_TRUE(client.WaitForClose());
    EXPECT_TRUE(!sent || client.close_error() == ECONNRESET) << client.close_error();
    ASSERT_TRUE(Listening());
    EXPECT_EQ(window_.boxes,
              (std::vector<Box>{{"Can't write the file.", "File_write", BoxIcon::kNone}}));
    EXPECT_FALSE(spool_.IsJobFileOpen());
    EXPECT_TRUE(runner_.requests.empty());
    EXPECT_EQ(fs::file_size(dir_ / "127.0.0.1_2014_05_09-07_03_05.ps"), 50000u);
    EXPECT_EQ(window_.log,
              "127.0.0.1_2014_05_09-07_03_05.pdf (conversion failed; job kept as "
              "127.0.0.1_2014_05_09-07_03_05.ps)\r\n");
    EXPECT_EQ(window_.Status(), "Wait");
    // The second round then reuses the _05 name, which is free again because the folder was
    // emptied.
    second_ = 5;
  }
}

TEST_F(JobListenerTest, SecondFailingClientOpensNoSecondBox) {
  // Both jobs, 5000 bytes each, exceed the 1000-byte limit.
  FileSizeLimit limit(1000);
  std::vector<int> errors;
  // The user leaves the first box open while the next client's job fails too.
  window_.on_box = [&] {
    // Cleared first, so the hook runs for the first box only. The second client is served inside
    // that box's event loop, while the box is still open.
    window_.on_box = nullptr;
    TestClient next;
    if (next.Connect(port_, "127.0.0.2") != 0) return;
    next.Send(std::string(5000, 'y'));
    next.WaitForClose();
    errors.push_back(next.close_error());
  };
  Start();
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  client.Send(std::string(5000, 'x'));
  ASSERT_TRUE(client.WaitForClose());
  ASSERT_TRUE(Listening());
  EXPECT_EQ(errors, std::vector<int>{ECONNRESET});
  EXPECT_EQ(window_.boxes,
            (std::vector<Box>{{"Can't write the file.", "File_write", BoxIcon::kNone}}));
  // The second client's job file was made, at second 06, before its write failed. Its failure
  // shows no box of its own while the first one is open.
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"127.0.0.1_2014_05_09-07_03_05.ps",
                                                       "127.0.0.2_2014_05_09-07_03_06.ps"}));
}

// A client that stops sending for 300 ms is ended with a normal close, not a reset, and its log
// line is marked idle. While collecting, the next client's bytes join the same file. That file is
// named _07 because the first round used 05 and 06.
TEST_F(JobListenerTest, IdleConnectionIsEndedAndItsJobFinished) {
  for (const bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "collecting" : "one job");
    window_.multi_job = collect;
    converted_.clear();
    spool_.ClearLog();
    Start({.idle_limit = std::chrono::milliseconds(300)});
    TestClient quiet;
    ASSERT_EQ(quiet.Connect(port_, "127.0.0.2"), 0);
    ASSERT_TRUE(quiet.Send("half a job"));
    // Another client waits behind the quiet one and is served once it has been let go.
    TestClient next;
    ASSERT_EQ(next.Connect(port_, "127.0.0.3"), 0);
    ASSERT_TRUE(next.Send(" and the next"));
    next.HalfClose();
    ASSERT_TRUE(quiet.WaitForClose());
    EXPECT_EQ(quiet.close_error(), 0);
    ASSERT_TRUE(next.WaitForClose());
    ASSERT_TRUE(Listening());
    if (collect) {
      EXPECT_TRUE(converted_.empty());
      spool_.FinishJob();
      EXPECT_EQ(converted_, std::vector<std::string>{"half a job and the next"});
      EXPECT_EQ(window_.log, "127.0.0.2_2014_05_09-07_03_07.pdf (client idle for 0.3 s)\r\n");
    } else {
      EXPECT_EQ(converted_, (std::vector<std::string>{"half a job", " and the next"}));
      EXPECT_EQ(window_.log,
                "127.0.0.2_2014_05_09-07_03_05.pdf (client idle for 0.3 s)\r\n"
                "127.0.0.3_2014_05_09-07_03_06.pdf\r\n");
    }
  }
}

TEST_F(JobListenerTest, SlowButSteadyClientIsNeverCutOff) {
  Start({.idle_limit = std::chrono::milliseconds(300)});
  TestClient client;
  ASSERT_EQ(client.Connect(port_), 0);
  std::string job;
  // A byte every 100 ms for well over the limit.
  for (int i = 0; i < 12; ++i) {
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    PumpUntil([&] { return std::chrono::steady_clock::now() > next; });
    job.push_back(static_cast<char>('a' + i));
    ASSERT_TRUE(client.Send(job.substr(job.size() - 1)));
  }
  ASSERT_TRUE(client.EndJob());
  EXPECT_EQ(converted_, std::vector<std::string>{job});
  EXPECT_EQ(window_.log, "127.0.0.1_2014_05_09-07_03_05.pdf\r\n");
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

  JobListener busy(window_, spool_, {.port = ntohs(address.sin_port)});
  busy.StartUp();
  close(holder);
  // Both failures are shown and the listener stays not listening. StartUp still sets the status to
  // Wait.
  EXPECT_EQ(window_.boxes, (std::vector<Box>{{"bind() failed", "Error", BoxIcon::kWarning},
                                             {"listen() failed", "Error", BoxIcon::kWarning}}));
  EXPECT_EQ(window_.statuses, std::vector<std::string>{"Wait"});
  EXPECT_EQ(busy.State(), ListenerState::kNotListening);
}

TEST_F(JobListenerTest, FailedAcceptIsReportedOnceAndTheClientServedLater) {
  Start();
  TestClient waiting;
  ASSERT_EQ(waiting.Connect(port_), 0);  // in the queue until the server takes it
  ASSERT_TRUE(waiting.Send("queued"));
  waiting.HalfClose();
  // No descriptor can be made for the accepted connection, for several tries.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  // open returns the lowest free descriptor. With the limit set to that number, no new descriptor
  // can be made: if 0 to 5 are in use, open gives 6, and a limit of 6 allows only 0 to 5.
  const int lowest_free = open("/dev/null", O_RDONLY);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Accept fails at every 50 ms retry while the limit holds, yet one box is expected. After the
  // limit is restored, the queued client is served.
  const bool reported = PumpUntil([this] { return !window_.boxes.empty(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(reported);
  EXPECT_EQ(window_.boxes,
            (std::vector<Box>{{"Accepting connection failed", "Error", BoxIcon::kWarning}}));
  ASSERT_TRUE(waiting.WaitForClose());
  EXPECT_EQ(waiting.close_error(), 0);
  EXPECT_EQ(converted_, std::vector<std::string>{"queued"});
  EXPECT_EQ(listener_->State(), ListenerState::kListening);
  EXPECT_EQ(window_.Status(), "Wait");
}

TEST(IdleSetting, TextsThatAreALimit) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"270", 270},
      {"0", 0},
      {"2000000", 2000000},
      {"2000001", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"30s", std::nullopt},
      {"99999999999", std::nullopt},
  };
  // Only plain decimal digits up to 2000000 are a limit, and 0 means no limit. Empty text, signs,
  // fractions, suffixes and larger numbers give nullopt.
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseIdleSeconds(text), seconds) << text;
}

}  // namespace
}  // namespace veltrani

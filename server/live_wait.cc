#include "server/live_wait.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

namespace veltrani {
namespace {

constexpr QEventLoop::ProcessEventsFlags kLeaveOutUserInput = QEventLoop::ExcludeUserInputEvents;
// How often the end of a program is looked for where the system gives no process descriptor.
constexpr std::chrono::milliseconds kEndLookInterval{20};

// Runs `loop` until `done` holds; the handlers that change what `done` reads quit the loop. An
// exit asked of every loop (QCoreApplication::exit) leaves `loop` at once from then on, so the
// wait then goes on event by event instead of spinning.
void LoopUntil(QEventLoop& loop, const std::function<bool()>& done) {
  while (!done()) {
    loop.exec(kLeaveOutUserInput);
    if (!done())
      QCoreApplication::processEvents(kLeaveOutUserInput | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace

void LiveSleep(std::chrono::milliseconds length) {
  if (length.count() <= 0) return;
  if (QCoreApplication::instance() == nullptr) {
    std::this_thread::sleep_for(length);
    return;
  }
  QEventLoop loop;
  bool over = false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    over = true;
    loop.quit();
  });
  timer.start(length);
  LoopUntil(loop, [&] { return over; });
}

platform::ProcessResult LiveProcessRunner::Run(const platform::ProcessRequest& request) {
  if (QCoreApplication::instance() == nullptr) return platform::RealProcessRunner().Run(request);
  const platform::StartedProcess started = platform::StartProcess(request);
  if (!started.Started()) return platform::NotStartedResult(started.error);
  const pid_t pid = started.pid;
  QEventLoop loop;
  bool ended = false;
  bool timed_out = false;

  const auto look_for_end = [&] {
    if (ended || !platform::HasEnded(pid)) return;
    ended = true;
    loop.quit();
  };
  const int pid_fd = platform::OpenProcessDescriptor(pid);
  std::unique_ptr<QSocketNotifier> end_notifier;
  QTimer end_look;
  if (pid_fd >= 0) {
    end_notifier = std::make_unique<QSocketNotifier>(pid_fd, QSocketNotifier::Read);
    QObject::connect(end_notifier.get(), &QSocketNotifier::activated, &loop, look_for_end);
  } else {
    QObject::connect(&end_look, &QTimer::timeout, &loop, look_for_end);
    end_look.start(kEndLookInterval);
  }

  QTimer limit;
  if (request.time_limit) {
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
      look_for_end();
      if (ended) return;
      timed_out = true;
      // The end that the kill brings wakes the loop.
      platform::StopProcess(pid);
    });
    limit.start(*request.time_limit);
  }

  // The captured output is read to its end, as RealProcessRunner does.
  int output_fd = started.output_fd;
  std::string output;
  std::unique_ptr<QSocketNotifier> output_notifier;
  if (output_fd >= 0) {
    output_notifier = std::make_unique<QSocketNotifier>(output_fd, QSocketNotifier::Read);
    QObject::connect(output_notifier.get(), &QSocketNotifier::activated, &loop, [&] {
      char buffer[65536];
      const ssize_t n = read(output_fd, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      output_notifier->setEnabled(false);
      close(output_fd);
      output_fd = -1;
      loop.quit();
    });
  }

  LoopUntil(loop, [&] { return ended && (output_fd < 0 || timed_out); });

  output_notifier.reset();
  if (output_fd >= 0) close(output_fd);
  end_notifier.reset();
  if (pid_fd >= 0) close(pid_fd);
  platform::ProcessResult result = platform::ReapProcess(pid, timed_out);
  if (result.Started()) result.output = std::move(output);
  return result;
}

}  // namespace veltrani

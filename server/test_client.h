#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/e2e_support.h"

namespace veltrani {

// Writes fail beyond `bytes` while it lives, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved_;
    tight.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Runs the event loop until `condition` holds, at most `limit`.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return e2e::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return condition();
      },
      limit);
}

// A print client on the loopback network. Sending runs the event loop whenever the socket is
// full, so that a server on the same thread can drain it.
class TestClient {
 public:
  TestClient() = default;
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Connects from `from` (any 127.x.y.z address) to 127.0.0.1:port; returns the errno or 0.
  int Connect(std::uint16_t port, const std::string& from = "127.0.0.1") {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) return 0;
    const int error = errno;
    Close();
    return error;
  }

  // Sends every byte; false on an error or when the server has not taken them within 10 s.
  bool Send(const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const ssize_t n =
          send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        QCoreApplication::processEvents();
      } else {
        return false;
      }
    }
    return true;
  }

  // Ends the job as a printing client does and returns once the server has closed its end of
  // the connection, which it does as it handles the close; false if that takes over 10 s.
  bool EndJob() {
    HalfClose();
    return WaitForClose();
  }

  // Tells the server that the job is complete, without waiting for anything.
  void HalfClose() { shutdown(fd_, SHUT_WR); }

  // Waits until the server has closed the connection (at most `limit`) and closes this end.
  // close_error() then tells how: 0 for an orderly close, the errno of a reset otherwise.
  bool WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    close_error_ = 0;
    const bool closed = PumpUntil(
        [this] {
          char byte;
          const ssize_t n = recv(fd_, &byte, 1, MSG_DONTWAIT);
          if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) close_error_ = errno;
          return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        limit);
    Close();
    return closed;
  }
  int close_error() const { return close_error_; }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Ends the connection with a reset instead of an orderly close.
  void Reset() {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
  }

 private:
  int fd_ = -1;
  int close_error_ = 0;
};

}  // namespace veltrani

#include "server/job_listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

namespace veltrani {
namespace {

void CloseWatched(int& fd, QSocketNotifier*& notifier) {
  if (notifier != nullptr) {
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
  }
  if (fd >= 0) close(fd);
  fd = -1;
}

// Errors after which there is simply nothing to take or read at the moment.
bool NothingThereYet(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

std::string PeerAddressText(const in_addr& address) {
  const auto* octets = reinterpret_cast<const unsigned char*>(&address.s_addr);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  return text;
}

JobListener::JobListener(ServerWindow& window, JobSpool& spool, std::uint16_t port)
    : window_(window), spool_(spool), port_(port), buffer_(kReceiveSize) {}

JobListener::~JobListener() {
  CloseConnection();
  CloseListening();
}

ListenerState JobListener::State() const {
  if (connection_fd_ >= 0) return ListenerState::kConnected;
  if (listen_fd_ >= 0) return ListenerState::kListening;
  return ListenerState::kNotListening;
}

void JobListener::StartUp() {
  ListenAgain();
}

int JobListener::StartListening() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (listen_fd_ < 0) {
    ShowError("Socket() failed");
    return 1;
  }
  // Lets the port be bound again at once while the last connection lingers in TIME_WAIT.
  const int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    CloseListening();
    ShowError("bind() failed");
    return 1;
  }
  if (listen(listen_fd_, 5) != 0) {
    CloseListening();
    ShowError("listen() failed");
    return 1;
  }
  if (port_ == 0) {
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  auto* notifier = new QSocketNotifier(listen_fd_, QSocketNotifier::Read, &notifier_owner_);
  if (!notifier->isValid()) {
    delete notifier;
    CloseListening();
    ShowError("WSAAsyncSelect() failed");
    return 1;
  }
  listen_notifier_ = notifier;
  QObject::connect(notifier, &QSocketNotifier::activated, &notifier_owner_, [this, notifier] {
    if (notifier == listen_notifier_) OnAccept();
  });
  return 0;
}

void JobListener::OnAccept() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // A client that gave up before it was taken leaves nothing to report.
    if (NothingThereYet(errno) || errno == ECONNABORTED) return;
    // The box's event loop must not bring this event back while it is open.
    listen_notifier_->setEnabled(false);
    ShowError("Accepting connection failed");
    // A fresh listening socket, so that the server goes on serving.
    ListenAgain();
    return;
  }
  CloseListening();
  connection_fd_ = fd;
  if (!spool_.IsJobFileOpen()) spool_.OpenJobFile(PeerAddressText(peer.sin_addr));
  window_.SetStatusText("Wait");

  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &notifier_owner_);
  if (!notifier->isValid()) {
    delete notifier;
    ShowError("WSAAsyncSelect() failed");
    OnConnectionEnded();
    return;
  }
  connection_notifier_ = notifier;
  QObject::connect(notifier, &QSocketNotifier::activated, &notifier_owner_, [this, notifier] {
    if (notifier == connection_notifier_) OnRead();
  });
}

void JobListener::OnRead() {
  const ssize_t n = recv(connection_fd_, buffer_.data(), buffer_.size(), 0);
  if (n > 0) {
    // The status comes first: a box about the job file runs an event loop in which this
    // connection may end and the status turn back to "Wait".
    window_.SetStatusText("Now receiving");
    spool_.WriteReceived(buffer_.data(), static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && NothingThereYet(errno)) return;
  // 0: the client has closed the connection. An error (a reset) ends it the same way.
  OnConnectionEnded();
}

void JobListener::OnConnectionEnded() {
  CloseConnection();
  CloseListening();
  // A job that could not be written whole is not collected further.
  if (!window_.MultiJobChecked() || spool_.JobWriteFailed()) spool_.FinishJob();
  ListenAgain();
}

void JobListener::ListenAgain() {
  CloseListening();
  if (StartListening() != 0) ShowError("listen() failed");
  window_.SetStatusText("Wait");
}

void JobListener::CloseListening() {
  CloseWatched(listen_fd_, listen_notifier_);
}

void JobListener::CloseConnection() {
  CloseWatched(connection_fd_, connection_notifier_);
}

void JobListener::ShowError(const std::string& text) {
  window_.ShowMessageBox(text, "Error", BoxIcon::kWarning);
}

}  // namespace veltrani

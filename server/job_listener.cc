#include "server/job_listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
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

// Accept errors that pass by themselves: the connection stays queued and is taken later.
bool ShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::string IdleNote(std::chrono::milliseconds limit) {
  char text[64];
  std::snprintf(text, sizeof text, "client idle for %g s",
                static_cast<double>(limit.count()) / 1000.0);
  return text;
}

}  // namespace

std::string PeerAddressText(const in_addr& address) {
  const auto* octets = reinterpret_cast<const unsigned char*>(&address.s_addr);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  return text;
}

JobListener::JobListener(ServerWindow& window, JobSpool& spool, ListenerOptions options)
    : window_(window),
      spool_(spool),
      options_(options),
      port_(options.port),
      idle_timer_(new QTimer(&notifier_owner_)),
      retry_timer_(new QTimer(&notifier_owner_)),
      buffer_(kReceiveSize) {
  idle_timer_->setSingleShot(true);
  QObject::connect(idle_timer_, &QTimer::timeout, &notifier_owner_, [this] { OnIdleTimer(); });
  retry_timer_->setInterval(static_cast<int>(options_.retry_interval.count()));
  QObject::connect(retry_timer_, &QTimer::timeout, &notifier_owner_, [this] {
    if (accept_paused_) {
      accept_paused_ = false;
      TakeNextClient();
    }
    if (holding_) CheckHeldFolder();
    if (!accept_paused_ && !holding_) retry_timer_->stop();
  });
  spool_.SetBusyHandler([this](bool busy) { OnSpoolBusy(busy); });
}

JobListener::~JobListener() {
  spool_.SetBusyHandler(nullptr);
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
  if (listen(listen_fd_, kListenBacklog) != 0) {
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
  TakeNextClient();
  return 0;
}

void JobListener::OutputFolderChanged() {
  if (holding_) CheckHeldFolder();
}

void JobListener::TakeNextClient() {
  if (listen_notifier_ == nullptr) return;
  listen_notifier_->setEnabled(connection_fd_ < 0 && !spool_.IsFinishing() && !holding_ &&
                               !accept_paused_);
}

void JobListener::OnAccept() {
  listen_notifier_->setEnabled(false);
  // A new job needs a file; a collected one goes on in the file that is open.
  if (!spool_.IsJobFileOpen() && !spool_.OutputFolderTakesNewFile()) {
    HoldClients();
    return;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A client that gave up before it was taken leaves nothing to report.
    if (NothingThereYet(error) || error == ECONNABORTED) {
      TakeNextClient();
    } else if (ShortOfResources(error)) {
      // The queued clients stay queued and are taken once there is room again.
      accept_paused_ = true;
      retry_timer_->start();
      if (!accept_failure_reported_) {
        accept_failure_reported_ = true;
        ShowError("Accepting connection failed");
      }
    } else {
      ShowError("Accepting connection failed");
      // A fresh listening socket, so that the server goes on serving.
      ListenAgain();
    }
    return;
  }
  accept_failure_reported_ = false;
  connection_fd_ = fd;
  peer_ = PeerAddressText(peer.sin_addr);
  if (!HasJobFile()) return;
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
  last_byte_ = std::chrono::steady_clock::now();
  if (options_.idle_limit.count() > 0) {
    idle_timer_->start(static_cast<int>(options_.idle_limit.count()));
  }
}

void JobListener::OnRead() {
  const ssize_t n = recv(connection_fd_, buffer_.data(), buffer_.size(), 0);
  if (n > 0) {
    last_byte_ = std::chrono::steady_clock::now();
    window_.SetStatusText("Now receiving");
    // "Output to File" may have finished the collection while this client was sending: the
    // rest of its bytes start a job of their own.
    if (!HasJobFile()) return;
    if (!spool_.WriteReceived(buffer_.data(), static_cast<std::size_t>(n))) {
      // The job can no longer be stored whole: the client is told at once and keeps it; what
      // did arrive stays in the job file, which is finished as failed.
      RefuseConnection();
      OnConnectionEnded();
      spool_.ShowFileBox("Can't write the file.");
    }
    return;
  }
  if (n < 0 && NothingThereYet(errno)) return;
  // 0: the client has closed the connection. An error (a reset) ends it the same way.
  OnConnectionEnded();
}

void JobListener::OnIdleTimer() {
  if (connection_fd_ < 0) return;
  if (spool_.IsFinishing()) {
    // Its bytes are not read while a job is finished; the limit starts again afterwards.
    idle_timer_->start(static_cast<int>(options_.idle_limit.count()));
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte_);
  if (quiet < options_.idle_limit) {
    // Bytes came meanwhile: the limit counts from the last of them.
    idle_timer_->start(static_cast<int>((options_.idle_limit - quiet).count()));
    return;
  }
  spool_.AddLogNote(IdleNote(options_.idle_limit));
  OnConnectionEnded();
}

void JobListener::OnConnectionEnded() {
  CloseConnection();
  // A job that could not be written whole is not collected further.
  if (!window_.MultiJobChecked() || spool_.JobWriteFailed()) spool_.FinishJob();
  window_.SetStatusText("Wait");
  TakeNextClient();
}

bool JobListener::HasJobFile() {
  if (spool_.IsJobFileOpen() || spool_.OpenJobFile(peer_)) return true;
  RefuseConnection();
  HoldClients();
  return false;
}

void JobListener::RefuseConnection() {
  if (connection_fd_ >= 0) {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(connection_fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  CloseConnection();
}

void JobListener::HoldClients() {
  holding_ = true;
  TakeNextClient();
  retry_timer_->start();
  if (hold_reported_) return;
  hold_reported_ = true;
  spool_.ShowFileBox("Can't open the file.");
}

void JobListener::CheckHeldFolder() {
  if (!spool_.OutputFolderTakesNewFile()) return;
  holding_ = false;
  hold_reported_ = false;
  TakeNextClient();
}

void JobListener::OnSpoolBusy(bool busy) {
  if (busy) {
    if (listen_notifier_ != nullptr) listen_notifier_->setEnabled(false);
    if (connection_notifier_ != nullptr) connection_notifier_->setEnabled(false);
    return;
  }
  if (connection_notifier_ != nullptr) {
    connection_notifier_->setEnabled(true);
    last_byte_ = std::chrono::steady_clock::now();
  }
  TakeNextClient();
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
  idle_timer_->stop();
  CloseWatched(connection_fd_, connection_notifier_);
}

void JobListener::ShowError(const std::string& text) {
  window_.ShowMessageBox(text, "Error", BoxIcon::kWarning);
}

}  // namespace veltrani

#pragma once

#include <netinet/in.h>

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/job_spool.h"
#include "server/server_window.h"

class QSocketNotifier;
class QTimer;

namespace veltrani {

inline constexpr std::uint16_t kDefaultPort = 9100;
// One read of at most this many bytes for each time the connection is readable.
inline constexpr std::size_t kReceiveSize = 32768;
// Connections the system completes and holds for the server while it serves another client.
inline constexpr int kListenBacklog = 64;
// What network printers commonly allow a connection that brings nothing.
inline constexpr int kDefaultIdleSeconds = 270;

struct ListenerOptions {
  // Port 0 takes a free port at the first listening and keeps it for the rest of the run.
  std::uint16_t port = kDefaultPort;
  // A connection that has brought no byte for this long is ended as if the client had closed
  // it; zero means no limit.
  std::chrono::milliseconds idle_limit = std::chrono::seconds(kDefaultIdleSeconds);
  // While the output folder takes no new file, or the system gives no connection, the server
  // tries again this often.
  std::chrono::milliseconds retry_interval = std::chrono::seconds(3);
};

// The client's IPv4 address as dotted decimal text without leading zeros ("10.0.0.5").
std::string PeerAddressText(const in_addr& address);

enum class ListenerState { kNotListening, kListening, kConnected };

// Makes the server a raw network printer: serves one TCP client at a time on the port, hands
// every byte that arrives to the spool and finishes or keeps collecting the job when the client
// closes the connection. The listening socket stays open for the whole run; clients that connect
// while one is served, or while a job is finished, wait in the system's queue and are taken in
// the order in which they connected. No client is taken while its job could not be stored: a
// job that fails all the same is refused with a reset, so that its client keeps it.
//
// Socket events are watched with QSocketNotifier on the calling thread and handled one at a time,
// in order, also inside the event loops of message boxes.
class JobListener {
 public:
  JobListener(ServerWindow& window, JobSpool& spool, ListenerOptions options = {});
  ~JobListener();
  JobListener(const JobListener&) = delete;
  JobListener& operator=(const JobListener&) = delete;

  // The start-up that the window runs as it opens: starts listening (two boxes if that fails)
  // and sets the status to "Wait".
  void StartUp();
  // 0 when the listening socket is open and watched; 1 after a failure, which it has shown.
  int StartListening();

  // The user chose another output folder: clients held back for want of a folder are taken
  // at once if it works.
  void OutputFolderChanged();

  std::uint16_t Port() const { return port_; }
  ListenerState State() const;
  // Clients are held in the queue because the output folder takes no new file.
  bool HoldingClients() const { return holding_; }

 private:
  void OnAccept();
  void OnRead();
  void OnIdleTimer();
  // The client closed the connection, or it ended with an error (a reset).
  void OnConnectionEnded();
  // A job file is open for the connection's bytes, or one was made for its peer. If none can be
  // made, the client is refused and the others held back; returns false then.
  bool HasJobFile();
  // The job cannot be stored: the client is refused with a reset, so that it keeps its job.
  void RefuseConnection();
  // Holds clients back until the output folder takes a new file again; says so once.
  void HoldClients();
  void CheckHeldFolder();
  void OnSpoolBusy(bool busy);
  // Lets the next client in when nothing is being served or finished.
  void TakeNextClient();
  void ListenAgain();
  void CloseListening();
  void CloseConnection();
  void ShowError(const std::string& text);

  ServerWindow& window_;
  JobSpool& spool_;
  ListenerOptions options_;
  std::uint16_t port_;
  int listen_fd_ = -1;
  int connection_fd_ = -1;
  std::string peer_;
  std::chrono::steady_clock::time_point last_byte_;
  bool holding_ = false;
  bool hold_reported_ = false;
  bool accept_paused_ = false;
  bool accept_failure_reported_ = false;
  // Owns the notifiers and timers; a closed socket's notifier is deleted later, as it may be the
  // one whose signal is being handled.
  QObject notifier_owner_;
  QSocketNotifier* listen_notifier_ = nullptr;
  QSocketNotifier* connection_notifier_ = nullptr;
  QTimer* idle_timer_ = nullptr;
  QTimer* retry_timer_ = nullptr;
  std::vector<char> buffer_;
};

}  // namespace veltrani

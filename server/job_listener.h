#pragma once

#include <netinet/in.h>

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/job_spool.h"
#include "server/server_window.h"

class QSocketNotifier;

namespace veltrani {

inline constexpr std::uint16_t kDefaultPort = 9100;
// One read of at most this many bytes for each time the connection is readable.
inline constexpr std::size_t kReceiveSize = 32768;

// The client's IPv4 address as dotted decimal text without leading zeros ("10.0.0.5").
std::string PeerAddressText(const in_addr& address);

enum class ListenerState { kNotListening, kListening, kConnected };

// Makes the server a raw network printer: accepts one TCP client at a time on the port, hands
// every byte that arrives to the spool and finishes or keeps collecting the job when the client
// closes the connection. No listening socket exists while a client is connected or while its job
// is converted, so other clients are refused meanwhile.
//
// Socket events are watched with QSocketNotifier on the calling thread and handled one at a time,
// in order, also inside the event loops of message boxes.
class JobListener {
 public:
  // Port 0 takes a free port at the first listening and keeps it for the rest of the run.
  JobListener(ServerWindow& window, JobSpool& spool, std::uint16_t port = kDefaultPort);
  ~JobListener();
  JobListener(const JobListener&) = delete;
  JobListener& operator=(const JobListener&) = delete;

  // The start-up that the window runs as it opens: starts listening (two boxes if that fails)
  // and sets the status to "Wait".
  void StartUp();
  // 0 when the listening socket is open and watched; 1 after a failure, which it has shown.
  int StartListening();

  std::uint16_t Port() const { return port_; }
  ListenerState State() const;

 private:
  void OnAccept();
  void OnRead();
  // The client closed the connection, or it ended with an error (a reset).
  void OnConnectionEnded();
  void ListenAgain();
  void CloseListening();
  void CloseConnection();
  void ShowError(const std::string& text);

  ServerWindow& window_;
  JobSpool& spool_;
  std::uint16_t port_;
  int listen_fd_ = -1;
  int connection_fd_ = -1;
  // Owns the notifiers; a closed socket's notifier is deleted later, as it may be the one whose
  // signal is being handled.
  QObject notifier_owner_;
  QSocketNotifier* listen_notifier_ = nullptr;
  QSocketNotifier* connection_notifier_ = nullptr;
  std::vector<char> buffer_;
};

}  // namespace veltrani

#include "platform/x_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using EventMatch = std::function<bool(const XEvent&)>;

// Property pieces a reader asks for at once, in 32-bit units (1 MiB).
constexpr long kReadUnits = 256 * 1024;

// The atoms both sides use, fetched in one round trip.
struct Atoms {
  Atom clipboard;
  Atom targets;
  Atom timestamp;
  Atom utf8_string;
  Atom text_plain_utf8;
  Atom text;
  Atom text_plain;
  Atom incr;
  Atom net_wm_pid;
  Atom transfer;  // the property on our own window that carries texts and time stamps
};

Atoms InternAtoms(Display* display) {
  const char* names[] = {
      "CLIPBOARD", "TARGETS",    "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8",
      "TEXT",      "text/plain", "INCR",      "_NET_WM_PID", "CLIPBOARD_TRANSFER"};
  Atom a[std::size(names)];
  XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, a);
  return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
}

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// An error reply (a requestor window that has gone, say) is not fatal while this object lives;
// Xlib's default handler would end the whole process.
class QuietXErrors {
 public:
  QuietXErrors() : previous_(XSetErrorHandler(IgnoreXError)) {}
  ~QuietXErrors() { XSetErrorHandler(previous_); }
  QuietXErrors(const QuietXErrors&) = delete;
  QuietXErrors& operator=(const QuietXErrors&) = delete;

 private:
  XErrorHandler previous_;
};

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60 * 60 * 1000));
}

// Waits until an event that `match` accepts arrives, at most until `deadline`; other events
// stay queued.
bool WaitForEvent(Display* display, const EventMatch& match, Clock::time_point deadline,
                  XEvent* event) {
  const auto predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
    return (*reinterpret_cast<const EventMatch*>(arg))(*e) ? True : False;
  };
  for (;;) {
    // XCheckIfEvent reads what has come, flushes, and looks at the queue once more after the
    // flush (which may read too), so that poll cannot sleep over an event it has taken in.
    if (XCheckIfEvent(display, event, predicate,
                      reinterpret_cast<XPointer>(const_cast<EventMatch*>(&match)))) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, MillisecondsUntil(deadline));
  }
}

void DiscardEventsFor(Display* display, Window window) {
  XEvent event;
  while (WaitForEvent(
      display, [window](const XEvent& e) { return e.xany.window == window; }, Clock::now(),
      &event)) {
  }
}

Window CreateOwnWindow(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  return window;
}

// A real server time for our window: the time of the change that a zero-length append makes.
bool ServerTime(Display* display, Window window, Atom property, Clock::time_point deadline,
                Time* time) {
  const unsigned char nothing = 0;
  XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XEvent event;
  if (!WaitForEvent(
          display,
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window &&
                   e.xproperty.atom == property;
          },
          deadline, &event)) {
    return false;
  }
  *time = event.xproperty.time;
  return true;
}

// X times are 32-bit millisecond counts that wrap around.
bool IsBefore(Time a, Time b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) <
         0;
}

// The largest text one ChangeProperty request can carry on this connection.
std::size_t LargestPropertyChunk(Display* display) {
  long units = XExtendedMaxRequestSize(display);
  if (units == 0) units = XMaxRequestSize(display);
  return static_cast<std::size_t>(units) * 4 - 64;  // room for the request's own fields
}

struct PropertyValue {
  Atom type = None;  // None: the property does not exist
  int format = 0;
  std::string bytes;
};

// Reads the whole of a property, piece by piece as long as bytes remain, and deletes it with
// the read of the last piece. The deletion has to be part of that read: an INCR owner writes the
// next chunk as soon as the property is gone, and a separate delete could take that chunk too.
bool TakeProperty(Display* display, Window window, Atom property, PropertyValue* value) {
  value->bytes.clear();
  for (long offset = 0;; offset += kReadUnits) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, kReadUnits, True, AnyPropertyType,
                           &type, &format, &items, &bytes_after, &data) != Success) {
      return false;
    }
    value->type = type;
    value->format = format;
    if (data != nullptr) {
      // Xlib hands 16- and 32-bit items over as shorts and longs.
      const std::size_t item_size = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
      value->bytes.append(reinterpret_cast<const char*>(data), items * item_size);
      XFree(data);
    }
    if (type == None || bytes_after == 0) return true;
  }
}

// Ends the background server quietly when the display goes away.
int LeaveQuietly(Display*) {
  _exit(0);
}

// Closes every descriptor from 3 up except `keep`.
void CloseAllDescriptorsBut(int keep) {
  const auto k = static_cast<unsigned int>(keep);
  if (k > 3) close_range(3, k - 1, 0);
  close_range(k + 1, ~0U, 0);
}

// A caller started with a closed standard stream would otherwise get the display connection as
// fd 0-2, which the background server then points at /dev/null.
void OccupyStandardDescriptors() {
  int fd = -1;
  do {
    fd = open("/dev/null", O_RDWR);
  } while (fd >= 0 && fd <= 2);
  if (fd > 2) close(fd);
}

// Answers the readers of one text until another program takes the clipboard and the last INCR
// transfer has ended or stalled.
class SelectionServer {
 public:
  SelectionServer(Display* display, Window window, const Atoms& atoms, Time owned_since,
                  const std::string& text, std::size_t chunk, std::chrono::milliseconds stall_limit)
      : display_(display),
        window_(window),
        atoms_(atoms),
        owned_since_(owned_since),
        text_(text),
        chunk_(chunk),
        stall_limit_(stall_limit) {}

  void Serve() {
    for (;;) {
      DropStalledTransfers();
      if (!owned_ && transfers_.empty()) break;
      // XPending flushes and reads what has come. Only when it finds nothing may we sleep in
      // poll: any other Xlib call (XFlush too) may move waiting events into Xlib's queue, and
      // poll would not see them.
      if (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        Dispatch(event);
        continue;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      int timeout = -1;  // no transfer to watch: wait for the next event
      for (const Transfer& t : transfers_) {
        const int left = MillisecondsUntil(t.deadline);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
      poll(&fd, 1, timeout);
    }
    // The X server drops what it has not read yet of a client that has hung up, the last
    // chunk of a transfer included; so it has to have handled everything before we leave.
    XSync(display_, False);
  }

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::size_t offset;
    Clock::time_point deadline;
  };

  void Dispatch(const XEvent& event) {
    if (event.type == SelectionRequest) {
      HandleRequest(event.xselectionrequest);
    } else if (event.type == SelectionClear) {
      if (event.xselectionclear.window == window_ &&
          event.xselectionclear.selection == atoms_.clipboard) {
        owned_ = false;
      }
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      Continue(event.xproperty.window, event.xproperty.atom);
    }
  }

  // The type of the answer to a text target, or None when `target` asks for no text.
  Atom TextType(Atom target) const {
    if (target == atoms_.utf8_string || target == atoms_.text) return atoms_.utf8_string;
    if (target == XA_STRING) return XA_STRING;
    if (target == atoms_.text_plain_utf8 || target == atoms_.text_plain) return target;
    return None;
  }

  void HandleRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients from before ICCCM name no property; the target serves as one.
    const Atom property = request.property == None ? request.target : request.property;
    const bool stamped_before_us =
        request.time != CurrentTime && IsBefore(request.time, owned_since_);
    if (owned_ && request.owner == window_ && request.selection == atoms_.clipboard &&
        !stamped_before_us && Answer(request.requestor, property, request.target)) {
      reply.property = property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  bool Answer(Window requestor, Atom property, Atom target) {
    if (target == atoms_.targets) {
      const Atom offered[] = {atoms_.targets,         atoms_.timestamp, atoms_.utf8_string,
                              atoms_.text_plain_utf8, atoms_.text,      XA_STRING,
                              atoms_.text_plain};
      XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered),
                      static_cast<int>(std::size(offered)));
      return true;
    }
    if (target == atoms_.timestamp) {
      const long stamp = static_cast<long>(owned_since_);
      XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&stamp), 1);
      return true;
    }
    const Atom type = TextType(target);
    if (type == None) return false;
    if (text_.size() <= chunk_) {
      XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()),
                      static_cast<int>(text_.size()));
      return true;
    }
    // INCR: the size goes first; each time the reader deletes the property, the next chunk
    // follows, and a zero-length chunk ends the transfer.
    std::erase_if(transfers_, [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    XSelectInput(display_, requestor, PropertyChangeMask);
    const long size = static_cast<long>(text_.size());
    XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, type, 0, Clock::now() + stall_limit_});
    return true;
  }

  void Continue(Window requestor, Atom property) {
    const auto t = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& x) {
      return x.requestor == requestor && x.property == property;
    });
    if (t == transfers_.end()) return;
    const std::size_t n = std::min(chunk_, text_.size() - t->offset);
    XChangeProperty(display_, requestor, property, t->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text_.data() + t->offset),
                    static_cast<int>(n));
    t->offset += n;
    t->deadline = Clock::now() + stall_limit_;
    if (n == 0) EndTransfer(t);
  }

  void EndTransfer(std::vector<Transfer>::iterator t) {
    const Window requestor = t->requestor;
    transfers_.erase(t);
    const bool more_for_window =
        std::any_of(transfers_.begin(), transfers_.end(),
                    [&](const Transfer& x) { return x.requestor == requestor; });
    if (!more_for_window) XSelectInput(display_, requestor, NoEventMask);
  }

  void DropStalledTransfers() {
    const auto now = Clock::now();
    for (auto t = transfers_.begin(); t != transfers_.end();) {
      if (t->deadline <= now) {
        EndTransfer(t);
        t = transfers_.begin();
      } else {
        ++t;
      }
    }
  }

  Display* display_;
  Window window_;
  Atoms atoms_;
  Time owned_since_;
  const std::string& text_;
  std::size_t chunk_;
  std::chrono::milliseconds stall_limit_;
  bool owned_ = true;
  std::vector<Transfer> transfers_;
};

// Forks the server that `serve` becomes; the display connection is the server's from then on.
// Returns the server's pid, or -1 (the display is closed then, and the clipboard given up).
pid_t StartServer(Display* display, const std::function<void()>& serve) {
  XFlush(display);
  const pid_t server = fork();
  if (server < 0) {
    XCloseDisplay(display);
    return -1;
  }
  if (server == 0) {
    serve();
    _exit(0);
  }
  // XCloseDisplay would talk over the connection that the server now uses, so only our copy of
  // the socket is closed and the Display structure is left behind.
  close(ConnectionNumber(display));
  return server;
}

}  // namespace

struct XClipboard::Reader {
  explicit Reader(Display* d) : display(d), atoms(InternAtoms(d)), window(CreateOwnWindow(d)) {}
  ~Reader() { XCloseDisplay(display); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the clipboard as UTF8_STRING, or as STRING when the owner refuses that.
  ClipboardResult Read(std::chrono::milliseconds limit, std::string* text) {
    for (const Atom target : {atoms.utf8_string, static_cast<Atom>(XA_STRING)}) {
      const Outcome outcome = Convert(target, limit, text);
      if (outcome == Outcome::kText) return ClipboardResult::kOk;
      if (outcome == Outcome::kBroken) {
        // The owner may still answer or send chunks; on a new window those cannot mix with
        // the next read, and the owner drops the transfer as stalled.
        XDestroyWindow(display, window);
        DiscardEventsFor(display, window);
        window = CreateOwnWindow(display);
        return ClipboardResult::kNoText;
      }
    }
    return ClipboardResult::kNoText;
  }

 private:
  enum class Outcome {
    kText,     // the whole text has come
    kRefused,  // the owner has no text as this target
    kBroken,   // no answer in time, or an answer that stopped half-way
  };

  // Asks the owner for the clipboard as `target` and collects the answer, INCR included.
  Outcome Convert(Atom target, std::chrono::milliseconds limit, std::string* text) {
    DiscardEventsFor(display, window);
    XConvertSelection(display, atoms.clipboard, target, atoms.transfer, window, CurrentTime);
    XEvent event;
    const bool answered = WaitForEvent(
        display,
        [this](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window &&
                 e.xselection.selection == atoms.clipboard;
        },
        Clock::now() + limit, &event);
    if (!answered) return Outcome::kBroken;
    if (event.xselection.property == None) return Outcome::kRefused;
    PropertyValue value;
    if (!TakeProperty(display, window, atoms.transfer, &value) || value.type == None) {
      return Outcome::kBroken;
    }
    if (value.type == atoms.incr) return ReadIncrementally(limit, text);
    if (value.format != 8) return Outcome::kRefused;
    *text = std::move(value.bytes);
    return Outcome::kText;
  }

  // Takes chunk after chunk until the zero-length one. A notice may come for a chunk that was
  // taken already; the property is absent then, and that notice is passed over.
  Outcome ReadIncrementally(std::chrono::milliseconds limit, std::string* text) {
    std::string collected;
    for (;;) {
      XEvent event;
      const bool changed = WaitForEvent(
          display,
          [this](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window &&
                   e.xproperty.atom == atoms.transfer && e.xproperty.state == PropertyNewValue;
          },
          Clock::now() + limit, &event);
      if (!changed) return Outcome::kBroken;
      PropertyValue chunk;
      if (!TakeProperty(display, window, atoms.transfer, &chunk)) return Outcome::kBroken;
      if (chunk.type == None) continue;
      if (chunk.bytes.empty()) break;
      collected += chunk.bytes;
    }
    *text = std::move(collected);
    return Outcome::kText;
  }

 public:
  Display* display;
  Atoms atoms;
  Window window;
};

XClipboard::XClipboard(XClipboardOptions options) : options_(std::move(options)) {}

XClipboard::~XClipboard() = default;

std::size_t XClipboard::ChunkSize() const {
  if (options_.incr_chunk > 0) return options_.incr_chunk;
  const char* value = std::getenv(kIncrChunkVariable);
  if (value != nullptr && *value >= '0' && *value <= '9') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (*end == '\0' && errno == 0 && n > 0) return static_cast<std::size_t>(n);
  }
  return kDefaultIncrChunk;
}

ClipboardResult XClipboard::SetText(const std::string& text) {
  OccupyStandardDescriptors();
  Display* display =
      XOpenDisplay(options_.display_name.empty() ? nullptr : options_.display_name.c_str());
  if (display == nullptr) return ClipboardResult::kCannotOpen;
  QuietXErrors quiet;
  const Atoms atoms = InternAtoms(display);
  const Window window = CreateOwnWindow(display);

  // Ownership with a real time stamp, and confirmed: only then is the text there for readers.
  Time owned_since = CurrentTime;
  if (!ServerTime(display, window, atoms.transfer, Clock::now() + options_.answer_limit,
                  &owned_since)) {
    XCloseDisplay(display);
    return ClipboardResult::kCannotOpen;
  }
  XSetSelectionOwner(display, atoms.clipboard, window, owned_since);
  if (XGetSelectionOwner(display, atoms.clipboard) != window) {
    XCloseDisplay(display);
    return ClipboardResult::kCannotOpen;
  }

  const std::size_t chunk = std::min(ChunkSize(), LargestPropertyChunk(display));
  const std::chrono::milliseconds stall_limit = options_.stall_limit;
  const auto serve = [&] {
    setsid();
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    if (chdir("/") != 0) _exit(1);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) _exit(1);
    for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
    CloseAllDescriptorsBut(ConnectionNumber(display));
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(LeaveQuietly);

    const long pid = getpid();
    XChangeProperty(display, window, atoms.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    SelectionServer(display, window, atoms, owned_since, text, chunk, stall_limit).Serve();
  };
  const pid_t server = StartServer(display, serve);
  if (server < 0) return ClipboardResult::kCannotSet;
  server_pid_ = server;
  return ClipboardResult::kOk;
}

ClipboardResult XClipboard::GetText(std::string* text) {
  if (!reader_) {
    Display* display =
        XOpenDisplay(options_.display_name.empty() ? nullptr : options_.display_name.c_str());
    if (display == nullptr) return ClipboardResult::kCannotOpen;
    reader_ = std::make_unique<Reader>(display);
  }
  QuietXErrors quiet;
  if (XGetSelectionOwner(reader_->display, reader_->atoms.clipboard) == None) {
    return ClipboardResult::kNoText;
  }
  return reader_->Read(options_.answer_limit, text);
}

}  // namespace platform

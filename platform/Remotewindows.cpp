#include "platform/Remotewindows.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

namespace {

// ---- the wire ---------------------------------------------------------------------------------

// Both ends are builds of this layer on one machine, so the records travel in native layout.
constexpr std::uint32_t WireMagic = 0x4B4C5654;
constexpr std::uint16_t WireVersion = 1;
enum : std::uint16_t { KindSend = 1, KindPost = 2 };

struct TWireRequest {
  std::uint32_t Magic;
  std::uint16_t Version;
  std::uint16_t Kind;
  std::uint64_t Serial;
  std::uint64_t Msg;
  std::uint64_t WParam;
  std::int64_t LParam;
};
static_assert(sizeof(TWireRequest) == 40);

struct TWireReply {
  std::uint32_t Magic;
  std::uint32_t Delivered;
  std::int64_t Result;
};
static_assert(sizeof(TWireReply) == 16);

bool SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);  // a peer that has gone must not kill us
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Collects one fixed-size record from a non-blocking socket, as far as it has come.
template <class T>
class TRecordReader {
public:
  explicit TRecordReader(int fd) : FFd(fd) {}
  // True once the record is complete or the connection has ended without it.
  bool Step() {
    while (!FDone) {
      ssize_t n = read(FFd, reinterpret_cast<char*>(&FRecord) + FGot, sizeof(T) - FGot);
      if (n > 0) {
        FGot += static_cast<size_t>(n);
        FDone = FGot == sizeof(T);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
      } else {
        FDone = true;
      }
    }
    return true;
  }
  bool Complete() const { return FGot == sizeof(T); }
  const T& Record() const { return FRecord; }

private:
  int FFd;
  T FRecord{};
  size_t FGot = 0;
  bool FDone = false;
};

// ---- the folder and its files -----------------------------------------------------------------

bool IsPrivateFolder(const std::string& path, mode_t forbidden, bool followLink = false) {
  struct stat st{};
  return (followLink ? stat : lstat)(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & forbidden) == 0;
}

std::string MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0)
    chmod(path.c_str(), 0700);  // whatever the umask took away
  else if (errno != EEXIST)
    return {};
  return IsPrivateFolder(path, 077) ? path : std::string();
}

std::string SocketPath(const std::string& folder, const std::string& endpoint) {
  return folder + "/" + endpoint + ".sock";
}

std::string ListPath(const std::string& folder, const std::string& endpoint) {
  return folder + "/" + endpoint + ".win";
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// An endpoint is the process number (at most ten digits), a dash and a 16-digit tag.
constexpr size_t LongestEndpoint = 10 + 1 + 16;

// True when every endpoint's socket in the folder can be named in a socket address.
bool SocketsFit(const std::string& folder) {
  return SocketPath(folder, std::string(LongestEndpoint, '0')).size() < sizeof(sockaddr_un::sun_path);
}

// The variable's value when it is an absolute path, without trailing slashes; else empty.
std::string AbsolutePathVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  std::string path = value;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder, made and found private; else empty, and its name is added to the refused ones.
std::string TakeFolder(const std::string& path, std::vector<std::string>& refused) {
  std::string folder = SocketsFit(path) ? MakePrivateFolder(path) : std::string();
  if (folder.empty()) refused.push_back(path);
  return folder;
}

// The session's runtime folder; without one, the name in /tmp, which any user can take first;
// failing that, the user's cache, which nobody else can write, so that the user's instances still
// all meet in one place.
std::string ChooseIpcFolder(std::vector<std::string>& refused) {
  const std::string runtime = AbsolutePathVariable("XDG_RUNTIME_DIR");
  if (!runtime.empty() && IsPrivateFolder(runtime, 022)) return TakeFolder(runtime + "/tavlik", refused);
  std::string temp = AbsolutePathVariable("TMPDIR");
  if (temp.empty()) temp = "/tmp";
  if (std::string folder = TakeFolder(temp + "/tavlik-" + std::to_string(geteuid()), refused); !folder.empty())
    return folder;
  std::string cache = AbsolutePathVariable("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::string home = AbsolutePathVariable("HOME");
    if (home.empty()) return {};
    cache = home + "/.cache";
  }
  mkdir(cache.c_str(), 0700);  // a cache that is not there yet; one that is must be the user's
  if (IsPrivateFolder(cache, 022, true)) return TakeFolder(cache + "/tavlik", refused);
  refused.push_back(cache + "/tavlik");
  return {};
}

std::string ToHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string& text) {
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (hex.size() % 2) return false;
  text.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
  }
  return true;
}

// One line per window: its number and its title in hex, so that any title fits on a line.
TWindowList ReadWindowList(const std::string& path) {
  TWindowList windows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::uint64_t serial = 0;
    std::string hex, title;
    if (fields >> serial >> hex && FromHex(hex, title)) windows.emplace_back(serial, title);
  }
  return windows;
}

// Written beside and renamed into place, so a reader sees the old list or the new one.
void WriteWindowList(const std::string& path, const TWindowList& windows) {
  std::string text;
  for (const auto& [serial, title] : windows) text += std::to_string(serial) + ' ' + ToHex(title) + '\n';
  const std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool written = static_cast<size_t>(write(fd, text.data(), text.size())) == text.size();
  if (close(fd) == 0 && written)
    rename(temp.c_str(), path.c_str());
  else
    unlink(temp.c_str());
}

// The endpoints that list windows, in name order so that searches are repeatable.
std::vector<std::string> ListEndpoints(const std::string& folder) {
  std::vector<std::string> endpoints;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return endpoints;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".win") == 0)
      endpoints.push_back(name.substr(0, name.size() - 4));
  }
  closedir(dir);
  std::sort(endpoints.begin(), endpoints.end());
  return endpoints;
}

void RemoveEndpoint(const std::string& folder, const std::string& endpoint) {
  unlink(ListPath(folder, endpoint).c_str());
  unlink(SocketPath(folder, endpoint).c_str());
}

// A connection to the endpoint's owner, or -1. An endpoint whose owner has died (its socket
// refuses or is gone) is removed on the way.
int ConnectTo(const std::string& folder, const std::string& endpoint) {
  sockaddr_un address;
  if (!MakeAddress(SocketPath(folder, endpoint), address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) RemoveEndpoint(folder, endpoint);
    close(fd);
    return -1;
  }
  if (!IsSameUserPeer(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool EndpointAlive(const std::string& folder, const std::string& endpoint) {
  int fd = ConnectTo(folder, endpoint);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool Lists(const TWindowList& windows, std::uint64_t serial) {
  return std::any_of(windows.begin(), windows.end(), [serial](const auto& w) { return w.first == serial; });
}

bool OnApplicationThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// ---- the receiving end ------------------------------------------------------------------------

// A sender connects and writes its request at once; these bounds are far beyond what one needs,
// and keep connections that never send theirs from taking the process's descriptors.
constexpr int ListenBacklog = 16;
constexpr int MaxWaitingConnections = 8;  // accepted, with their request not yet complete
constexpr std::chrono::milliseconds RequestDeadline{1500};
constexpr std::chrono::milliseconds AcceptPause{200};  // after running out of descriptors

// One accepted connection: reads its request as it comes, delivers it, answers and closes. One
// whose request does not come in time is closed unanswered. Tells the server once it no longer
// waits for the request.
class TIncoming final : public QObject {
public:
  TIncoming(int fd, QObject* parent, std::function<void()> stoppedWaiting)
      : QObject(parent),
        FFd(fd),
        FReader(fd),
        FNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
        FStoppedWaiting(std::move(stoppedWaiting)) {
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
    FDeadline.setSingleShot(true);
    connect(&FDeadline, &QTimer::timeout, this, [this] {
      StopWaiting();
      Close();
    });
    FDeadline.start(RequestDeadline);
  }
  ~TIncoming() override {
    if (FFd >= 0) close(FFd);
  }

  void Read() {
    if (FFd < 0 || !FReader.Step()) return;
    StopWaiting();
    // The window's handler may run loops of its own, or even end the application object.
    QPointer<TIncoming> self(this);
    if (FReader.Complete()) Handle(FReader.Record(), self);
    if (self) Close();
  }

private:
  void StopWaiting() {
    FNotifier->setEnabled(false);
    FDeadline.stop();
    FStoppedWaiting();
  }

  void Close() {
    close(FFd);
    FFd = -1;
    deleteLater();
  }

  void Handle(const TWireRequest& request, const QPointer<TIncoming>& self) {
    if (request.Magic != WireMagic || request.Version != WireVersion) return;
    if (request.Kind != KindSend && request.Kind != KindPost) return;
    TMessage message{static_cast<UINT>(request.Msg), static_cast<WPARAM>(request.WParam),
                     static_cast<LPARAM>(request.LParam), 0};
    const bool delivered = DeliverRemoteMessage(request.Serial, request.Kind == KindSend, message);
    if (!self || request.Kind != KindSend) return;
    TWireReply reply{WireMagic, delivered ? 1u : 0u, static_cast<std::int64_t>(message.Result)};
    SendAll(FFd, &reply, sizeof reply);
  }

  int FFd;
  TRecordReader<TWireRequest> FReader;
  QSocketNotifier* FNotifier;
  QTimer FDeadline;
  std::function<void()> FStoppedWaiting;
};

// What a process that ends without taking its endpoint down leaves for the next search to clear.
struct TLeftovers {
  std::string Folder, Endpoint;
  ~TLeftovers() {
    if (!Endpoint.empty()) RemoveEndpoint(Folder, Endpoint);
  }
};
TLeftovers Leftovers;

// The listening socket, served on the application's thread; a child of the application object,
// so that the endpoint goes with it.
class TServer;
// Touched on the application's thread only; a plain pointer, which the server clears itself, so
// that no static destructor runs Qt code at the end.
TServer* Server = nullptr;

class TServer final : public QObject {
public:
  static TServer* Start() {
    const std::string folder = IpcFolder();
    if (folder.empty()) return nullptr;
    std::random_device random;
    char tag[24];
    std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
    const std::string endpoint = std::to_string(getpid()) + "-" + tag;
    // Bound and listening under a name no search looks at, then renamed into place: a socket
    // found under its endpoint's name that refuses a connection is always a dead one.
    const std::string temp = folder + "/" + endpoint + ".bind";
    sockaddr_un address;
    if (!MakeAddress(temp, address) || SocketPath(folder, endpoint).size() >= sizeof address.sun_path)
      return nullptr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, ListenBacklog) != 0 ||
        rename(temp.c_str(), SocketPath(folder, endpoint).c_str()) != 0) {
      unlink(temp.c_str());
      close(fd);
      return nullptr;
    }
    Leftovers.Folder = folder;
    Leftovers.Endpoint = endpoint;
    return new TServer(fd, folder, endpoint);
  }

  ~TServer() override {
    if (Server == this) Server = nullptr;
    RemoveEndpoint(FFolder, FEndpoint);
    Leftovers.Endpoint.clear();
    delete FNotifier;
    close(FListen);
  }

  const std::string& Endpoint() const { return FEndpoint; }
  void Publish(const TWindowList& windows) { WriteWindowList(ListPath(FFolder, FEndpoint), windows); }

private:
  TServer(int fd, std::string folder, std::string endpoint)
      : QObject(QCoreApplication::instance()),
        FListen(fd),
        FFolder(std::move(folder)),
        FEndpoint(std::move(endpoint)),
        FNotifier(new QSocketNotifier(fd, QSocketNotifier::Read)) {
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Accept(); });
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, [this] { UpdateNotifier(); });
  }

  // Accepts while there is room; what is left waits in the backlog, whose senders wait in their
  // connect. A failed accept other than an empty backlog (out of descriptors, above all) would
  // fail again at once, so accepting rests for a moment.
  void Accept() {
    QPointer<TServer> self(this);  // a request's handler may end the application object
    while (self && FWaiting < MaxWaitingConnections) {
      int fd = accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) FPause.start(AcceptPause);
        break;
      }
      if (!IsSameUserPeer(fd)) {
        close(fd);
        continue;
      }
      ++FWaiting;
      (new TIncoming(fd, this, [this] {
        --FWaiting;
        UpdateNotifier();
      }))->Read();  // the request is usually there already
    }
    if (self) UpdateNotifier();
  }

  void UpdateNotifier() { FNotifier->setEnabled(!FPause.isActive() && FWaiting < MaxWaitingConnections); }

  int FListen;
  std::string FFolder, FEndpoint;
  QSocketNotifier* FNotifier;
  QTimer FPause;
  int FWaiting = 0;
};

std::mutex StateLock;
TWindowList Published;
bool EverPublished = false;

void Serve() {
  TWindowList windows;
  {
    std::lock_guard<std::mutex> guard(StateLock);
    if (!EverPublished) return;
    windows = Published;
  }
  if (!Server) Server = TServer::Start();
  if (Server) Server->Publish(windows);
}

std::string OwnEndpoint() { return OnApplicationThread() && Server ? Server->Endpoint() : std::string(); }

// An application object made after the windows were titled serves them once it runs.
void ServeWhenTheApplicationRuns() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Serve(); }, Qt::QueuedConnection);
}
Q_COREAPP_STARTUP_FUNCTION(ServeWhenTheApplicationRuns)

// Waits for the answer on the connection. On the application's thread this process's events go
// on meanwhile (the window system's requests, such as those for the clipboard this process owns,
// and messages sent to its own windows), user input excepted.
bool WaitForReply(int fd, TWireReply& reply) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  TRecordReader<TWireReply> reader(fd);
  if (!reader.Step()) {
    if (OnApplicationThread()) {
      bool done = false;
      QSocketNotifier notifier(fd, QSocketNotifier::Read);
      QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        if (reader.Step()) {
          done = true;
          notifier.setEnabled(false);
        }
      });
      while (!done) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    } else {
      while (!reader.Step()) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, -1);
      }
    }
  }
  reply = reader.Record();
  return reader.Complete() && reply.Magic == WireMagic;
}

int ConnectToWindow(const TRemoteWindow& window) {
  const std::string folder = IpcFolder();
  return folder.empty() ? -1 : ConnectTo(folder, window.Endpoint);
}

TWireRequest Request(std::uint16_t kind, const TRemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return {WireMagic, WireVersion, kind, window.Serial, msg, wParam, static_cast<std::int64_t>(lParam)};
}

}  // namespace

std::string IpcFolder() {
  std::vector<std::string> refused;
  std::string folder = ChooseIpcFolder(refused);
  static std::atomic<bool> told{false};
  if (folder.empty() && !told.exchange(true)) {
    std::string tried;
    for (const std::string& path : refused) tried += (tried.empty() ? "" : ", ") + path;
    std::fprintf(stderr, "Tavlik: no private folder to meet other instances in (tried %s); this one runs on its own.\n",
                 tried.c_str());
  }
  return folder;
}

bool IsSameUserPeer(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials &&
         credentials.uid == geteuid();
}

void PublishWindows(const TWindowList& windows) {
  {
    std::lock_guard<std::mutex> guard(StateLock);
    Published = windows;
    EverPublished = true;
  }
  if (OnApplicationThread())
    Serve();
  else if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { Serve(); }, Qt::QueuedConnection);
}

bool FindRemoteWindow(const std::string& title, TRemoteWindow& found) {
  const std::string folder = IpcFolder();
  if (folder.empty()) return false;
  const std::string own = OwnEndpoint();
  for (const std::string& endpoint : ListEndpoints(folder)) {
    if (endpoint == own) continue;
    for (const auto& [serial, name] : ReadWindowList(ListPath(folder, endpoint))) {
      if (name != title) continue;
      if (!EndpointAlive(folder, endpoint)) break;
      found = {endpoint, serial};
      return true;
    }
  }
  return false;
}

bool RemoteWindowExists(const TRemoteWindow& window) {
  const std::string folder = IpcFolder();
  return !folder.empty() && Lists(ReadWindowList(ListPath(folder, window.Endpoint)), window.Serial) &&
         EndpointAlive(folder, window.Endpoint);
}

LRESULT SendRemoteMessage(const TRemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  int fd = ConnectToWindow(window);
  if (fd < 0) return 0;
  const TWireRequest request = Request(KindSend, window, msg, wParam, lParam);
  TWireReply reply{};
  const bool answered = SendAll(fd, &request, sizeof request) && WaitForReply(fd, reply);
  close(fd);
  return answered && reply.Delivered ? static_cast<LRESULT>(reply.Result) : 0;
}

bool PostRemoteMessage(const TRemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  int fd = ConnectToWindow(window);
  if (fd < 0) return false;
  const TWireRequest request = Request(KindPost, window, msg, wParam, lParam);
  const bool sent = SendAll(fd, &request, sizeof request);
  close(fd);
  return sent;
}

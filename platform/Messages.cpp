#include "platform/Messages.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/Remotewindows.h"

TMessageTarget::~TMessageTarget() = default;

// Holds no data: a handle is just the address of one of these.
struct TWindowHandleRec {};

namespace {

struct TPosted {
  HWND wnd;
  TMessage message;
};

struct TLocalWindow {
  TMessageTarget* target;
  std::uint64_t serial;  // the window's number for other processes; never used twice
};

std::mutex Lock;
std::unordered_map<HWND, TLocalWindow> Targets;
// Filled and erased together with Targets, so a serial found here names a live window.
std::unordered_map<std::uint64_t, HWND> BySerial;
std::deque<TPosted> Queue;
// Holds only handles that are also in Targets; TitledWindows relies on this, as Targets.at throws
// for an unknown one.
std::unordered_map<HWND, std::string> Titles;
std::uint64_t NextSerial = 1;
// Stand-ins for windows of other processes, one per window found, kept for the process's life.
// Stand-ins for other processes' windows; each lives as long as the process.
std::vector<std::pair<std::unique_ptr<TWindowHandleRec>, TRemoteWindow>> Proxies;

TMessageTarget* TargetOf(HWND wnd) {
  std::lock_guard<std::mutex> guard(Lock);
  auto it = Targets.find(wnd);
  return it == Targets.end() ? nullptr : it->second.target;
}

std::optional<TRemoteWindow> RemoteOf(HWND wnd) {
  std::lock_guard<std::mutex> guard(Lock);
  for (const auto& [proxy, remote] : Proxies)
    if (proxy.get() == wnd) return remote;
  return std::nullopt;
}

// A window found before gets its earlier handle back, so repeated searches compare equal. The
// records live on the heap, so handles stay valid when the vector grows.
HWND ProxyFor(const TRemoteWindow& remote) {
  std::lock_guard<std::mutex> guard(Lock);
  for (const auto& [proxy, known] : Proxies)
    if (known == remote) return proxy.get();
  return Proxies.emplace_back(std::make_unique<TWindowHandleRec>(), remote).first.get();
}

// Called with Lock held.
TWindowList TitledWindows() {
  TWindowList windows;
  for (const auto& [wnd, title] : Titles) windows.emplace_back(Targets.at(wnd).serial, title);
  // The map has no stable order; sorting puts the windows in the order of their serials.
  std::sort(windows.begin(), windows.end());
  return windows;
}

// Drains the queue for messages posted on the user-interface thread: a zero-time timer costs a
// write's progress reports (one each page) far less than a queued call. A child of the Qt
// application; a plain pointer, so that no static destructor runs Qt code at the end.
QTimer* DrainTimer = nullptr;

// Wakes Qt's loop so that the queue drains also while it runs (exec, modal dialogs).
void WakeLoop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(app, [] { DispatchPostedMessages(); }, Qt::QueuedConnection);
    return;
  }
  if (!DrainTimer) {
    DrainTimer = new QTimer(app);
    DrainTimer->setSingleShot(true);
    QObject::connect(DrainTimer, &QTimer::timeout, [] { DispatchPostedMessages(); });
    QObject::connect(DrainTimer, &QObject::destroyed, [] { DrainTimer = nullptr; });
  }
  if (!DrainTimer->isActive()) DrainTimer->start(0);
}

}  // namespace

HWND AllocateHWnd(TMessageTarget* target) {
  HWND wnd = new TWindowHandleRec;
  std::lock_guard<std::mutex> guard(Lock);
  const std::uint64_t serial = NextSerial++;
  Targets[wnd] = {target, serial};
  BySerial[serial] = wnd;
  return wnd;
}

void DeallocateHWnd(HWND wnd) {
  if (!wnd) return;
  // Stays empty for an untitled window, whose release leaves the published list unchanged.
  std::optional<TWindowList> published;
  {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Targets.find(wnd);
    // A second release ends here, and so does the handle of a remote window, whose record Proxies
    // owns.
    if (it == Targets.end()) return;
    BySerial.erase(it->second.serial);
    Targets.erase(it);
    if (Titles.erase(wnd)) published = TitledWindows();
    // A later window may be allocated at the same address and would otherwise receive these old
    // messages.
    for (auto q = Queue.begin(); q != Queue.end();) q = q->wnd == wnd ? Queue.erase(q) : q + 1;
  }
  delete wnd;
  if (published) PublishWindows(*published);
}

bool IsWindow(HWND wnd) {
  if (TargetOf(wnd)) return true;
  std::optional<TRemoteWindow> remote = RemoteOf(wnd);
  return remote && RemoteWindowExists(*remote);
}

BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool local = false;
  {
    std::lock_guard<std::mutex> guard(Lock);
    local = Targets.count(wnd) != 0;
    if (local) Queue.push_back({wnd, TMessage{msg, wParam, lParam, 0}});
  }
  if (!local) {
    std::optional<TRemoteWindow> remote = RemoteOf(wnd);
    return remote && PostRemoteMessage(*remote, msg, wParam, lParam);
  }
  WakeLoop();
  return 1;
}

LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessageTarget* target = TargetOf(wnd);
  if (!target) {
    std::optional<TRemoteWindow> remote = RemoteOf(wnd);
    return remote ? SendRemoteMessage(*remote, msg, wParam, lParam) : 0;
  }
  TMessage message{msg, wParam, lParam, 0};
  target->WndProc(message);
  return message.Result;
}

void DispatchPostedMessages() {
  for (;;) {
    TPosted next;
    TMessageTarget* target = nullptr;
    {
      // The lock covers taking one message only, so a handler may post more; those join the end of
      // the queue and are still delivered by this loop.
      std::lock_guard<std::mutex> guard(Lock);
      if (Queue.empty()) return;
      next = Queue.front();
      Queue.pop_front();
      auto it = Targets.find(next.wnd);
      if (it != Targets.end()) target = it->second.target;
    }
    if (target) target->WndProc(next.message);
  }
}

void SetTopLevelWindowTitle(HWND wnd, const std::string& title) {
  TWindowList published;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Targets.count(wnd)) return;
    if (title.empty())
      Titles.erase(wnd);
    else
      Titles[wnd] = title;
    published = TitledWindows();
  }
  PublishWindows(published);
}

HWND FindWindowA(const char*, const char* windowName) {
  if (!windowName) return nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock);
    for (const auto& [wnd, title] : Titles)
      if (title == windowName) return wnd;
  }
  TRemoteWindow remote;
  return FindRemoteWindow(windowName, remote) ? ProxyFor(remote) : nullptr;
}

bool DeliverRemoteMessage(std::uint64_t serial, bool send, TMessage& message) {
  // A device notice's header lies in the sender's memory; its address would be read here.
  if (message.Msg == WM_DEVICECHANGE && message.LParam != 0) return false;
  HWND wnd = nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = BySerial.find(serial);
    if (it == BySerial.end()) return false;
    wnd = it->second;
  }
  if (!send) return PostMessageA(wnd, message.Msg, message.WParam, message.LParam);
  message.Result = SendMessageA(wnd, message.Msg, message.WParam, message.LParam);
  // True says that the serial named a window here; the handler's own answer is in Result.
  return true;
}

#include "platform/Messages.h"

#include <QCoreApplication>

#include <deque>
#include <mutex>
#include <unordered_map>

TMessageTarget::~TMessageTarget() = default;

struct TWindowHandleRec {};

namespace {

struct TPosted {
  HWND wnd;
  TMessage message;
};

std::mutex Lock;
std::unordered_map<HWND, TMessageTarget*> Targets;
std::deque<TPosted> Queue;
std::unordered_map<HWND, std::string> Titles;

TMessageTarget* TargetOf(HWND wnd) {
  std::lock_guard<std::mutex> guard(Lock);
  auto it = Targets.find(wnd);
  return it == Targets.end() ? nullptr : it->second;
}

}  // namespace

HWND AllocateHWnd(TMessageTarget* target) {
  HWND wnd = new TWindowHandleRec;
  std::lock_guard<std::mutex> guard(Lock);
  Targets[wnd] = target;
  return wnd;
}

void DeallocateHWnd(HWND wnd) {
  if (!wnd) return;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Targets.erase(wnd)) return;
    Titles.erase(wnd);
    for (auto it = Queue.begin(); it != Queue.end();) it = it->wnd == wnd ? Queue.erase(it) : it + 1;
  }
  delete wnd;
}

bool IsWindow(HWND wnd) { return TargetOf(wnd) != nullptr; }

BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Targets.count(wnd)) return 0;
    Queue.push_back({wnd, TMessage{msg, wParam, lParam, 0}});
  }
  // Wakes Qt's loop so that the queue drains also while it runs (exec, modal dialogs).
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { DispatchPostedMessages(); }, Qt::QueuedConnection);
  return 1;
}

LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessageTarget* target = TargetOf(wnd);
  if (!target) return 0;
  TMessage message{msg, wParam, lParam, 0};
  target->WndProc(message);
  return message.Result;
}

void DispatchPostedMessages() {
  for (;;) {
    TPosted next;
    TMessageTarget* target = nullptr;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Queue.empty()) return;
      next = Queue.front();
      Queue.pop_front();
      auto it = Targets.find(next.wnd);
      if (it != Targets.end()) target = it->second;
    }
    if (target) target->WndProc(next.message);
  }
}

void SetTopLevelWindowTitle(HWND wnd, const std::string& title) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Targets.count(wnd)) return;
  if (title.empty())
    Titles.erase(wnd);
  else
    Titles[wnd] = title;
}

HWND FindWindowA(const char*, const char* windowName) {
  if (!windowName) return nullptr;
  std::lock_guard<std::mutex> guard(Lock);
  for (const auto& [wnd, title] : Titles)
    if (title == windowName) return wnd;
  return nullptr;
}

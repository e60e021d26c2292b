#pragma once
#include <string>

#include "platform/Platformapi.h"
#include "platform/Windef.h"

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Anything that owns a window handle and takes its messages.
class PLATFORM_API TMessageTarget {
public:
  virtual ~TMessageTarget();
  virtual void WndProc(TMessage& message) = 0;
};

// A handle names its target until it is released; messages to a released handle are dropped.
PLATFORM_API HWND AllocateHWnd(TMessageTarget* target);
PLATFORM_API void DeallocateHWnd(HWND wnd);
PLATFORM_API bool IsWindow(HWND wnd);

// Queues the message for the user-interface thread; safe from any thread. False for a dead handle.
PLATFORM_API BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Delivers the message at once on the calling (user-interface) thread and returns its result.
PLATFORM_API LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers every queued message; returns when the queue is empty.
PLATFORM_API void DispatchPostedMessages();

// Top-level windows by title. Forms name their window here (an empty title takes the name away,
// and a released handle loses it); FindWindowA finds a window by that title (the class is not
// looked at).
PLATFORM_API void SetTopLevelWindowTitle(HWND wnd, const std::string& title);
PLATFORM_API HWND FindWindowA(const char* className, const char* windowName);

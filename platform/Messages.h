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
// Handles that FindWindowA gives for windows of other processes work with IsWindow, PostMessageA
// and SendMessageA too: only the message number and both parameters travel.
PLATFORM_API HWND AllocateHWnd(TMessageTarget* target);
PLATFORM_API void DeallocateHWnd(HWND wnd);
PLATFORM_API bool IsWindow(HWND wnd);

// Queues the message for the user-interface thread; safe from any thread. False for a dead handle.
PLATFORM_API BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Delivers the message at once on the calling (user-interface) thread and returns its result.
// For a window of another process: waits until that process's user-interface thread has handled
// it (whenever it processes events) and returns its result, or 0 when the window or its process
// is gone first. Meanwhile this process goes on serving the window system and messages sent to
// its own windows, user input excepted.
PLATFORM_API LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers every queued message; returns when the queue is empty.
PLATFORM_API void DispatchPostedMessages();

// Top-level windows by title. Forms name their window here (an empty title takes the name away,
// and a released handle loses it); FindWindowA finds a window by that title (the class is not
// looked at): first among this process's windows, then among those of the same user's other
// processes on this layer that have a Qt application (Remotewindows.h).
PLATFORM_API void SetTopLevelWindowTitle(HWND wnd, const std::string& title);
PLATFORM_API HWND FindWindowA(const char* className, const char* windowName);

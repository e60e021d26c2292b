#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Messages.h"
#include "platform/Platformapi.h"

// Top-level windows of the user's other processes that run on this layer.
//
// Every process that names a top-level window (and has a Qt application to serve from) meets the
// others in a private folder of the user's: it listens on a local socket <endpoint>.sock there and
// lists its titled windows in <endpoint>.win. A sender reads the lists to find a window by title,
// connects to the owner's socket and writes one request (message number and both parameters); the
// owner reads it on its user-interface thread whenever that thread processes events, delivers the
// message to the window and writes the result back. Both ends refuse a peer of another user. The
// owner keeps a few connections at a time waiting for their request, closes one whose request
// has not come within a short time, and rests briefly when it runs out of descriptors.

// The meeting folder: $XDG_RUNTIME_DIR/tavlik when that folder is the user's own and closed to
// others; else /tmp/tavlik-<uid> ($TMPDIR in place of /tmp when it is an absolute path); else, as
// another user may have taken that name first, tavlik in $XDG_CACHE_HOME (or ~/.cache) when that
// is the user's own and closed to others' writing. Created 0700; used only while it is a real
// folder (no link) owned by the user with no access for group or others, whose sockets' names fit
// in a socket address. Empty when no such folder can be had, which is said once on standard error.
PLATFORM_API std::string IpcFolder();

// True when the process at the other end of the connected local socket runs as this process's
// (effective) user.
PLATFORM_API bool IsSameUserPeer(int socket);

// A window of another process: the owner's endpoint in the folder and the window's number there.
struct TRemoteWindow {
  std::string Endpoint;
  std::uint64_t Serial = 0;
  bool operator==(const TRemoteWindow&) const = default;
};

using TWindowList = std::vector<std::pair<std::uint64_t, std::string>>;  // serial, title

// This process's titled windows, published to the others whenever they change. Serving starts
// with the first list and needs a Qt application (from its creation on, when it comes later).
void PublishWindows(const TWindowList& windows);

bool FindRemoteWindow(const std::string& title, TRemoteWindow& found);
bool RemoteWindowExists(const TRemoteWindow& window);
// Waits for the owner's result, processing this process's events meanwhile; 0 when the window or
// its process is gone, or the process ends before it answers.
LRESULT SendRemoteMessage(const TRemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam);
bool PostRemoteMessage(const TRemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam);

// The receiving end (Messages.cpp): hands a message from another process to the local window of
// that number, sent (result in message.Result) or posted. False when there is no such window, or
// for a message that points into the sender's memory (a device notice with its header).
bool DeliverRemoteMessage(std::uint64_t serial, bool send, TMessage& message);

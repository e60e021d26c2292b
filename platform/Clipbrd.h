#pragma once
#include "platform/Platformapi.h"
#include "platform/Windef.h"

// The desktop's clipboard (the one that copy and paste use), shared with every other program.
constexpr UINT CF_TEXT = 1;

// Fails when no desktop can be reached. Without an application object it makes the Qt
// application that the desktop needs (a full one, for windows made later in the process).
PLATFORM_API BOOL OpenClipboard(HWND newOwner);
PLATFORM_API BOOL CloseClipboard();
// Takes everything off the clipboard; only while it is open.
PLATFORM_API BOOL EmptyClipboard();
// CF_TEXT only, while the clipboard is open: data points at zero-terminated characters, which
// replace whatever the clipboard held. Returns data, or null when nothing was put there.
PLATFORM_API HANDLE SetClipboardData(UINT format, HANDLE data);
// CF_TEXT only, while the clipboard is open: the clipboard's text as zero-terminated characters,
// valid until the clipboard is closed; null when it holds no text.
PLATFORM_API HANDLE GetClipboardData(UINT format);
PLATFORM_API BOOL IsClipboardFormatAvailable(UINT format);

// The Qt application for the desktop's services: the existing one, or one made here when a
// desktop can be reached (from $QT_QPA_PLATFORM, or an X display). False when there is none.
PLATFORM_API bool EnsureGuiApplication();

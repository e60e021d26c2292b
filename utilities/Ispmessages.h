#pragma once
#include "platform/Windef.h"

// Window messages that the program and the chip plug-ins share.

// Plug-in to main window, posted after every page of a full programming run; WParam: percent done.
constexpr UINT WM_ISP_PROGRESS = WM_USER + 1;
// Second start to the running main window; the file name travels as clipboard text.
constexpr UINT WM_REOPEN_FILE = WM_USER + 100;

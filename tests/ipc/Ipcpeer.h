#pragma once
#include "platform/Windef.h"

// What the peer program (Ipcpeer.cpp) does with the messages it gets. It is started as
//   ipc_peer RECORD TITLE PUMP
// names one top-level window TITLE, appends "ready" to the file RECORD once it can be found, then
// one line "msg wParam lParam" per message (its own and WM_CLOSE, WM_DEVICECHANGE) and what it did, and pumps its events in the way PUMP
// names (a PeerPump word).
namespace peer {

constexpr UINT Echo = WM_USER + 1;           // result: wParam * 1000 + lParam
constexpr UINT ReadClipboard = WM_USER + 2;  // records "clipboard TEXT"; result: its length, -1 without text
constexpr UINT Die = WM_USER + 3;            // the process ends (exit code 3) without answering
constexpr UINT CallBack = WM_USER + 4;       // sends CallBackArrived to the window titled SenderTitle,
                                             // result: that result + 1
constexpr UINT CallBackArrived = WM_USER + 5;
constexpr UINT ReopenFile = WM_USER + 100;  // as ReadClipboard: what the program's main window gets
constexpr const char* SenderTitle = "ipc test sender";

// exec: Qt's loop; process: Application->ProcessMessages() over and over, as the plug-in pumps;
// nested: a loop inside Qt's loop, as a modal window runs; noapp: no Qt application at all.
constexpr const char* Pumps[] = {"exec", "process", "nested", "noapp"};

}  // namespace peer

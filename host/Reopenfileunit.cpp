#include "host/Reopenfileunit.h"

#include <cstdio>

#include "host/Mainunit.h"
#include "platform/Clipbrd.h"
#include "platform/Messages.h"
#include "utilities/Ispmessages.h"

namespace {

const char OtherToolCaption[] = "KOLT SN Tools";

// Puts the text on the clipboard in place of what it held; false when that could not be done.
bool PutOnClipboard(std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  const bool put = EmptyClipboard() && SetClipboardData(CF_TEXT, text.data());
  CloseClipboard();
  return put;
}

}  // namespace

bool TCheckAppRun::FindRunningApp() {
  FWnd = FindWindowA(nullptr, FCaption.c_str());
  return FWnd != nullptr;
}

bool TCheckAppRun::Check() {
  if (HWND other = FindWindowA(nullptr, OtherToolCaption)) SendMessageA(other, WM_CLOSE, 0, 0);
  if (!FindRunningApp()) return true;
  const std::vector<std::string>& arguments = ProgramArguments();
  if (arguments.empty()) return false;
  // A path with blanks that the shell split comes together again.
  std::string name = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) name += " " + arguments[i];
  // Without the text on the clipboard the running instance would open whatever the clipboard
  // held, so nothing is sent then.
  if (!PutOnClipboard(name)) {
    std::fprintf(stderr, "Tavlik: the clipboard cannot be used, so \"%s\" is not handed to the running program.\n",
                 name.c_str());
    return false;
  }
  SendMessageA(FWnd, WM_REOPEN_FILE, 0, 0);
  return false;
}

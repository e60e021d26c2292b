#pragma once
#include <string>

#include "platform/Windef.h"

// One running instance at a time: a second start finds the running one by its window title,
// hands it the file named on its own command line (as clipboard text, announced by
// WM_REOPEN_FILE) and ends.
class TCheckAppRun {
public:
  TCheckAppRun() = default;

  // Looks for a top-level window titled FCaption (of any process); FWnd is the one found or null.
  bool FindRunningApp();
  // Asks the tool "KOLT SN Tools" to close; then true when this start goes on (no running
  // instance), false when it ends (after handing the arguments over, if there are any).
  bool Check();

  HWND FWnd = nullptr;
  std::string FCaption;
};

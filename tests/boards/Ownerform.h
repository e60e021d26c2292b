#pragma once
#include "platform/ui/Forms.h"
#include "transport/Cyusbiicunit.h"

namespace boardtest {

// The main window's part in the board tests: device-change messages go to the current USB board.
class TOwnerForm : public TForm {
public:
  void WndProc(TMessage& message) override {
    if (message.Msg == WM_DEVICECHANGE && Board) Board->DeviceChange(message);
  }
  TCyUsbIIC_Base* Board = nullptr;
};

}  // namespace boardtest

/*
 * Installs both backends before plugging the board; the destructor body takes them out again while
 * the members they point to still exist.
 */
#include "sim/hardware/Simtarget.h"

#include "platform/Cyusb.h"
#include "platform/Portio.h"

namespace sim {

TSimTarget::TSimTarget(const char* part) : Chip(TChipConfig{FindPart(part)}) {
  Port.SetRecording(false);
  Usb.SetRecording(false);
  SetPortBackendForTesting(&Port);
  SetUsbBackendForTesting(&Usb);
  TSimUsbDevice board;
  board.Chip = &Chip;
  Usb.Plug(board);
}

TSimTarget::~TSimTarget() {
  SetUsbBackendForTesting(nullptr);
  SetPortBackendForTesting(nullptr);
}

}  // namespace sim

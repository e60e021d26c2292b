#pragma once
#include "sim/Simchip.h"
#include "sim/hardware/Simport.h"
#include "sim/hardware/Simusb.h"

namespace sim {

// One simulated target behind both boards: the parallel port at 0x378 and one plugged USB ISP
// board lead to the same chip. While the object lives it is the platform's port and USB backend,
// so that no board built meanwhile reaches real hardware.
class TSimTarget {
public:
  explicit TSimTarget(const char* part = "W25X40");
  ~TSimTarget();
  TSimTarget(const TSimTarget&) = delete;
  TSimTarget& operator=(const TSimTarget&) = delete;

  TChip Chip;
  TSimPort Port{0x378, &Chip};
  TSimUsb Usb;
};

}  // namespace sim

#pragma once
#include <cstdint>

#include "sim/Simchip.h"
#include "transport/Iicunit.h"

namespace sim {

// An interface object wired straight to the simulated chip, as the USB board passes transfers.
class IicAdapter : public TIICBase {
public:
  explicit IicAdapter(TChip& chip);
  bool IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) override;
  bool IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) override;

private:
  TChip& FChip;
};

}  // namespace sim

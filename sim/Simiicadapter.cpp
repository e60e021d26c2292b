/*
 * Hands whole transfers to the referenced chip, which must outlive the adapter, and sets the read
 * bit in the address for reads.
 */
#include "sim/Simiicadapter.h"

namespace sim {

IicAdapter::IicAdapter(TChip& chip) : FChip(chip) {
  FOpened = true;
  FReady = true;
}

bool IicAdapter::IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) {
  return FChip.Write(address, data, length);
}

bool IicAdapter::IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) {
  return FChip.Read(address | 0x01, buffer, length);
}

}  // namespace sim

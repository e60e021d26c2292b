/*
 * Keeps the last bytes written to the data and control registers and derives the bus levels from
 * them. Writes drive the target, and a status read shows the wired SDA level it leaves, so an
 * acknowledge becomes visible to the host.
 */
#include "sim/hardware/Simport.h"

namespace sim {

namespace {

constexpr std::uint8_t SdaBit = 0x80;
constexpr std::uint8_t SclBit = 0x08;
// The status lines other than SDA as an idle port shows them.
constexpr std::uint8_t IdleStatus = 0x7F;

}  // namespace

TSimPort::TSimPort(std::uint16_t base, TChip* chip)
    : FBase(base), FTarget(chip ? std::make_unique<TBusTarget>(*chip) : nullptr) {}

bool TSimPort::Sda() const { return FTarget ? FTarget->Sda() : (FData & SdaBit) == 0; }

void TSimPort::Record(bool write, std::uint16_t address, std::uint8_t value) {
  if (FRecording) FAccesses.push_back({write, address, value});
}

void TSimPort::SetRecording(bool on) {
  FRecording = on;
  if (FTarget) FTarget->SetRecording(on);
}

std::uint8_t TSimPort::ReadPort(std::uint16_t address) {
  std::uint8_t value = 0xFF;
  if (FTarget && address == FBase) value = FData;
  // With SDA high this reads 0xFF, with SDA low 0x7F.
  if (FTarget && address == FBase + 1) value = static_cast<std::uint8_t>(IdleStatus | (Sda() ? SdaBit : 0));
  if (FTarget && address == FBase + 2) value = FControl;
  Record(false, address, value);
  return value;
}

void TSimPort::WritePort(std::uint16_t address, std::uint8_t value) {
  Record(true, address, value);
  if (address == FBase) FData = value;
  if (address == FBase + 2) FControl = value;
  // Both levels go out although one register changed; rewriting the same value makes no edge.
  if (FTarget && (address == FBase || address == FBase + 2)) FTarget->Drive((FData & SdaBit) == 0, (FControl & SclBit) != 0);
}

}  // namespace sim

#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Portio.h"
#include "sim/Simchip.h"
#include "sim/hardware/Simbustarget.h"

namespace sim {

struct TPortAccess {
  bool Write;
  std::uint16_t Address;
  std::uint8_t Value;
  bool operator==(const TPortAccess&) const = default;
};

// A parallel port at a base address with the ISP board's wiring: SDA driven inverted on data bit 7
// and read back on status bit 7, SCL on control bit 3, the auxiliary line inverted on control
// bit 1. With a chip the board is attached and a bus target answers; without one nothing is, and
// every read gives 0xFF. Every access is recorded.
class TSimPort : public TPortBackend {
public:
  explicit TSimPort(std::uint16_t base, TChip* chip = nullptr);

  std::uint8_t ReadPort(std::uint16_t address) override;
  void WritePort(std::uint16_t address, std::uint8_t value) override;

  std::uint8_t Data() const { return FData; }
  std::uint8_t Control() const { return FControl; }
  bool Sda() const;
  bool Scl() const { return (FControl & 0x08) != 0; }
  bool AuxLine() const { return (FControl & 0x02) == 0; }

  const std::vector<TPortAccess>& Accesses() const { return FAccesses; }
  void ClearAccesses() { FAccesses.clear(); }
  // Long runs (benchmarks, whole images) keep no record.
  void SetRecording(bool on);
  // Null without a chip.
  TBusTarget* Target() { return FTarget.get(); }

private:
  void Record(bool write, std::uint16_t address, std::uint8_t value);

  std::uint16_t FBase;
  std::unique_ptr<TBusTarget> FTarget;
  std::vector<TPortAccess> FAccesses;
  bool FRecording = true;
  std::uint8_t FData = 0xFF;
  std::uint8_t FControl = 0x0F;
};

}  // namespace sim

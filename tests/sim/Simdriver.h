#pragma once
#include <cstdint>
#include <vector>

#include "sim/Simchip.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

constexpr int Tries = 200;

// Drives the chip with raw transactions in the orders a programmer uses: register writes and
// reads on 0x94/0x95, 24-bit addresses and result bytes on the block port 0x96/0x97.
class TDriver {
public:
  explicit TDriver(sim::TChip& chip) : FChip(chip) {}

  bool WriteReg(std::uint8_t reg, std::uint8_t value);
  std::uint8_t ReadReg(std::uint8_t reg);
  bool Poll(std::uint8_t reg, std::uint8_t mask, bool wantSet, int tries = Tries);
  bool SetAddress(std::uint8_t firstReg, std::uint32_t address);
  Bytes ReadResult(int count);  // empty when the read is not acknowledged

  bool EnterIsp();
  bool LeaveIsp();
  void LoadOpcodes(const sim::TFlashPart& part);
  bool EnterIspFor(const sim::TFlashPart& part);  // entry plus the part's opcodes
  bool Command(std::uint8_t control, std::uint8_t opcode);
  std::uint32_t ReadId();     // 2 bytes, first high
  std::uint32_t ReadJedecId();  // 3 bytes, first high
  bool WriteStatus(std::uint8_t control, std::uint8_t opcode, std::uint8_t value);
  bool WriteStatus(const sim::TFlashPart& part, std::uint8_t value);
  bool SectorCommand(std::uint32_t address, std::uint8_t opcode);

  // One burst; the length and address registers are written only when asked for.
  bool Burst(std::uint8_t start, const Bytes& data, bool sendLength, bool sendAddress,
             std::uint32_t address = 0);
  int Crc(std::uint32_t start, std::uint32_t end);  // -1 when the chip does not finish

private:
  sim::TChip& FChip;
};

}  // namespace simtest

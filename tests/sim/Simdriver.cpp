/*
 * Turns chip operations into reads and writes on the chip's four port addresses. Single registers
 * go through 0x94 and 0x95, multi-byte values through the block ports 0x96 and 0x97. Flash
 * commands and bursts load their registers first, write the start value last and then poll until
 * the busy bit clears.
 */
#include "tests/sim/Simdriver.h"

namespace simtest {

namespace {

// Bytes 0x12, 0x34, 0x56 give 0x123456. Empty input gives 0, so a refused result read looks like
// id 0.
std::uint32_t BigEndian(const Bytes& bytes) {
  std::uint32_t value = 0;
  for (std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

}  // namespace

bool TDriver::WriteReg(std::uint8_t reg, std::uint8_t value) {
  const std::uint8_t out[2] = {reg, value};
  return FChip.Write(0x94, out, 2);
}

std::uint8_t TDriver::ReadReg(std::uint8_t reg) {
  // This value is returned if the read is refused.
  std::uint8_t value = 0xEE;
  FChip.Write(0x94, &reg, 1);
  FChip.Read(0x95, &value, 1);
  return value;
}

// The register is selected once, as reads through 0x95 do not move the pointer. A refused read
// uses up a try. With wantSet false, one clear bit of the mask is enough.
bool TDriver::Poll(std::uint8_t reg, std::uint8_t mask, bool wantSet, int tries) {
  FChip.Write(0x94, &reg, 1);
  for (int i = 0; i < tries; ++i) {
    std::uint8_t value = 0;
    if (FChip.Read(0x95, &value, 1) && ((value & mask) == mask) == wantSet) return true;
  }
  return false;
}

bool TDriver::SetAddress(std::uint8_t firstReg, std::uint32_t address) {
  const std::uint8_t out[4] = {firstReg, std::uint8_t(address >> 16), std::uint8_t(address >> 8),
                               std::uint8_t(address)};
  return FChip.Write(0x96, out, 4);
}

Bytes TDriver::ReadResult(int count) {
  const std::uint8_t reg = 0x67;
  Bytes result(std::size_t(count), 0);
  FChip.Write(0x94, &reg, 1);
  if (!FChip.Read(0x97, result.data(), count)) return {};
  return result;
}

bool TDriver::EnterIsp() { return WriteReg(0x6F, 0x80) && Poll(0x6F, 0x80, true, 30); }

bool TDriver::LeaveIsp() { return WriteReg(0xEE, 0x02) && WriteReg(0x6F, 0x01); }

void TDriver::LoadOpcodes(const sim::TFlashPart& part) {
  const std::uint8_t regs[][2] = {{0x62, part.WrenOp},     {0x63, part.EwsrOp},
                                  {0x6A, part.ReadOp},     {0x6B, part.FastReadOp},
                                  {0x6D, part.ProgramOp},  {0x6E, part.RdsrOp}};
  for (const auto& r : regs) WriteReg(r[0], r[1]);
}

bool TDriver::EnterIspFor(const sim::TFlashPart& part) {
  if (!EnterIsp()) return false;
  LoadOpcodes(part);
  return true;
}

// The start bit goes in last, once the opcode is in place. True means finished, not accepted by
// the part.
bool TDriver::Command(std::uint8_t control, std::uint8_t opcode) {
  WriteReg(0x60, control);
  WriteReg(0x61, opcode);
  WriteReg(0x60, control | 0x01);
  return Poll(0x60, 0x01, false);
}

std::uint32_t TDriver::ReadId() {
  SetAddress(0x64, 0);
  Command(0x5C, 0xAB);
  return BigEndian(ReadResult(2));
}

std::uint32_t TDriver::ReadJedecId() {
  SetAddress(0x64, 0);
  Command(0x46, 0x9F);
  return BigEndian(ReadResult(3));
}

// The data byte shares register 0x64 with the top address byte, so set the address again before a
// command that needs one.
bool TDriver::WriteStatus(std::uint8_t control, std::uint8_t opcode, std::uint8_t value) {
  WriteReg(0x60, control);
  WriteReg(0x61, opcode);
  WriteReg(0x64, value);
  WriteReg(0x60, control | 0x01);
  return Poll(0x60, 0x01, false);
}

bool TDriver::WriteStatus(const sim::TFlashPart& part, std::uint8_t value) {
  return WriteStatus(part.Flags & sim::FlagStatusEwsr ? 0x88 : 0x68, part.WrsrOp, value);
}

bool TDriver::SectorCommand(std::uint32_t address, std::uint8_t opcode) {
  SetAddress(0x64, address);
  return Command(0xB8, opcode);
}

// Data must hold 1 to 256 bytes, since the length register takes the size minus one: 256 becomes
// 0xFF. Skipping length or address reuses what the chip still holds.
bool TDriver::Burst(std::uint8_t start, const Bytes& data, bool sendLength, bool sendAddress,
                    std::uint32_t address) {
  if (!Poll(0x6F, 0x10, true)) return false;
  if (sendLength) WriteReg(0x71, std::uint8_t(data.size() - 1));
  if (sendAddress) SetAddress(0x64, address);
  Bytes out{0x70};
  out.insert(out.end(), data.begin(), data.end());
  FChip.Write(0x94, out.data(), int(out.size()));
  WriteReg(0x6F, start);
  return Poll(0x6F, 0x20, false);
}

// Both ends are included. -1 means the busy bit never cleared, which no CRC byte can equal.
int TDriver::Crc(std::uint32_t start, std::uint32_t end) {
  SetAddress(0x64, start);
  SetAddress(0x72, end);
  WriteReg(0x6F, 0x84);
  if (!Poll(0x6F, 0x04, false)) return -1;
  return ReadReg(0x75);
}

}  // namespace simtest

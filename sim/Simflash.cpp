/*
 * Models a serial flash part one SPI frame at a time. Frame takes the bytes sent and the frame's
 * total length, picks the action from the first byte, and returns a buffer of that length in which
 * reply bytes stand after the command bytes. Write enable and status enable are kept between
 * frames, so an enabling frame must come before the write it permits. Positions that no command
 * answers stay 0xFF, which TChip::PartReady reads as a busy part.
 */
#include "sim/Simflash.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t ResOp = 0xAB;
constexpr std::uint32_t PageSize = 256;

// Address bytes missing from a short frame count as 0xFF.
std::uint32_t AddressAt(const std::vector<std::uint8_t>& out) {
  auto at = [&](std::size_t i) -> std::uint32_t { return i < out.size() ? out[i] : 0xFF; };
  return at(1) << 16 | at(2) << 8 | at(3);
}

}  // namespace

// An id of 0 or more overrides the part's own; -1 leaves that id command unanswered, as does a
// part whose JedecId is 0.
TFlashDevice::TFlashDevice(const TFlashPart* part, std::int32_t id, std::int32_t jedecId)
    : FPart(part),
      FId(id >= 0 ? id : part ? part->Id : -1),
      FJedecId(jedecId >= 0 ? jedecId : part && part->JedecId ? std::int32_t(part->JedecId) : -1),
      FArray(part ? part->Size : 0, 0xFF) {}

// The array and the status bits outlast power loss; only the two enables are dropped.
void TFlashDevice::PowerOff() {
  FWriteEnabled = false;
  FStatusEnabled = false;
}

bool TFlashDevice::Protected() const { return (FStatus & FPart->ProtectMask) != 0; }

std::uint32_t TFlashDevice::Wrap(std::uint32_t address) const { return address % FPart->Size; }

void TFlashDevice::Erase(std::uint32_t address, std::uint32_t size) {
  // Rounds down to the start of the unit: 0x12345 with size 0x1000 erases from 0x12000.
  const std::uint32_t first = Wrap(address) / size * size;
  std::fill_n(FArray.begin() + first, size, std::uint8_t(0xFF));
}

// Page programming wraps inside the page, as NOR parts do; byte-wise parts take one byte a frame.
void TFlashDevice::Program(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
  const std::uint32_t start = Wrap(address);
  if (FPart->Flags & FlagProgramE0) count = std::min<std::uint32_t>(count, 1);
  const std::uint32_t page = start / PageSize * PageSize;
  // The AND can only clear bits, so setting them again takes an erase. Four bytes from 0x1FE land
  // at 0x1FE, 0x1FF, 0x100 and 0x101.
  for (std::uint32_t i = 0; i < count; ++i) FArray[page + (start + i) % PageSize] &= data[i];
}

std::vector<std::uint8_t> TFlashDevice::Frame(const std::vector<std::uint8_t>& out,
                                              std::uint32_t length, bool& accepted) {
  std::vector<std::uint8_t> in(length, 0xFF);
  accepted = false;
  if (out.empty()) return in;
  const std::uint8_t op = out[0];
  const bool statusEnabled = FStatusEnabled;
  // Status enable lasts for just the next non-empty frame, whatever its opcode; the copy above
  // lets a status write still see it.
  FStatusEnabled = false;

  auto answer = [&](std::size_t from, auto byteAt) {
    for (std::size_t i = from; i < in.size(); ++i) in[i] = byteAt(i - from);
    accepted = true;
  };
  // Both id commands come before the null check, so configured ids answer even without a part.
  if (op == ResOp && FId >= 0) {
    answer(4, [&](std::size_t i) { return std::uint8_t(i % 2 ? FId : FId >> 8); });
    return in;
  }
  if (op == (FPart ? FPart->JedecIdOp : 0x9F) && FJedecId >= 0) {
    answer(1, [&](std::size_t i) { return std::uint8_t(i < 3 ? FJedecId >> (16 - 8 * i) : 0xFF); });
    return in;
  }
  if (!FPart) return in;

  const TFlashPart& part = *FPart;
  const bool writeEnabled = FWriteEnabled;
  const std::uint32_t address = AddressAt(out);
  // Erases and status writes count only when the frame ends right after their last byte, as NOR
  // parts demand; longer or shorter frames are ignored.
  const bool addressOnly = out.size() == 4 && length == 4;
  if (op == part.RdsrOp) {
    const std::uint8_t status = FStatus | (FWriteEnabled ? 0x02 : 0x00);
    answer(1, [&](std::size_t) { return status; });
  } else if (op == part.ReadOp || op == part.FastReadOp) {
    // A fast read has one dummy byte after the address, so its data start one position later.
    const std::size_t first = op == part.ReadOp ? 4 : 5;
    answer(first, [&](std::size_t i) { return FArray[Wrap(address + std::uint32_t(i))]; });
  } else if (op == part.WrenOp) {
    FWriteEnabled = accepted = true;
  } else if (op == part.WrdiOp) {
    FWriteEnabled = false;
    accepted = true;
  } else if (op == part.EwsrOp && (part.Flags & FlagStatusEwsr)) {
    FStatusEnabled = accepted = true;
  } else if (op == part.WrsrOp) {
    FWriteEnabled = false;
    accepted = out.size() == 2 && length == 2 && ((part.Flags & FlagStatusEwsr) ? statusEnabled : writeEnabled);
    if (accepted) FStatus = out[1] & part.ProtectMask;
  } else if (op == part.ProgramOp || op == part.SectorEraseOp || op == part.BlockEraseOp ||
             op == part.ChipEraseOp) {
    // Write enable is used up even when the frame is then refused.
    FWriteEnabled = false;
    if (!writeEnabled || Protected()) return in;
    if (op == part.ChipEraseOp) {
      accepted = length == 1;
      if (accepted) Erase(0, part.Size);
    } else if (op == part.ProgramOp && out.size() > 4) {
      Program(address, out.data() + 4, std::uint32_t(out.size() - 4));
      accepted = true;
    } else if (op != part.ProgramOp && addressOnly) {
      Erase(address, op == part.SectorEraseOp ? part.SectorSize : part.BlockSize);
      accepted = true;
    }
  }
  return in;
}

}  // namespace sim

#pragma once
#include <cstdint>
#include <string>

namespace sim {

// Flags bits: how the chip must be driven for this part.
constexpr std::uint8_t FlagProgramE0 = 0x01;   // programmed byte by byte (start 0xE0, auto-increment opcode)
constexpr std::uint8_t FlagStatusEwsr = 0x02;  // status write only after the enable-write-status opcode (control 0x88)

// One serial NOR part as it behaves on its SPI side.
struct TFlashPart {
  const char* Name;
  std::uint32_t Size;           // bytes
  std::uint16_t Id;             // answer to 0xAB, first byte high
  std::uint32_t JedecId;        // answer to JedecIdOp; 0: the part has no 3-byte id command
  std::uint8_t Flags;
  std::uint32_t SectorSize;     // erased by SectorEraseOp
  std::uint32_t BlockSize;      // erased by BlockEraseOp
  std::uint8_t ProtectMask;     // block-protect bits of the status register
  std::uint8_t WrenOp;
  std::uint8_t WrdiOp;
  std::uint8_t RdsrOp;
  std::uint8_t WrsrOp;
  std::uint8_t EwsrOp;          // known only to parts with FlagStatusEwsr
  std::uint8_t ReadOp;
  std::uint8_t FastReadOp;
  std::uint8_t ProgramOp;
  std::uint8_t SectorEraseOp;
  std::uint8_t BlockEraseOp;
  std::uint8_t ChipEraseOp;
  std::uint8_t JedecIdOp;
};

extern const TFlashPart Parts[];
extern const int PartCount;

// The part of that name, or nullptr.
const TFlashPart* FindPart(const std::string& name);

}  // namespace sim

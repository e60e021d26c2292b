#pragma once
#include <cstdint>

// One serial flash part that can sit behind the chip.
struct TFlashType {
  char Name[20];
  std::uint32_t Size;        // bytes; no image is programmed beyond it
  std::uint32_t Id;          // 2-byte id of opcode 0xAB, first byte high
  std::uint8_t Flags;        // bit 0: program start 0xE0 (else 0xA0); bit 1: status control 0x88
  std::uint8_t WrenOp;
  std::uint8_t WrdiOp;
  std::uint8_t RdsrOp;
  std::uint8_t WrsrOp;
  std::uint8_t ReadOp;
  std::uint8_t FastReadOp;
  std::uint8_t ProgramOp;
  std::uint8_t SectorEraseOp;
  std::uint8_t BlockEraseOp;
  std::uint8_t ChipEraseOp;
  std::uint8_t ResOp;
  std::uint8_t EwsrOp;
  std::uint8_t ProtectValue;
  std::uint8_t UnprotectValue;
  std::uint8_t UseJedecId;   // the 2-byte id is shared; the 3-byte id tells the parts apart
  std::uint8_t JedecIdOp;
  std::uint32_t JedecId;
  std::uint32_t SectorSize;  // fast programming needs 0x1000
};

// Row 0 stands for no known part. The count follows from the table.
extern const TFlashType FlashTypes[];
extern const std::uint8_t FlashTypeCount;

#pragma once
#include <cstdint>

// The chip's I2C register protocol: register access, the flash commands the chip relays to its
// serial flash, ISP mode with detection of the flash part.

// Results of the protocol functions; callers test only for IspFailed.
constexpr std::int32_t IspDone = -1;
constexpr std::int32_t IspFailed = -2;  // a poll ran out of tries

// Device addresses of the chip.
constexpr std::uint8_t ChipRegs = 0x94;
constexpr std::uint8_t ChipRegsRead = 0x95;
constexpr std::uint8_t ChipData = 0x96;
// Registers shared with programming: ISP control and status, and the first register of the
// 24-bit address (through the register device it takes a status write's data byte).
constexpr std::uint8_t RegIspControl = 0x6F;
constexpr std::uint8_t RegAddress = 0x64;

// Row of FlashTypes in use: set by EnterIsp, 0 outside ISP mode.
extern std::uint8_t FlashIndex;
// The id read by the last detection: the 3-byte id when the row asks for it, else the 2-byte id.
extern std::uint32_t FlashId;

// One transfer on the interface object of this moment; none when the host lent no object.
void BusWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data);
void BusRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer);
// The 24-bit address form: [reg, bits 23-16, bits 15-8, bits 7-0] to the data device.
void WriteAddress(std::uint8_t reg, std::uint32_t address);

std::uint8_t ReadReg(std::uint8_t reg);
void WriteReg(std::uint8_t reg, std::uint8_t value);
std::int32_t WaitRegBits(std::uint8_t reg, std::uint8_t mask, bool wantSet, std::uint32_t tries);

std::int32_t WriteStatusReg(std::uint8_t value);
std::int32_t UnprotectFlash();
std::int32_t ProtectFlash();
std::int32_t ChipErase();
std::int32_t SectorCommand(std::uint32_t address, std::uint8_t opcode);
std::int32_t EraseSector(std::uint32_t address);
std::int32_t WriteDisable();
std::int32_t ReadFlashId();
std::int32_t ReadJedecId();
std::int32_t SetFlashOpcodes();

// Puts the chip into ISP mode and detects its flash; logs the part found or the unknown id.
std::int32_t EnterIsp();
// Leaves ISP mode, which resets the chip.
std::int32_t ExitIsp();

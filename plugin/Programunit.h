#pragma once
#include <cstdint>

// Programming the flash through the chip's program buffer, page by page, and its CRC-8.

// Where the last burst ended and how long it was: a burst that follows it at the same length
// sends neither its address nor its length. All ones when unknown.
extern std::uint32_t NextAddr;
extern std::uint16_t LastLen;
// Forgets the last burst; called whenever the chip's address or state may have moved under it.
void DropBurstCache();

// Programs up to 256 bytes at the address.
std::int32_t ProgramBurst(std::uint32_t address, std::uint16_t length, const std::uint8_t* data);
// Programs one 256-byte page, leaving out runs of 16 or more erased bytes at either end.
std::int32_t ProgramPage(std::uint32_t address, const std::uint8_t* page);
// Programs the image from flash address 0, at most the flash's size, posting the progress to the
// main window and dispatching pending messages after every full page.
std::int32_t ProgramImage(const std::uint8_t* image, std::uint32_t length);
// The chip's CRC-8 over the flash from start to end inclusive, or IspFailed.
std::int32_t ReadChipCrc(std::uint32_t start, std::uint32_t end);
// CRC-8 with polynomial 0x07, initial value 0, no reflection, no final XOR.
std::uint8_t CalcCrc8(const std::uint8_t* data, std::uint32_t length);
// Compares the chip's CRC over the image's range of the flash with the image's; logs
// "CRC Error ..." when they differ or the chip does not finish. False for an empty image.
bool CheckChipCrc(const std::uint8_t* image, std::uint32_t length);
// Programs the image and compares the chip's CRC with the image's.
bool WriteAndVerify(const std::uint8_t* image, std::uint32_t length);

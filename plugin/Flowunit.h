#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// The programming flows behind the Write, Erase and Reset exports, the back file that keeps the
// last image programmed with success, and the steps that the extra function shares with them.
bool RunWrite(const char* fileName);
bool RunErase();
bool RunReset();

// The whole back file, or null when there is none (length is then left as it was).
std::unique_ptr<std::uint8_t[]> LoadBackFile(std::uint32_t& length);
// Replaces the back file with the first length bytes of the image; without the mcu folder it
// writes nothing.
void SaveBackFile(const std::uint8_t* image, std::uint32_t length);

// ClearInfo and "Begin ..."; false when no interface object is set, so that nothing reaches a bus.
bool BeginFlow();
void LogTimeOfDay();
// The image file with the loader's lines; null when it could not be loaded.
std::unique_ptr<std::uint8_t[]> LoadImage(const char* fileName, std::uint32_t& length);
// "Enter Isp ...", ISP mode and flash detection, and the loaded length cut to the detected flash.
// Fails before anything is erased when that leaves nothing to program.
std::int32_t EnterForProgramming(std::uint32_t& length);
// The first length bytes of the loaded image, padded with erased bytes to whole sectors: a partial
// last page or sector is always taken whole.
std::vector<std::uint8_t> SectorImage(const std::uint8_t* loaded, std::uint32_t length);
// Chip erase and programming of the whole image with CRC verification.
std::int32_t EraseAndProgram(const std::uint8_t* image, std::uint32_t length);
// After programming: protect, write disable, leave ISP mode; on success the image becomes the
// back file. True unless a step failed.
bool FinishProgramming(std::int32_t status, const std::uint8_t* image, std::uint32_t length);

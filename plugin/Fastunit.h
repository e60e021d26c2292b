#pragma once
#include <cstdint>

// The extra function "Fast ISP": when the flash erases in 4 KB sectors and at most eight sectors
// differ from the back file, only those are rewritten; otherwise the whole image is programmed.
bool RunExtFunc(const char* fileName);

// Sectors of 4 KB that hold the first length bytes.
std::uint32_t SectorCount(std::uint32_t length);
// Marks every sector in which the image differs from the back file (or that reaches past it);
// true when there is a back file and at most eight sectors differ.
bool CheckFastWrite(const std::uint8_t* image, std::int32_t* changed, std::uint32_t length);
// Rewrites the marked sectors, then verifies the whole length by CRC.
bool FastWrite(const std::uint8_t* image, const std::int32_t* changed, std::uint32_t length);
// Erases one sector and programs its sixteen pages.
bool WriteSector(const std::uint8_t* data, std::uint32_t address);

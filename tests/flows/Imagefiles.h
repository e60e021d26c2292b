#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/Testsupport.h"

namespace flowtest {

using testsupport::Bytes;

constexpr std::uint32_t QbnImageSize = 0x20000;
constexpr std::uint32_t BankSize = 0x10000;

// Firmware-like bytes: varied data with runs of erased bytes, different for each seed.
Bytes PatternImage(std::size_t size, std::uint32_t seed);
// A QBN container holding a 128 KB image.
void WriteQbnFile(const std::string& path, const Bytes& image);
// An Intel HEX file of one bank: data records for every 16 bytes that are not all erased.
void WriteHexFile(const std::string& path, const Bytes& bank);

}  // namespace flowtest

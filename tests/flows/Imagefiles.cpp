/*
 * Builds repeatable firmware images in memory and writes them out as QBN or Intel HEX files for
 * the loaders to read back.
 */
#include "tests/flows/Imagefiles.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "utilities/Vlcunit.h"

namespace flowtest {

// One seed gives the same bytes on each run, since the mt19937 sequence is fixed by the standard.
// The erased runs start at 0x700, 0x2B00 and so on, and one is made only where data follows it.
Bytes PatternImage(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(random());
  // Erased stretches, as firmware has them between its parts.
  for (std::size_t start = 0x700; start + 0x300 < size; start += 0x2400)
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(start), 0x300, 0xFF);
  return image;
}

void WriteQbnFile(const std::string& path, const Bytes& image) {
  TVLCCCompress coder;
  for (std::uint8_t b : image) coder.AddByte(b);
  coder.Compress();
  Bytes file(256, 0);
  const char magic[] = "Zel QBN V1.0";
  // The size of the array includes the closing zero, so the text is terminated inside the 256-byte
  // header.
  std::copy(magic, magic + sizeof magic, file.begin());
  const auto header = file.size();
  file.resize(header + static_cast<std::size_t>(coder.OutputSize()));
  coder.GetOutput(file.data() + header, coder.OutputSize());
  testsupport::WriteFileBytes(path, file);
}

void WriteHexFile(const std::string& path, const Bytes& bank) {
  std::string text;
  char line[64];
  for (std::size_t at = 0; at < bank.size(); at += 16) {
    const std::size_t count = std::min<std::size_t>(16, bank.size() - at);
    const auto first = bank.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last = first + static_cast<std::ptrdiff_t>(count);
    // A skipped row leaves a gap in the addresses, so its 0xFF bytes must come from the reader's
    // own fill.
    if (std::all_of(first, last, [](std::uint8_t b) { return b == 0xFF; })) continue;
    unsigned sum = static_cast<unsigned>(count + (at >> 8) + (at & 0xFF));
    std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(count), static_cast<unsigned>(at));
    text += line;
    for (std::size_t i = 0; i < count; ++i) {
      std::snprintf(line, sizeof line, "%02X", bank[at + i]);
      text += line;
      sum += bank[at + i];
    }
    // The checksum brings the record's byte sum to zero modulo 256: a sum of 0x152 gives 0xAE. The
    // outer mask turns 0x100 into 00 when the low byte is already zero.
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  text += ":00000001FF\n";
  testsupport::WriteTextFile(path, text);
}

}  // namespace flowtest

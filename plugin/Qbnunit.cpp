#include "plugin/Qbnunit.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "plugin/Tulounit.h"
#include "utilities/Vlcunit.h"

namespace {

constexpr char QbnMagic[] = "Zel QBN V1.0";  // with its 0 byte: 13 bytes

// The payload behind a matching header, or null.
std::unique_ptr<std::uint8_t[]> ReadPayload(std::FILE* file, std::int32_t& length) {
  const long fileLength = StreamLength(file);
  if (fileLength < QbnHeaderSize ||
      fileLength - QbnHeaderSize > std::numeric_limits<std::int32_t>::max())
    return nullptr;
  char header[QbnHeaderSize] = {};
  if (std::fread(header, 1, sizeof header, file) != sizeof header ||
      std::memcmp(header, QbnMagic, sizeof QbnMagic) != 0)
    return nullptr;
  length = static_cast<std::int32_t>(fileLength - QbnHeaderSize);
  auto payload = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length));
  if (std::fread(payload.get(), 1, static_cast<std::size_t>(length), file) !=
      static_cast<std::size_t>(length))
    return nullptr;
  return payload;
}

}  // namespace

bool ReadQbnFile(const char* name, std::uint8_t* destination) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  std::int32_t length = 0;
  const std::unique_ptr<std::uint8_t[]> payload = ReadPayload(file, length);
  std::fclose(file);
  if (!payload) return false;
  TVLCDecode decoder;
  decoder.SetInput(payload.get(), length);
  std::int32_t count = 0;
  const std::unique_ptr<std::uint8_t[]> decoded(decoder.Decode(count));
  if (count < static_cast<std::int32_t>(QbnImageSize)) return false;
  std::memcpy(destination, decoded.get(), QbnImageSize);
  return true;
}

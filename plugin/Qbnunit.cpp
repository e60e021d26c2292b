#include "plugin/Qbnunit.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin/Tulounit.h"
#include "utilities/Vlcunit.h"

namespace {

constexpr char QbnMagic[] = "Zel QBN V1.0";  // with its 0 byte: 13 bytes

// Whether a regular file begins with a header of at least 256 bytes that carries the magic text.
bool ReadHeader(std::FILE* file) {
  char header[QbnHeaderSize] = {};
  return StreamLength(file) >= QbnHeaderSize && std::fread(header, 1, sizeof header, file) == sizeof header &&
         std::memcmp(header, QbnMagic, sizeof QbnMagic) == 0;
}

}  // namespace

bool ReadQbnFile(const char* name, std::uint8_t* destination) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  std::vector<std::uint8_t> image;
  bool read = ReadHeader(file);
  if (read) {
    // The payload runs to the end of the file, but only the image is ever used: it is read and
    // decoded no further, so that a long file costs no more time or memory than the image.
    TVLCDecode decoder;
    image = decoder.Decode(
        [file](std::uint8_t* buffer, std::int32_t size) {
          return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(size), file));
        },
        QbnImageSize);
    read = !std::ferror(file);  // a read error is no end of the payload
  }
  std::fclose(file);
  if (!read || image.size() < QbnImageSize) return false;
  std::memcpy(destination, image.data(), QbnImageSize);
  return true;
}

#include "plugin/Qbnunit.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin/Tulounit.h"
#include "utilities/Vlcunit.h"

namespace {

constexpr char QbnMagic[] = "Zel QBN V1.0";  // with its 0 byte: 13 bytes

// Whether the file begins with a header of at least 256 bytes that carries the magic text.
bool ReadHeader(std::FILE* file, std::string& reason) {
  char header[QbnHeaderSize] = {};
  if (StreamLength(file) < QbnHeaderSize) {
    reason = "The file is shorter than the 256-byte QBN header.";
    return false;
  }
  if (std::fread(header, 1, sizeof header, file) != sizeof header) {
    reason = ReadFailure(file);
    return false;
  }
  if (std::memcmp(header, QbnMagic, sizeof QbnMagic) != 0) {
    reason = "The file does not begin with the QBN header text Zel QBN V1.0.";
    return false;
  }
  return true;
}

}  // namespace

bool ReadQbnFile(const char* name, std::uint8_t* destination, std::string& reason) {
  std::FILE* file = OpenRegularFile(name, O_RDONLY, reason);
  if (!file) return false;
  std::vector<std::uint8_t> image;
  bool read = ReadHeader(file, reason);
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
    if (!read) reason = ReadFailure(file);
  }
  std::fclose(file);
  if (!read) return false;
  if (image.size() < QbnImageSize) {
    reason = "The payload decodes into " + std::to_string(image.size()) + " bytes, fewer than the " +
             std::to_string(QbnImageSize) + " of an image.";
    return false;
  }
  std::memcpy(destination, image.data(), QbnImageSize);
  return true;
}

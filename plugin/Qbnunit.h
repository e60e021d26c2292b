#pragma once
#include <cstdint>
#include <string>

// The QBN container: a 256-byte header that begins with the text "Zel QBN V1.0" and its 0 byte,
// then the nibble-prefix code of the image up to the end of the file.
constexpr std::uint32_t QbnImageSize = 0x20000;
constexpr long QbnHeaderSize = 256;

// True when the destination (QbnImageSize bytes) holds the first QbnImageSize decoded bytes;
// otherwise false with the reason, one sentence for the operator.
bool ReadQbnFile(const char* name, std::uint8_t* destination, std::string& reason);

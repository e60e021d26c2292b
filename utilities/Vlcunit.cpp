#include "utilities/Vlcunit.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The code of each nibble, shortest codes first; codes are right-aligned, first bit leftmost.
struct TVlcCodeTable {
  std::uint8_t Nibble[16];
  std::uint8_t Code[16];
  std::uint8_t Length[16];
};

const TVlcCodeTable VlcCodeTable = {
  // entry:  0     1     2     3     4     5     6     7     8     9    10    11    12    13    14    15
  {       0x00, 0x01, 0x0F, 0x02, 0x08, 0x0C, 0x07, 0x04, 0x09, 0x03, 0x0B, 0x0A, 0x05, 0x0E, 0x0D, 0x06},
  {       0x01, 0x02, 0x03, 0x02, 0x03, 0x02, 0x03, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x06, 0x07, 0x05},
  {          1,    3,    3,    4,    4,    5,    5,    7,    7,    8,    8,    8,    8,    8,    8,    8},
};

constexpr std::int32_t MaxCount = std::numeric_limits<std::int32_t>::max();

}  // namespace

// ---- encoder -----------------------------------------------------------------------------------

TVLCCCompress::~TVLCCCompress() { Clear(); }

void TVLCCCompress::AddByte(std::uint8_t value) { FInput.push_back(value); }

void TVLCCCompress::Compress() {
  std::uint32_t bits = 0;
  int pending = 0;
  for (std::uint8_t value : FInput) {
    EncodeNibble(value >> 4, bits, pending);
    EncodeNibble(value & 0x0F, bits, pending);
  }
  if (pending != 0) FOutput.push_back(static_cast<std::uint8_t>(bits << (8 - pending)));
}

void TVLCCCompress::EncodeNibble(std::uint8_t nibble, std::uint32_t& bits, int& pending) {
  std::uint8_t code = 0;
  std::uint8_t length = 0;
  LookupCode(nibble, code, length);
  pending += length;
  bits = (bits << length) | code;
  if (pending >= 8) {
    FOutput.push_back(static_cast<std::uint8_t>(bits >> (pending - 8)));
    pending -= 8;
    bits &= (1u << pending) - 1;
  }
}

void TVLCCCompress::LookupCode(std::uint8_t nibble, std::uint8_t& code, std::uint8_t& length) {
  for (int entry = 0; entry < 16; ++entry) {
    if (VlcCodeTable.Nibble[entry] == nibble) {
      code = VlcCodeTable.Code[entry];
      length = VlcCodeTable.Length[entry];
      return;
    }
  }
}

std::int32_t TVLCCCompress::OutputSize() const { return static_cast<std::int32_t>(FOutput.size()); }

void TVLCCCompress::GetOutput(std::uint8_t* dest, std::int32_t maxLength) const {
  const std::int32_t n = std::min(maxLength, OutputSize());
  if (n > 0) std::memcpy(dest, FOutput.data(), static_cast<std::size_t>(n));
}

void TVLCCCompress::Clear() {
  FInput.clear();
  FOutput.clear();
}

// ---- decoder -----------------------------------------------------------------------------------

void TVLCDecode::SetInput(const std::uint8_t* data, std::int32_t length) {
  FData = data;
  FLength = length;
}

std::uint8_t* TVLCDecode::Decode(std::int32_t& count) {
  std::vector<std::uint8_t> work;
  FSource = nullptr;
  // The count is 32-bit; an input that would decode into more stops there.
  Run(work, static_cast<std::size_t>(MaxCount));
  count = static_cast<std::int32_t>(work.size());
  auto* result = new std::uint8_t[work.size()];
  std::copy(work.begin(), work.end(), result);
  return result;
}

std::vector<std::uint8_t> TVLCDecode::Decode(const TVLCSource& source, std::size_t limit) {
  constexpr std::int32_t PieceSize = 0x10000;
  FPiece.resize(PieceSize);
  FSource = &source;
  FData = FPiece.data();
  FLength = 0;
  std::vector<std::uint8_t> out;
  out.reserve(std::min<std::size_t>(limit, PieceSize * 4));
  Run(out, limit);
  FSource = nullptr;
  FPiece = {};
  return out;
}

void TVLCDecode::Run(std::vector<std::uint8_t>& out, std::size_t limit) {
  FPos = 0;
  FMask = 0;
  FBit = 0;
  FByte = 0;
  // A negative length, compared as signed, holds nothing to decode, not even the end.
  FPastEnd = FLength < 0;
  while (!FPastEnd && out.size() < limit) {
    const std::uint8_t high = DecodeNibble();
    const std::uint8_t low = DecodeNibble();
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
}

void TVLCDecode::FetchByte() {
  if (FPos >= FLength && FSource && !FPastEnd) {
    FLength = std::max((*FSource)(FPiece.data(), static_cast<std::int32_t>(FPiece.size())), 0);
    FPos = 0;
  }
  FMask = 0x80;
  if (FPos < FLength) {
    FByte = FData[FPos++];
  } else {
    // Past the end every byte reads as 0 and the position stays where it is.
    FByte = 0;
    FPastEnd = true;
  }
}

std::uint8_t TVLCDecode::ReadBit() {
  FBit = (FByte & FMask) != 0 ? 1 : 0;
  FMask >>= 1;
  return FBit;
}

std::uint8_t TVLCDecode::NextBit() {
  if (FMask == 0) FetchByte();
  return ReadBit();
}

std::uint8_t TVLCDecode::DecodeNibble() {
  std::uint8_t zeros = 0;  // wraps from 255 to 0
  bool seen = false;
  for (;;) {
    if (FMask == 0) {
      FetchByte();
      if (FPastEnd) return 0;  // a code in progress is dropped
      // Bytes that cannot finish the code count 8 bits each at once, so that long stretches
      // without a code (a payload of 0 bytes) go at the speed of reading. Before the first 1 only
      // the number of 0 bits modulo 256 matters.
      if (!seen && FByte == 0) {
        const std::uint8_t* run = FData + FPos;
        const std::uint8_t* end = std::find_if(run, FData + FLength, [](std::uint8_t b) { return b != 0; });
        zeros = static_cast<std::uint8_t>(zeros + 8 * (1 + (end - run)));
        FPos += static_cast<std::int32_t>(end - run);
        FBit = 0;
        FMask = 0;
        continue;
      }
      // While a run of six or more 0 bits wears off every bit counts, whatever its value, until
      // the counter wraps; a byte in which it does not wrap is passed whole.
      if (seen && zeros > 5 && zeros <= 0xFF - 8) {
        zeros = static_cast<std::uint8_t>(zeros + 8);
        FBit = FByte & 1;
        FMask = 0;
        continue;
      }
    }
    while (FMask > 0) {
      if (ReadBit() == 1 && !seen)
        seen = true;
      else
        ++zeros;
      if (!seen || zeros > 5) continue;
      switch (zeros) {
        case 0: return 0x0;
        case 1: return NextBit() ? 0xF : 0x1;
        case 2: return NextBit() ? 0x8 : 0x2;
        case 3: return NextBit() ? 0x7 : 0xC;
        case 4:
          if (NextBit()) return NextBit() ? 0x9 : 0x4;
          if (NextBit()) return NextBit() ? 0x5 : 0xA;
          return NextBit() ? 0xB : 0x3;
        default:
          if (NextBit()) return NextBit() ? 0xD : 0xE;
          if (NextBit()) return 0x6;
          // 00000100 is no code: drop it and read a new code for the same nibble.
          zeros = 0;
          seen = false;
      }
    }
  }
}

#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The nibble prefix code of the QBN image payload. Each byte becomes two codes, high nibble
// first, packed most significant bit first; the last stream byte is filled up with 0 bits.
// The stream carries no length: a decoder gets one byte more than was coded, and the caller
// takes only the bytes it knows to be meaningful.

class TVLCCCompress {
public:
  TVLCCCompress() = default;
  ~TVLCCCompress();
  TVLCCCompress(const TVLCCCompress&) = delete;
  TVLCCCompress& operator=(const TVLCCCompress&) = delete;

  void AddByte(std::uint8_t value);
  // Appends the code of all of FInput to FOutput; empties neither.
  void Compress();
  std::int32_t OutputSize() const;
  // Copies min(maxLength, OutputSize()) bytes of the code stream to dest.
  void GetOutput(std::uint8_t* dest, std::int32_t maxLength) const;
  void Clear();

private:
  void EncodeNibble(std::uint8_t nibble, std::uint32_t& bits, int& pending);
  static void LookupCode(std::uint8_t nibble, std::uint8_t& code, std::uint8_t& length);

  std::vector<std::uint8_t> FInput;
  std::vector<std::uint8_t> FOutput;
};

class TVLCDecode {
public:
  // Fills the buffer with up to size next bytes of a code stream and returns their count; 0 at
  // the stream's end.
  using TVLCSource = std::function<std::int32_t(std::uint8_t* buffer, std::int32_t size)>;

  // Borrows data until Decode returns.
  void SetInput(const std::uint8_t* data, std::int32_t length);
  // Decodes the whole input. The buffer is new[]-allocated, holds count bytes and belongs to the
  // caller (delete[]). Input bytes that are no code, or that end inside a code, decode without
  // complaint; no byte outside the input is read.
  std::uint8_t* Decode(std::int32_t& count);
  // Decodes the stream that the source delivers, piece by piece, until limit bytes have come out
  // or the stream ends: the first limit bytes of what the whole stream decodes into, with memory
  // and reading bounded by the limit however long the stream runs on.
  std::vector<std::uint8_t> Decode(const TVLCSource& source, std::size_t limit);

private:
  void Run(std::vector<std::uint8_t>& out, std::size_t limit);
  void FetchByte();
  std::uint8_t ReadBit();
  std::uint8_t NextBit();
  std::uint8_t DecodeNibble();

  std::int32_t FPos = 0;
  std::int32_t FMask = 0;
  std::uint8_t FBit = 0;
  std::uint8_t FByte = 0;
  const std::uint8_t* FData = nullptr;
  std::int32_t FLength = 0;
  // A fetch found no byte left: the input has ended.
  bool FPastEnd = false;
  // While a source delivers the input, FData and FLength are its piece at hand.
  const TVLCSource* FSource = nullptr;
  std::vector<std::uint8_t> FPiece;
};

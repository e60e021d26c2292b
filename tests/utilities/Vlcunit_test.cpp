/*
 * Checks a variable-length coder for nibbles and its decoder, against listed streams and against
 * each other. Sources go through Encode into a stream and through Decode back into bytes; the
 * stream of a complete source yields one extra 0x00 at the end. The listed streams also fix what
 * cut, dropped and very long codes decode to. Other tests feed the decoder from a callback under
 * an output limit, and show the encoder's call order: AddByte, then Compress, then OutputSize and
 * GetOutput.
 */
#include "utilities/Vlcunit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "tests/support/Testsupport.h"

using testsupport::Bytes;

namespace {

Bytes Encode(const Bytes& source) {
  TVLCCCompress encoder;
  for (std::uint8_t b : source) encoder.AddByte(b);
  encoder.Compress();
  Bytes out(static_cast<std::size_t>(encoder.OutputSize()));
  encoder.GetOutput(out.data(), encoder.OutputSize());
  return out;
}

// Each Decode is preceded by SetInput, and the input copy lives until this function returns, so it
// is still there while the decoder reads it. Decode returns a new array, which the unique_ptr
// frees, and stores its length in count.
Bytes Decode(TVLCDecode& decoder, const Bytes& stream) {
  // An exact-size copy, so that the sanitizers see any read outside the input.
  std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[stream.size()]);
  std::copy(stream.begin(), stream.end(), input.get());
  decoder.SetInput(input.get(), static_cast<std::int32_t>(stream.size()));
  std::int32_t count = -1;
  std::unique_ptr<std::uint8_t[]> out(decoder.Decode(count));
  return Bytes(out.get(), out.get() + count);
}

Bytes Decode(const Bytes& stream) {
  TVLCDecode decoder;
  return Decode(decoder, stream);
}

Bytes Repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct TCodeCase {
  const char* Name;
  Bytes Source;  // coded into Stream
  Bytes Stream;
};

struct TDecodeCase {
  const char* Name;
  Bytes Stream;  // decoded into Decoded
  Bytes Decoded;
};

}  // namespace

TEST(VlcCodec, CodesListedSources) {
  const TCodeCase cases[] = {
    // name               source               stream
    {"nothing",           {},                  {}},
    {"one zero byte",     {0x00},              {0xC0}},
    {"four zero bytes",   Repeat(0x00, 4),     {0xFF}},
    {"12 34",             {0x12, 0x34},        {0x44, 0x10, 0x18}},
    {"33",                {0x33},              {0x08, 0x08}},
    {"FF 00 AB",          {0xFF, 0x00, 0xAB},  {0x6F, 0x0A, 0x09}},
    {"abc",               {'a', 'b', 'c'},     {0x05, 0x40, 0xA4, 0x0A, 0x10}},
  };
  for (const TCodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Encode(c.Source), c.Stream);
  }
}

TEST(VlcCodec, DecodesListedStreams) {
  // The stream 0x41 is 010 00001 in bits: 010 is the nibble 1, and 00001 filled up with three 0
  // bits is 00001000, which codes the nibble 3 as in the source 33. The result is 0x13.
  const TDecodeCase cases[] = {
    // name                         stream                                      decoded
    {"empty input",                 {},                                         {0x00}},
    {"FF",                          {0xFF},                                     Repeat(0x00, 5)},
    {"code of 12 34",               {0x44, 0x10, 0x18},                         {0x12, 0x34, 0x00}},
    {"code of abc",                 {0x05, 0x40, 0xA4, 0x0A, 0x10},             {'a', 'b', 'c', 0x00}},
    {"code of 12 34 cut short",     {0x44, 0x10},                               {0x12, 0x30}},
    {"code completed with 0 bits",  {0x41},                                     {0x13}},
    {"low nibble completed",        {0x08, 0x41},                               {0x31, 0x30}},
    {"00000100 is dropped",         {0x04, 0x80},                               {0x00}},
    // After seven 0 bits and a 1, the nibble 0 comes 249 bits later; 010 follows it.
    {"seven 0 bits",                Concat({{0x01}, Repeat(0xFF, 31), {0xA0}}), {0x01, 0x00}},
    // The zero counter is 8 bits: 256 zeros count as none, and 010 is the nibble 1.
    {"256 0 bits",                  Concat({Repeat(0x00, 32), {0x40}}),         {0x10}},
  };
  TVLCDecode decoder;  // one object throughout: every Decode starts afresh
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode(decoder, c.Stream), c.Decoded);
  }
}

// A stream handed over in pieces of a fixed size; counts what it handed over.
struct TPieceSource {
  const Bytes& Stream;
  std::size_t Piece;
  std::size_t Delivered = 0;
  // Hands over the smallest of piece, buffer size and remainder, and so returns 0 once the stream
  // is used up: 5 bytes in pieces of 3 go out as 3, 2, 0.
  std::int32_t operator()(std::uint8_t* buffer, std::int32_t size) {
    const std::size_t n = std::min({Piece, static_cast<std::size_t>(size), Stream.size() - Delivered});
    std::copy_n(Stream.begin() + static_cast<std::ptrdiff_t>(Delivered), n, buffer);
    Delivered += n;
    return static_cast<std::int32_t>(n);
  }
};

TEST(VlcCodec, AStreamInPiecesDecodesIntoTheFirstBytesUpToTheLimit) {
  std::mt19937 rng(99);
  Bytes source(3000);
  for (auto& b : source) b = static_cast<std::uint8_t>(rng());
  const Bytes streams[] = {{}, {0x44, 0x10}, {0x08, 0x41}, Concat({{0x01}, Repeat(0xFF, 31), {0xA0}}),
                           Concat({Repeat(0x00, 32), {0x40}}), {0x04, 0x80}, Encode(source)};
  for (const Bytes& stream : streams) {
    const Bytes whole = Decode(stream);
    for (std::size_t piece : {1, 3, 64, 1 << 20}) {
      for (std::size_t limit : {std::size_t{0}, std::size_t{1}, whole.size() / 2, whole.size(), whole.size() + 7}) {
        SCOPED_TRACE(::testing::Message() << stream.size() << " stream bytes, pieces of " << piece << ", limit " << limit);
        TPieceSource pieces{stream, piece};
        TVLCDecode decoder;
        const Bytes decoded = decoder.Decode(std::ref(pieces), limit);
        // The expected bytes are the start of the whole result: for 4 decoded bytes, limit 2 gives
        // 2 bytes and limit 11 gives 4, since a limit past the end adds nothing.
        EXPECT_EQ(decoded, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(limit, whole.size()))));
      }
    }
  }
}

TEST(VlcCodec, AStreamInPiecesIsReadNoFurtherThanTheLimitNeeds) {
  const Bytes stream = Encode(Repeat(0xAB, 100000));  // 0xAB: 16 bits of code
  TPieceSource pieces{stream, 100};
  TVLCDecode decoder;
  // std::ref makes the decoder call this very object. With a copy, Delivered would stay 0 here and
  // the check below would pass however much was read.
  EXPECT_EQ(decoder.Decode(std::ref(pieces), 1000), Repeat(0xAB, 1000));
  // 1000 bytes at 16 bits each need 2000 stream bytes, and the other 100 allow one piece read
  // ahead. The whole stream has 200000 bytes.
  EXPECT_LE(pieces.Delivered, 2000u + 100u);
}

TEST(VlcCodec, EveryByteRoundTripsWithTrailingZero) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const auto b = static_cast<std::uint8_t>(value);
    EXPECT_EQ(Decode(Encode({b})), Bytes({b, 0x00}));
  }
}

TEST(VlcCodec, ImageRoundTrips) {
  Bytes image(0x20000);
  std::mt19937 rng(1234);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  Bytes decoded = Decode(Encode(image));
  // A wrong size ends the test here, because back() and pop_back() need at least one byte.
  ASSERT_EQ(decoded.size(), image.size() + 1);
  EXPECT_EQ(decoded.back(), 0x00);
  decoded.pop_back();
  EXPECT_TRUE(decoded == image);
}

TEST(VlcCodec, GetOutputCopiesAtMostOutputSize) {
  TVLCCCompress encoder;
  for (std::uint8_t b : {'a', 'b', 'c'}) encoder.AddByte(b);
  encoder.Compress();
  ASSERT_EQ(encoder.OutputSize(), 5);
  struct {
    std::int32_t MaxLength;
    Bytes Expected;  // the buffer afterwards, 0xEE untouched
  } const cases[] = {
    // max  buffer afterwards
    {0,     Repeat(0xEE, 8)},
    {3,     {0x05, 0x40, 0xA4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {8,     {0x05, 0x40, 0xA4, 0x0A, 0x10, 0xEE, 0xEE, 0xEE}},
  };
  // The copy length is the smaller of MaxLength and the 5 output bytes: 3 cuts the stream short, 8
  // leaves the last three bytes at 0xEE.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MaxLength);
    Bytes buffer(8, 0xEE);
    encoder.GetOutput(buffer.data(), c.MaxLength);
    EXPECT_EQ(buffer, c.Expected);
  }
}

// Compress neither uses up the added bytes nor resets the output: 0x33 gives 08 08, and the second
// call codes it again behind the first. Clear drops both, so a further Compress yields nothing.
TEST(VlcCodec, CompressAppendsUntilClear) {
  TVLCCCompress encoder;
  encoder.AddByte(0x33);
  encoder.Compress();
  encoder.Compress();
  Bytes out(4);
  encoder.GetOutput(out.data(), 4);
  EXPECT_EQ(out, Bytes({0x08, 0x08, 0x08, 0x08}));
  encoder.Clear();
  EXPECT_EQ(encoder.OutputSize(), 0);
  encoder.Compress();
  EXPECT_EQ(encoder.OutputSize(), 0);
}

// Any stream decodes without reading outside it, whole or in pieces, and any source codes and
// decodes back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "utilities/Vlcunit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const auto length = static_cast<std::int32_t>(size);
  // An exact-size copy: the sanitizers catch a read one byte past it.
  std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[size]);
  if (size) std::memcpy(input.get(), data, size);

  TVLCDecode decoder;
  decoder.SetInput(input.get(), length);
  std::int32_t count = 0;
  std::unique_ptr<std::uint8_t[]> decoded(decoder.Decode(count));
  // Every nibble takes at least one bit; the end adds at most one byte.
  if (count < 1 || count > 4 * length + 1) std::abort();

  // Handed over in pieces, the stream decodes into the first bytes of the same, up to a limit.
  const std::size_t piece = 1 + size % 13;
  const std::size_t limit = size ? data[0] * static_cast<std::size_t>(count) / 255 : 1;
  std::size_t at = 0;
  const std::vector<std::uint8_t> pieces = decoder.Decode(
      [&](std::uint8_t* buffer, std::int32_t room) {
        const std::size_t n = std::min({piece, size - at, static_cast<std::size_t>(room)});
        if (n) std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<std::int32_t>(n);
      },
      limit);
  if (pieces.size() != std::min(limit, static_cast<std::size_t>(count)) ||
      (!pieces.empty() && std::memcmp(pieces.data(), decoded.get(), pieces.size()) != 0))
    std::abort();

  TVLCCCompress encoder;
  for (std::size_t i = 0; i < size; ++i) encoder.AddByte(data[i]);
  encoder.Compress();
  std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[static_cast<std::size_t>(encoder.OutputSize())]);
  encoder.GetOutput(stream.get(), encoder.OutputSize());
  decoder.SetInput(stream.get(), encoder.OutputSize());
  std::unique_ptr<std::uint8_t[]> back(decoder.Decode(count));
  if (count != length + 1 || std::memcmp(back.get(), data, size) != 0 || back[size] != 0) std::abort();
  return 0;
}

// Decode throughput of the QBN payload coding: a 128 KB image coded once, decoded many times.
// Prints MB/s of decoded output for images of different make-up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "utilities/Vlcunit.h"

namespace {

// 0x20000 is 131072 bytes.
constexpr std::size_t ImageSize = 0x20000;

// The encoder collects every byte before Compress runs, and the size of the stream is asked for
// only after that, to allocate the buffer GetOutput fills.
std::vector<std::uint8_t> Code(const std::vector<std::uint8_t>& image) {
  TVLCCCompress encoder;
  for (std::uint8_t b : image) encoder.AddByte(b);
  encoder.Compress();
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(encoder.OutputSize()));
  encoder.GetOutput(stream.data(), encoder.OutputSize());
  return stream;
}

void Measure(const char* name, const std::vector<std::uint8_t>& image) {
  const std::vector<std::uint8_t> stream = Code(image);
  TVLCDecode decoder;
  // Starts far above any real time, so the first run replaces it. The shortest of the 30 runs
  // counts, being the one least disturbed by other work.
  double best = 1e9;
  for (int run = 0; run < 30; ++run) {
    const auto start = std::chrono::steady_clock::now();
    decoder.SetInput(stream.data(), static_cast<std::int32_t>(stream.size()));
    std::int32_t count = 0;
    // The caller owns the array Decode returns. Its allocation falls inside the measured time, its
    // release does not.
    std::unique_ptr<std::uint8_t[]> out(decoder.Decode(count));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The decoder gives one byte more than was coded, 131073 in all. The count includes that byte,
    // the comparison covers the image's own 131072.
    if (count != static_cast<std::int32_t>(ImageSize + 1) || !std::equal(image.begin(), image.end(), out.get())) {
      std::printf("%s: decoded image differs\n", name);
      return;
    }
    best = std::min(best, seconds);
  }
  // Here a MB is 1e6 bytes: a best time of 1 ms prints as 131.1 MB/s.
  std::printf("%-34s payload %7zu bytes  decode %6.2f ms  %7.1f MB/s\n", name, stream.size(), best * 1e3,
              static_cast<double>(ImageSize + 1) / best / 1e6);
}

}  // namespace

int main() {
  // The fixed seed gives the same random image on each start, so runs can be compared.
  std::mt19937 rng(42);
  std::vector<std::uint8_t> image(ImageSize);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  Measure("random bytes", image);
  // Firmware-like: 40 KB of code, the rest erased flash.
  std::fill(image.begin() + 40 * 1024, image.end(), 0xFF);
  // The first 40960 bytes are still those of the random image above.
  Measure("40 KB random, rest 0xFF", image);
  std::fill(image.begin(), image.end(), 0xFF);
  Measure("all 0xFF", image);
  std::fill(image.begin(), image.end(), 0x00);
  Measure("all 0x00", image);
  return 0;
}

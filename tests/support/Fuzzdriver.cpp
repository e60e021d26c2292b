// Runs a fuzz target without libFuzzer: seeded random inputs, some of them mutations of the seed
// files given on the command line. Bounded by TAVLIK_FUZZ_SECONDS (default 5) so that CI stays short;
// a build with -DTAVLIK_FUZZ=ON and clang links the real libFuzzer instead.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const char* env = std::getenv("TAVLIK_FUZZ_SECONDS");
  const double seconds = env ? std::atof(env) : 5.0;
  std::mt19937_64 rng(0x5eed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  std::vector<std::uint8_t> input;
  while (std::chrono::steady_clock::now() < end) {
    if (!seeds.empty() && rng() % 2) {
      input = seeds[rng() % seeds.size()];
      for (int flips = 1 + static_cast<int>(rng() % 8); flips > 0 && !input.empty(); --flips)
        input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
      if (!input.empty() && rng() % 4 == 0) input.resize(rng() % input.size());
    } else {
      input.resize(rng() % 4096);
      const std::uint8_t alphabet = static_cast<std::uint8_t>(rng());  // some runs use few byte values
      for (auto& b : input) b = rng() % 3 ? static_cast<std::uint8_t>(rng()) : alphabet;
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
  }
  std::printf("%llu runs\n", static_cast<unsigned long long>(runs));
  return 0;
}

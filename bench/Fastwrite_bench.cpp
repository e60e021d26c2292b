// Bus traffic of Fast ISP rewriting one sector against a full Isp run of the same 512 KB image,
// on the simulated chip with a W25X40 behind it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "bench/Benchsupport.h"
#include "platform/Winapi.h"
#include "plugin/Fastunit.h"
#include "plugin/Flowunit.h"
#include "plugin/Ispunit.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"

namespace {

constexpr std::uint32_t ImageSize = 0x80000;
// 0x80000 / 0x10000 gives 8 banks, so the bank number stays a single digit and fits the "fw.b0"
// prefix.
constexpr std::uint32_t BankSize = 0x10000;

// Eight binary banks fw.b00 to fw.b07: one numbered series.
void WriteSeries(const std::string& folder, const std::vector<std::uint8_t>& image) {
  for (std::uint32_t bank = 0; bank < ImageSize / BankSize; ++bank) {
    // Truncation lets a second call replace the banks of the first under the same names.
    std::ofstream out(folder + "fw.b0" + std::to_string(bank), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data() + bank * BankSize), BankSize);
  }
}

struct TRun {
  bool Result;
  std::uint64_t Transactions;
  std::uint64_t Bytes;
  std::uint64_t SleptMs;
};

// Runs one flow and returns its own share of the traffic. The counters start from zero, but the
// bench clock keeps summing over all flows, so its value at the start is subtracted.
template <class F>
TRun Measure(sim::TChip& chip, bench::TBenchClock& clock, F flow) {
  chip.ResetCounters();
  const std::uint64_t start = clock.NowMs();
  const bool result = flow();
  const sim::TCounters& c = chip.Counters();
  return {result, c.Written.Transactions + c.Read.Transactions, c.Written.Bytes + c.Read.Bytes,
          clock.NowMs() - start};
}

void Print(const char* name, const TRun& run) {
  std::printf("%-28s %-7s %9llu transactions %10llu data bytes %7llu ms of pauses\n", name,
              run.Result ? "Success" : "Fail", static_cast<unsigned long long>(run.Transactions),
              static_cast<unsigned long long>(run.Bytes), static_cast<unsigned long long>(run.SleptMs));
}

}  // namespace

int main() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/tavlik-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = std::string(pattern) + "/";
  std::filesystem::create_directories(folder + "mcu");
  SetProgramFolderForTesting(folder);
  bench::TBenchTarget target;
  sim::TChip& chip = target.Chip;
  bench::TBenchClock& clock = target.Clock;
  sim::IicAdapter adapter(chip);
  TStringList log;
  IspUnit->SetIIC(&adapter);
  IspUnit->SetList(&log);

  std::vector<std::uint8_t> image = bench::DenseImage(ImageSize, 7);
  WriteSeries(folder, image);
  // The flows get the first bank's name only, while the comparison at the end covers all eight
  // banks.
  const std::string name = folder + "fw.b00";

  Print("Isp (full write)", Measure(chip, clock, [&] { return RunWrite(name.c_str()); }));
  Print("Fast ISP, image unchanged", Measure(chip, clock, [&] { return RunExtFunc(name.c_str()); }));
  // Address 0x1F123 is offset 0xF123 of bank 1 and lies in the 4 KB sector at 0x1F000. XOR with a
  // nonzero value is certain to change the byte.
  image[0x1F123] ^= 0x5A;
  WriteSeries(folder, image);
  Print("Fast ISP, one sector", Measure(chip, clock, [&] { return RunExtFunc(name.c_str()); }));
  // The files are the same as in the run before, so this shows the cost of a repeat with nothing
  // left to change.
  Print("Fast ISP, after that", Measure(chip, clock, [&] { return RunExtFunc(name.c_str()); }));
  const bool same = std::equal(image.begin(), image.end(), chip.Flash().begin());
  std::printf("flash holds the image: %s\n", same ? "yes" : "no");

  SetProgramFolderForTesting("");
  std::filesystem::remove_all(folder);
  // The exit status follows the flash contents, not the results printed for the single runs.
  return same ? 0 : 1;
}

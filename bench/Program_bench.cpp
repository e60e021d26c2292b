// Programs a dense 512 KB image into a simulated W25X40 on a bus without latency and prints what
// the bus and the host spend on it.
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/Benchsupport.h"
#include "plugin/Chipunit.h"
#include "plugin/Flashtypeunit.h"
#include "plugin/Ispunit.h"
#include "plugin/Programunit.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"

namespace {

// Kept as doubles so that the ratios printed later are not cut to whole numbers.
struct TFigures {
  double BusBytes;       // address bytes and data bytes, both directions
  double Transactions;
  double CpuSeconds;
};

template <class F>
TFigures Measure(sim::TChip& chip, F run) {
  chip.ResetCounters();
  // std::clock counts processor time, so time the process spends waiting is not charged to the
  // run.
  const std::clock_t start = std::clock();
  run();
  const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
  const sim::TCounters& c = chip.Counters();
  // Each transfer has one address byte, which the Written and Read counts leave out: a transfer
  // with 3 data bytes counts as 4 bus bytes.
  return {double(c.Transfers + c.Written.Bytes + c.Read.Bytes), double(c.Transfers), cpu};
}

}  // namespace

int main() {
  bench::TBenchTarget target;
  sim::TChip& chip = target.Chip;
  sim::IicAdapter adapter(chip);
  IspUnit->SetIIC(&adapter);

  const std::vector<std::uint8_t> image = bench::DenseImage(0x80000, 3310);
  // The 0x80000 bytes make 2048 pages and 0.5 MB, so the CPU time per MB is twice the time
  // measured.
  const double pages = image.size() / 256.0;
  const double megabytes = image.size() / 1048576.0;

  if (!bench::EnterAndErase()) return 1;
  const TFigures program = Measure(chip, [&] { ProgramImage(image.data(), image.size()); });
  // The last address is inclusive, hence size - 1, or 0x7FFFF. The host's own CRC over the image
  // runs inside the measurement and is part of its CPU time.
  const TFigures verify = Measure(chip, [&] {
    if (ReadChipCrc(0, image.size() - 1) != CalcCrc8(image.data(), image.size()))
      std::fprintf(stderr, "CRC differs\n");
  });
  // Comparing the containers covers their length too, so the flash must be exactly as long as the
  // image.
  const bool same = chip.Flash() == image;

  std::printf("image: %zu bytes, %s, flash %s the image\n", image.size(), FlashTypes[FlashIndex].Name,
              same ? "equals" : "DIFFERS FROM");
  std::printf("programming: %.3f bus bytes per image byte, %.2f transactions per page, "
              "%.3f s host CPU per MB\n",
              program.BusBytes / image.size(), program.Transactions / pages, program.CpuSeconds / megabytes);
  std::printf("CRC check:   %.0f bus bytes, %.0f transactions, %.3f s host CPU per MB\n", verify.BusBytes,
              verify.Transactions, verify.CpuSeconds / megabytes);

  ExitIsp();
  // The adapter is destroyed before the target, whose destructor detaches the plug-in, so the
  // pointer to the adapter is taken back first.
  IspUnit->SetIIC(nullptr);
  return same ? 0 : 1;
}

// Programs a dense 128 KB image into a simulated W25X40 through the parallel board at delay 1 on the
// simulated port, and sets the time per KB against the bound of 9 bus steps per byte written.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/Benchsupport.h"
#include "plugin/Chipunit.h"
#include "plugin/Ispunit.h"
#include "plugin/Programunit.h"
#include "sim/Simchip.h"
#include "sim/hardware/Simport.h"
#include "transport/Paralleliicunit.h"

namespace {

constexpr double StepUs = 1.0;  // the delay
constexpr double StepsPerByteWritten = 9;
constexpr double StepsPerByteRead = 17;
constexpr double StepsPerTransaction = 6;  // start and stop

}  // namespace

int main() {
  bench::TBenchTarget target;
  sim::TChip& chip = target.Chip;
  sim::TSimPort port(0x378, &chip);
  port.SetRecording(false);
  SetPortBackendForTesting(&port);
  TParallel_IIC_Base board(0x378);
  board.SetDelay(1);
  IspUnit->SetIIC(&board);

  const std::vector<std::uint8_t> image = bench::DenseImage(0x20000, 3310);
  const double kilobytes = image.size() / 1024.0;

  if (!bench::EnterAndErase()) return 1;
  chip.ResetCounters();
  const auto start = std::chrono::steady_clock::now();
  ProgramImage(image.data(), static_cast<std::uint32_t>(image.size()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool same = std::equal(image.begin(), image.end(), chip.Flash().begin());

  const sim::TCounters& c = chip.Counters();
  // Address bytes are written too; every transaction has one.
  const double steps = StepsPerByteWritten * double(c.Written.Bytes + c.Transfers) +
                       StepsPerByteRead * double(c.Read.Bytes) + StepsPerTransaction * double(c.Transfers);
  const double msPerKb = seconds * 1000 / kilobytes;
  const double boundMsPerKb = 1024 * StepsPerByteWritten * StepUs / 1000;
  std::printf("image: %zu bytes, flash %s the image\n", image.size(), same ? "equals" : "DIFFERS FROM");
  std::printf("parallel board, delay 1: %.2f ms per KB; bound of 9 steps per byte written: %.2f ms per KB "
              "(%.2f times the bound)\n",
              msPerKb, boundMsPerKb, msPerKb / boundMsPerKb);
  std::printf("bus steps the run needs: %.2f per image byte, %.2f ms per KB at 1 us each\n",
              steps / double(image.size()), steps * StepUs / 1000 / kilobytes);
  SetPortBackendForTesting(nullptr);
  return same ? 0 : 1;
}

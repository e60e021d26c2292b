#pragma once
#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "sim/Simchip.h"

namespace bench {

// The simulated chip counts its busy times in polls, so real sleeps would only add wall time; the
// pauses are summed instead. Installs itself for its lifetime.
class TBenchClock final : public TClock {
public:
  TBenchClock();
  ~TBenchClock() override;
  TBenchClock(const TBenchClock&) = delete;
  TBenchClock& operator=(const TBenchClock&) = delete;
  void Sleep(std::uint32_t ms) override { FNow += ms; }
  std::uint64_t NowMs() override { return FNow; }

private:
  TClock* FPrevious;
  std::uint64_t FNow = 0;
};

// The plug-in loaded with a simulated W25X40 behind the chip, on the bench clock; the caller hands
// the plug-in the interface object of its choice.
class TBenchTarget {
public:
  TBenchTarget();
  ~TBenchTarget();
  TBenchTarget(const TBenchTarget&) = delete;
  TBenchTarget& operator=(const TBenchTarget&) = delete;

  TBenchClock Clock;
  sim::TChip Chip;
};

// Random bytes without 0xFF, so that no run of erased bytes is left out and every page is sent.
std::vector<std::uint8_t> DenseImage(std::size_t size, unsigned seed);

// ISP mode, unprotect and chip erase on the interface object the plug-in holds; false (with a line
// on standard error) when the chip does not get there.
bool EnterAndErase();

}  // namespace bench

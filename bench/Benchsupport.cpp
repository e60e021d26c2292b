/*
 * Shared groundwork of the bench programs: a clock that takes the place of the current one for its
 * lifetime, a simulated target that attaches and detaches the plug-in, dense test images and the
 * common erase sequence.
 */
#include "bench/Benchsupport.h"

#include <cstdio>
#include <random>

#include "plugin/Chipunit.h"
#include "plugin/Ispunit.h"

namespace bench {

TBenchClock::TBenchClock() : FPrevious(SetClock(this)) {}

TBenchClock::~TBenchClock() { SetClock(FPrevious); }

// Clock is declared before Chip, so it is installed before the chip is built and the plug-in
// attached.
TBenchTarget::TBenchTarget() : Chip(sim::TChipConfig{sim::FindPart("W25X40")}) { LibraryAttach(); }

TBenchTarget::~TBenchTarget() { LibraryDetach(); }

std::vector<std::uint8_t> DenseImage(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> image(size);
  std::mt19937 random(seed);
  // The remainder lies in 0 to 254, and 255 itself becomes 0.
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random() % 255);
  return image;
}

bool EnterAndErase() {
  if (EnterIsp() == IspDone && UnprotectFlash() == IspDone && ChipErase() == IspDone) return true;
  std::fprintf(stderr, "the simulated chip did not enter ISP mode or erase\n");
  return false;
}

}  // namespace bench

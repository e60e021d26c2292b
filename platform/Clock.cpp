/*
 * Sleeping and time reading go through one atomic pointer that tests can swap, and a null pointer
 * falls back to the built-in clock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

TClock::~TClock() = default;

namespace {

class TSystemClock final : public TClock {
public:
  void Sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::uint64_t NowMs() override {
    // The steady clock never runs backwards, so the difference between two readings holds even
    // when the wall time is changed.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

TSystemClock SystemClock;
std::atomic<TClock*> Installed{nullptr};

}  // namespace

TClock& CurrentClock() {
  TClock* clock = Installed.load();
  return clock ? *clock : SystemClock;
}

TClock* SetClock(TClock* clock) { return Installed.exchange(clock); }

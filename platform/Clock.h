#pragma once
#include <cstdint>

#include "platform/Platformapi.h"

// Every sleep of the system goes through the current clock, so tests can run on virtual time.
class PLATFORM_API TClock {
public:
  virtual ~TClock();
  virtual void Sleep(std::uint32_t ms) = 0;
  virtual std::uint64_t NowMs() = 0;  // milliseconds since an arbitrary start
};

// The clock in use; the system clock unless a test replaced it.
PLATFORM_API TClock& CurrentClock();
// Replaces the clock (nullptr restores the system clock) and returns the previous one.
// The caller keeps ownership of the clock it installs.
PLATFORM_API TClock* SetClock(TClock* clock);

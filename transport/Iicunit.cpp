#include "transport/Iicunit.h"

#include "platform/Winapi.h"

TIICBase* CurrentIIC = nullptr;

TIICBase::TIICBase() { CalibrateDelay(); }

TIICBase::~TIICBase() = default;

bool TIICBase::IICWrite(std::uint8_t, std::int32_t, const std::uint8_t*) { return false; }

bool TIICBase::IICRead(std::uint8_t, std::int32_t, std::uint8_t*) { return false; }

void TIICBase::SetDelay(std::int32_t value) { FDelay = value; }

bool TIICBase::DriverExists(const std::string& name) {
  char dir[512] = {};
  GetWindowsDirectoryA(dir, sizeof dir);
  const std::string windows(dir);
  return FileExists(windows + "/system32/drivers/" + name) || FileExists(windows + "/system32/" + name) ||
         FileExists(windows + "/system/" + name);
}

void TIICBase::CalibrateDelay() {
  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  const DWORD oldClass = GetPriorityClass(process);
  const int oldLevel = GetThreadPriority(thread);
  SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);

  // The counter is read before the window opens, so that a preemption between the two readings
  // can only make the count larger: bus steps may come out long, never short.
  std::int64_t frequency = 0, now = 0;
  QueryPerformanceFrequency(&frequency);
  const std::uint64_t t0 = ReadTimeStampCounter();
  QueryPerformanceCounter(&now);
  const std::int64_t end = now + frequency / 16;
  do {
    QueryPerformanceCounter(&now);
  } while (now < end);
  const std::uint64_t t1 = ReadTimeStampCounter();

  SetThreadPriority(thread, oldLevel);
  SetPriorityClass(process, oldClass);

  // The window is 1/16 s = 62500 us; the quotient is kept to 32 bits, as the timing code expects.
  // It is rounded up: a truncated rate would make every bus step a fraction of a tick too short.
  FTicksPerUs = static_cast<std::int32_t>((static_cast<std::int64_t>(t1 - t0) + 62499) / 62500);
}

void TIICBase::WaitUs(std::int64_t us) {
  const std::int64_t target = static_cast<std::int64_t>(ReadTimeStampCounter()) + us * FTicksPerUs;
  while (target - static_cast<std::int64_t>(ReadTimeStampCounter()) > 0) {
  }
}

void TIICBase::DelayUnits(std::int32_t n) {
  // The product is formed in 32 bits, as the board timing always did.
  const std::int32_t units = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(FDelay));
  WaitUs(units);
}

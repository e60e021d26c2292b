#pragma once
#include <cstdint>
#include <memory>

#include "platform/Platformapi.h"

// Port I/O by address, for the parallel-port board. A board claims its registers (a range from its
// base) while it lives; each claim picks a backend for that base:
//   - the simulated port of libtavliksimhw.so in the program folder, when TAVLIK_SIMULATE names a
//     flash part (the real hardware is then never touched);
//   - the kernel's parallel-port device /dev/parportN whose base-addr matches (ppdev, claimed);
//   - /dev/port, only for a base the kernel lists as a parallel port or a classic base
//     (0x378, 0x278, 0x3BC), so that a hand-edited base never writes into another controller;
//   - nothing attached: reads give 0xFF, writes are dropped, and standard error says once why.
// No operation reports a failure to the caller: the board checks nothing.

// One way of reaching port registers by their absolute address.
class PLATFORM_API TPortBackend {
public:
  virtual ~TPortBackend();
  virtual std::uint8_t ReadPort(std::uint16_t address) = 0;
  virtual void WritePort(std::uint16_t address, std::uint8_t value) = 0;
};

// Claims count registers from base for as long as it lives.
class PLATFORM_API TPortRange {
public:
  TPortRange(std::uint16_t base, std::uint16_t count);
  ~TPortRange();
  TPortRange(const TPortRange&) = delete;
  TPortRange& operator=(const TPortRange&) = delete;

private:
  std::uint16_t FBase;
};

PLATFORM_API std::uint8_t ReadPortByte(std::uint16_t address);
PLATFORM_API void WritePortByte(std::uint16_t address, std::uint8_t value);

// Tests route every claim to a backend of their own (the caller keeps it); nullptr ends this.
// Returns the previous one. Install it before the board is built.
PLATFORM_API TPortBackend* SetPortBackendForTesting(TPortBackend* backend);

// The library's entry for a simulated port at a base: "TavlikSimulatedPort"; the caller owns it.
using TSimulatedPortEntry = TPortBackend* (*)(const char* part, std::uint16_t base);

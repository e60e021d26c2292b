#pragma once
#include <string>

#include "platform/Platformapi.h"

// The simulated hardware that stands in for both boards when TAVLIK_SIMULATE names a flash part:
// libtavliksimhw.so, by that fixed name in the program folder (the folder of this library).

PLATFORM_API std::string SimulatedHardwarePath();
// The flash part TAVLIK_SIMULATE names; "" when it is not set.
PLATFORM_API std::string SimulatedPart();
// Resolves an entry of the simulated hardware library, loading it once; null (and why) when absent.
PLATFORM_API void* SimulatedHardwareEntry(const char* name, std::string& why);

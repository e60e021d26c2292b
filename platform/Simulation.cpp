/*
 * Finds a shared library beside the module that holds this code, loads it at the first request for
 * an entry and resolves names in it, giving null and a reason on failure.
 */
#include "platform/Simulation.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

constexpr const char* SimulatedHardwareName = "libtavliksimhw.so";

}  // namespace

std::string SimulatedHardwarePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&SimulatedHardwarePath), &info) || !info.dli_fname) return SimulatedHardwareName;
  const std::string self = info.dli_fname;
  // For /opt/app/libx.so rfind gives 8, so nine characters stay: /opt/app/. Without a slash, npos
  // + 1 wraps to 0 and the bare name remains.
  return self.substr(0, self.rfind('/') + 1) + SimulatedHardwareName;
}

std::string SimulatedPart() {
  const char* part = std::getenv("TAVLIK_SIMULATE");
  return part ? part : "";
}

void* SimulatedHardwareEntry(const char* name, std::string& why) {
  // Loaded once and kept: the backends it hands out live in it.
  static void* library = dlopen(SimulatedHardwarePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror forgets its message once read and a failed load is not retried, so later calls may
    // have only the path to name.
    const char* error = dlerror();
    why = "the simulated hardware could not be loaded: " + std::string(error ? error : SimulatedHardwarePath());
    return nullptr;
  }
  void* entry = dlsym(library, name);
  if (!entry) why = std::string("the simulated hardware has no entry ") + name;
  return entry;
}

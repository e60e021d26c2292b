#include "plugin/Flowunit.h"

#include "plugin/Ispunit.h"

namespace {

// Every flow starts the same way; without an interface object nothing may reach the bus.
bool Begin() {
  ClearInfo();
  AddInfo("Begin ...");
  return GetIIC() != nullptr;
}

}  // namespace

// The chip protocol is not in this build yet, so no flow reaches the chip and each one fails.
bool RunWrite(const char*) {
  Begin();
  return false;
}

bool RunErase() {
  Begin();
  return false;
}

bool RunReset() {
  Begin();
  return false;
}

#include "plugin/Fastunit.h"

#include "plugin/Ispunit.h"

// Sector programming needs the chip protocol, which is not in this build yet: the call fails.
bool RunExtFunc(const char*) {
  ClearInfo();
  AddInfo("Begin ...");
  return false;
}

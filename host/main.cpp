#include <cstdio>

#include "platform/Winapi.h"

int main() {
  std::printf("Tavlik: the program folder is built at %s, but the main window is not there yet.\n",
              GetProgramFolder().c_str());
  return 0;
}

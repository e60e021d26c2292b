// Run under any file name: prints LAST_ISP from the settings file and writes LAST_FILE.
#include <cstdio>
#include <memory>

#include "utilities/Tulounit.h"

int main(int argc, char** argv) {
  const std::unique_ptr<TIniFile> ini(OpenSettingsFile());
  std::printf("%d\n", ini->ReadInteger("APP", "LAST_ISP", -1));
  ini->WriteString("APP", "LAST_FILE", argc > 1 ? argv[1] : "");
  return 0;
}

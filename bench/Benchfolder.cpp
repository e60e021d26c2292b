/*
 * Builds a throwaway program folder and, as a separate step, points the current process at it. The
 * two steps share only the folder's path and the variable list, so one process can make the folder
 * and another can use it.
 */
#include "bench/Benchfolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Winapi.h"

namespace bench {

namespace {

const char* const SessionVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                        "XDG_RUNTIME_DIR"};

}  // namespace

std::string MakeProgramFolder(const char* name) {
  std::string pattern = std::string("/tmp/tavlik-") + name + "-XXXXXX";
  const std::string folder = std::string(mkdtemp(pattern.data())) + "/";
  std::filesystem::create_directories(folder + "mcu");
  std::filesystem::create_symlink(std::string(TAVLIK_BIN_DIR) + "/mcu/HVZ3310.so", folder + "mcu/HVZ3310.so");
  std::filesystem::create_directories(folder + "windows/system32/drivers");
  std::ofstream(folder + "windows/system32/drivers/CyUSB.sys") << "driver\n";
  for (const char* variable : SessionVariables) {
    const std::string path = folder + "env/" + variable;
    std::filesystem::create_directories(path);
    // The runtime directory has to be private to its owner; the others get the same mode.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  return folder;
}

void UseProgramFolder(const std::string& folder) {
  for (const char* variable : SessionVariables) setenv(variable, (folder + "env/" + variable).c_str(), 1);
  // Unlike the variables above, a TAVLIK_SIMULATE already in the environment is kept.
  setenv("TAVLIK_SIMULATE", "W25X40", 0);
  SetProgramFolderForTesting(folder);
}

}  // namespace bench

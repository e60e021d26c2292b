#include "tests/about/Offscreenapp.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace abouttest {

namespace {

int Argc = 1;
char Name[] = "about_test";
char* Argv[] = {Name, nullptr};

void UseFolder(const char* variable, const std::string& path) {
  std::filesystem::create_directories(path);
  // Qt takes a runtime folder only when no one else may enter it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  setenv(variable, path.c_str(), 1);
}

}  // namespace

TOffscreenApp::TOffscreenApp(const testsupport::TTempFolder& folder) {
  UseFolder("HOME", folder / "home");
  UseFolder("XDG_CONFIG_HOME", folder / "home/.config");
  UseFolder("XDG_CACHE_HOME", folder / "home/.cache");
  UseFolder("XDG_DATA_HOME", folder / "home/.local/share");
  UseFolder("XDG_STATE_HOME", folder / "home/.local/state");
  UseFolder("XDG_RUNTIME_DIR", folder / "runtime");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // run by hand too, nothing shows on the desktop
  FApp = std::make_unique<QApplication>(Argc, Argv);
}

TOffscreenApp::~TOffscreenApp() = default;

}  // namespace abouttest

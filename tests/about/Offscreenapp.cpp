#include "tests/about/Offscreenapp.h"

#include <cstdlib>

namespace abouttest {

namespace {

int Argc = 1;
char Name[] = "about_test";
char* Argv[] = {Name, nullptr};

}  // namespace

TOffscreenApp::TOffscreenApp() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // run by hand too, nothing shows on the desktop
  FApp = std::make_unique<QApplication>(Argc, Argv);
}

TOffscreenApp::~TOffscreenApp() = default;

}  // namespace abouttest

#pragma once
// The user-interface layer's tests: each case has a Qt widget application of its own (offscreen)
// unless it runs without one, a home of its own, and records what the layer shows as errors.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "tests/support/Testsupport.h"

namespace uitest {

// Qt and fontconfig keep caches and settings under these.
inline void UseHome(const testsupport::TTempFolder& home) {
  for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
    setenv(name, home.Path().c_str(), 1);
}

// Records the messages of the errors that the layer shows.
class TShownErrors {
public:
  TShownErrors() {
    SetShowExceptionHandler([this](const std::string& message) { Messages.push_back(message); });
  }
  ~TShownErrors() { SetShowExceptionHandler(nullptr); }
  std::vector<std::string> Messages;
};

class UiTest : public ::testing::Test {
protected:
  UiTest() {
    UseHome(Home);
    App = std::make_unique<QApplication>(Argc, Argv);
  }
  ~UiTest() override { App.reset(); }

  testsupport::TTempFolder Home;
  TShownErrors Errors;
  int Argc = 1;
  char Name[8] = "uitest";
  char* Argv[2] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
};

}  // namespace uitest

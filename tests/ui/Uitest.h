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

// A Qt widget application living in the given home.
class TQtApplication {
public:
  explicit TQtApplication(const testsupport::TTempFolder& home) {
    UseHome(home);
    FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  QApplication* get() const { return FApp.get(); }

private:
  int FArgc = 1;
  char FName[8] = "uitest";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

class UiTest : public ::testing::Test {
protected:
  testsupport::TTempFolder Home;
  TShownErrors Errors;
  TQtApplication App{Home};
};

}  // namespace uitest

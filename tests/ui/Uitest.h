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

// Records the messages of the errors that the layer shows.
class TShownErrors {
public:
  TShownErrors() {
    SetShowExceptionHandler([this](const std::string& message) { Messages.push_back(message); });
  }
  ~TShownErrors() { SetShowExceptionHandler(nullptr); }
  std::vector<std::string> Messages;
};

// A Qt widget application, in the test process's own session (test support).
class TQtApplication {
public:
  TQtApplication() : FApp(std::make_unique<QApplication>(FArgc, FArgv)) {}
  QApplication* get() const { return FApp.get(); }

private:
  int FArgc = 1;
  char FName[8] = "uitest";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

class UiTest : public ::testing::Test {
protected:
  TShownErrors Errors;
  TQtApplication App;
};

}  // namespace uitest

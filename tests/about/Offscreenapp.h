#pragma once
#include <QApplication>

#include <memory>

#include "tests/support/Testsupport.h"

namespace abouttest {

// The Qt application a test makes (offscreen, as CTest runs it), in the test process's own
// session (test support).
class TOffscreenApp {
public:
  TOffscreenApp();
  ~TOffscreenApp();
  TOffscreenApp(const TOffscreenApp&) = delete;
  TOffscreenApp& operator=(const TOffscreenApp&) = delete;

private:
  std::unique_ptr<QApplication> FApp;
};

}  // namespace abouttest

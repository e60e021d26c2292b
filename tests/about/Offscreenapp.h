#pragma once
#include <QApplication>

#include <memory>

#include "tests/support/Testsupport.h"

namespace abouttest {

// The Qt application a test makes (offscreen, as CTest runs it). Qt and fontconfig may write
// caches and settings, so home and the XDG folders lie in the test's folder.
class TOffscreenApp {
public:
  explicit TOffscreenApp(const testsupport::TTempFolder& folder);
  ~TOffscreenApp();
  TOffscreenApp(const TOffscreenApp&) = delete;
  TOffscreenApp& operator=(const TOffscreenApp&) = delete;

private:
  std::unique_ptr<QApplication> FApp;
};

}  // namespace abouttest

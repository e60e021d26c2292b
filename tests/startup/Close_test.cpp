// Every way of ending the built program: it stores its settings and ends with exit code 0, also
// after the windows it opens on the way have come and gone.
#include <thread>

#include "platform/Messages.h"
#include "tests/startup/Programfixture.h"

namespace {

using namespace programtest;

// Centres of the buttons in the main window's client area.
constexpr int ExitX = 243, ExitY = 308;
constexpr int LoadFileX = 215, LoadFileY = 166;

enum class TBefore { Nothing, IspRun, OpenDialog };
enum class TClose { ExitButton, WindowManager, MessageFromAnotherProcess };

struct TCloseCase {
  const char* Name;
  TBefore Before;
  TClose Close;
};

void PrintTo(const TCloseCase& c, std::ostream* os) { *os << c.Name; }

class CloseTest : public ProgramTest, public ::testing::WithParamInterface<TCloseCase> {
protected:
  std::string Image() const { return Work + "/fw.bin"; }

  // Waits up to 20 s for the condition.
  template <class F>
  static bool Within20s(F condition) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Opens the image through the open dialog, typed into its file name as an operator would.
  void OpenThroughTheDialog(unsigned long window) {
    ClickXWindow(window, LoadFileX, LoadFileY);
    ASSERT_TRUE(Within20s([] { return XWindowHasFocus(FindXWindow("Open")); })) << "no open dialog to type into";
    TypeKeys(Image(), {"Return"});
    ASSERT_TRUE(Within20s([] { return FindXWindow("Open") == 0; })) << "the open dialog stayed";
    // The main window takes input again once the dialog's modal run has ended, a moment after the
    // dialog has gone from the screen; an operator's next click comes later still.
    std::this_thread::sleep_for(500ms);
  }
};

TEST_P(CloseTest, EndsWithExitCodeZeroAndStoresTheSettings) {
  const TCloseCase& c = GetParam();
  const testsupport::Bytes image = RandomImage(4096);
  testsupport::WriteFileBytes(Image(), image);
  auto program = StartFirst(c.Before == TBefore::IspRun ? std::vector<std::string>{Image()} : std::vector<std::string>{});
  const unsigned long window = MainXWindow();
  ASSERT_NE(window, 0u);
  if (c.Before == TBefore::IspRun) {
    ASSERT_TRUE(Within20s([&] { return testsupport::ReadFileBytes(BackFile()) == image; })) << "no Isp run";
  }
  if (c.Before == TBefore::OpenDialog) OpenThroughTheDialog(window);

  switch (c.Close) {
    case TClose::ExitButton: ClickXWindow(window, ExitX, ExitY); break;
    case TClose::WindowManager: RequestXWindowClose(window); break;
    case TClose::MessageFromAnotherProcess: SendMessageA(FindWindowA(nullptr, "KOLT Isp Tools"), WM_CLOSE, 0, 0); break;
  }
  EXPECT_EQ(program->ExitCode(20s), 0) << program->Log();
  const std::string settings = Settings();
  EXPECT_NE(settings.find("FIRE_COUNT="), std::string::npos) << settings;
  if (c.Before != TBefore::Nothing) {
    EXPECT_NE(settings.find("LAST_FILE=" + Image()), std::string::npos) << settings;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CloseTest,
    ::testing::Values(TCloseCase{"ExitButtonRightAfterStart", TBefore::Nothing, TClose::ExitButton},
                      TCloseCase{"WindowManagersCloseRequest", TBefore::Nothing, TClose::WindowManager},
                      TCloseCase{"WmCloseFromAnotherProcess", TBefore::Nothing, TClose::MessageFromAnotherProcess},
                      TCloseCase{"ExitButtonAfterAnIspRun", TBefore::IspRun, TClose::ExitButton},
                      TCloseCase{"WindowManagersCloseAfterAnIspRun", TBefore::IspRun, TClose::WindowManager},
                      TCloseCase{"ExitButtonAfterTheOpenDialog", TBefore::OpenDialog, TClose::ExitButton}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

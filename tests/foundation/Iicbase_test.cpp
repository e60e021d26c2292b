/*
 * Checks TIICBase with no board attached: failing transfers, minimum bus delays, calibration and
 * the search for a driver file. Each fixture shares one object among its tests because
 * construction is slow, so a test that changes the delay sets it back to 3 before it ends.
 */
#include <chrono>
#include <cstring>

#include "platform/Winapi.h"
#include "tests/support/Testsupport.h"
#include "transport/Iicunit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives wall time with fractions of a microsecond. It includes any time the thread was not
// running, so lower limits can be exact while upper limits need plenty of room.
double MicrosecondsOf(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One object for the timing cases: each construction costs 1/16 s.
class IicBase : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Board = new TIICBase; }
  static void TearDownTestSuite() { delete Board; }
  static TIICBase* Board;
};
TIICBase* IicBase::Board = nullptr;

}  // namespace

TEST_F(IicBase, TheNoBoardObjectFailsBothTransfersAndTouchesNoBuffer) {
  std::uint8_t out[3] = {1, 2, 3};
  // The fill pattern shows whether a failed read wrote anything to the caller's buffer.
  std::uint8_t in[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  EXPECT_FALSE(Board->IICWrite(0x94, 3, out));
  EXPECT_FALSE(Board->IICRead(0x95, 4, in));
  for (std::uint8_t b : in) EXPECT_EQ(b, 0xA5);
  EXPECT_EQ(Board->FBoardType, bkNone);
  EXPECT_FALSE(Board->FOpened);
  EXPECT_FALSE(Board->FReady);
  Board->SetDelay(17);
  EXPECT_EQ(Board->FDelay, 17);
  Board->SetDelay(3);
}

TEST_F(IicBase, CalibrationGivesTicksPerMicrosecond) { EXPECT_GT(Board->FTicksPerUs, 0); }

TEST_F(IicBase, ZeroAndNegativeWaitsReturnAtOnce) {
  // The last value is close to the bottom of the 32-bit range, where a wait that lost its sign
  // would become very long. Staying under 1 ms tells an immediate return from such a wait.
  for (std::int32_t delay : {0, -5, -2147483647}) {
    Board->SetDelay(delay);
    EXPECT_LT(MicrosecondsOf([] { Board->DelayUnits(1); }), 1000.0) << "delay " << delay;
  }
  EXPECT_LT(MicrosecondsOf([] { Board->WaitUs(0); }), 1000.0);
  EXPECT_LT(MicrosecondsOf([] { Board->WaitUs(-100000); }), 1000.0);
  Board->SetDelay(3);
}

TEST_F(IicBase, BusStepsLastAtLeastTheirDelay) {
  struct Case {
    std::int32_t delay, units;
    double atLeastUs;
  };
  // The limit is delay times units in microseconds: 5 x 2 gives 10 and 1000 x 3 gives 3000. No
  // upper limit is set, as the scheduler may stretch a wait.
  for (const Case& c : {Case{3, 1, 3.0}, Case{5, 2, 10.0}, Case{50, 1, 50.0}, Case{1000, 3, 3000.0}}) {
    Board->SetDelay(c.delay);
    EXPECT_GE(MicrosecondsOf([&] { Board->DelayUnits(c.units); }), c.atLeastUs)
        << c.units << " x " << c.delay;
  }
  Board->SetDelay(3);
}

TEST(IicBaseConstruction, CalibratesForASixteenthOfASecondAndRestoresPriorities) {
  HANDLE process = GetCurrentProcess(), thread = GetCurrentThread();
  // Priorities other than normal are set first, so the later checks can tell restoring the
  // caller's values from merely setting normal ones.
  SetPriorityClass(process, HIGH_PRIORITY_CLASS);
  SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  double us = MicrosecondsOf([] { TIICBase board; });
  // A sixteenth of a second is 62500 microseconds.
  EXPECT_GE(us, 62500.0);
  EXPECT_LT(us, 1000000.0);
  EXPECT_EQ(GetPriorityClass(process), HIGH_PRIORITY_CLASS);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
  SetPriorityClass(process, NORMAL_PRIORITY_CLASS);
}

class DriverSearch : public testsupport::ProgramFolderTest {
protected:
  static void SetUpTestSuite() { Board = new TIICBase; }
  static void TearDownTestSuite() { delete Board; }
  static TIICBase* Board;
};
TIICBase* DriverSearch::Board = nullptr;

TEST_F(DriverSearch, LooksInTheThreeSystemFoldersOfTheWindowsDirectory) {
  // Without WINDIR the search falls back to the windows folder inside the program folder, which
  // each test gets anew.
  unsetenv("WINDIR");
  EXPECT_FALSE(Board->DriverExists("CyUSB.sys"));
  for (const char* folder : {"windows/system32/drivers/", "windows/system32/", "windows/system/"}) {
    testsupport::MakeFolder(InFolder(folder));
    testsupport::WriteTextFile(InFolder(folder) + "CyUSB.sys", "driver");
    EXPECT_TRUE(Board->DriverExists("CyUSB.sys")) << folder;
    EXPECT_FALSE(Board->DriverExists("cyusb.sys")) << "names are case-sensitive here";
    // Removing the file again makes each round depend on its own folder alone.
    std::remove((InFolder(folder) + "CyUSB.sys").c_str());
  }
  EXPECT_FALSE(Board->DriverExists("CyUSB.sys"));
}

TEST_F(DriverSearch, FollowsWinDir) {
  testsupport::TTempFolder windows;
  testsupport::MakeFolder(windows / "system");
  testsupport::WriteTextFile(windows / "system/CyUSB.sys", "driver");
  setenv("WINDIR", windows.Path().c_str(), 1);
  EXPECT_TRUE(Board->DriverExists("CyUSB.sys"));
  unsetenv("WINDIR");
  // The same object fails once the variable is gone, so the folder is looked up on each call and
  // not remembered.
  EXPECT_FALSE(Board->DriverExists("CyUSB.sys"));
}

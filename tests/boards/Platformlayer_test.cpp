/*
 * Drives the port functions, both board classes and the USB device object against whatever
 * hardware the platform layer picks. TAVLIK_SIMULATE makes that choice, so a test that wants
 * simulated hardware sets it before building its board. Tests without it use port 0x1234, the top
 * of the port space, or a device index past the list, so their results do not depend on what is
 * attached. What the layer says on standard error is captured and its messages are counted.
 */
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Cyusb.h"
#include "platform/ui/Forms.h"
#include "platform/Portio.h"
#include "platform/Winapi.h"
#include "tests/support/Testsupport.h"
#include "transport/Cyusbiicunit.h"
#include "transport/Paralleliicunit.h"

namespace {

constexpr std::uint8_t RegisterPort = 0x94;
// No parallel port and no classic base: no backend may touch it.
constexpr std::uint16_t NoPort = 0x1234;

class PlatformLayer : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    // A value inherited from the shell would put a simulated chip behind the ports that these
    // tests expect to be dead.
    unsetenv("TAVLIK_SIMULATE");
  }
  void TearDown() override {
    unsetenv("TAVLIK_SIMULATE");
    ProgramFolderTest::TearDown();
  }
  void InstallDriver() {
    testsupport::MakeFolder(InFolder("windows/system32/drivers"));
    testsupport::WriteTextFile(InFolder("windows/system32/drivers/CyUSB.sys"), "driver");
  }
};

int Occurrences(const std::string& text, const std::string& word) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa", at 0 and at 1.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST_F(PlatformLayer, AnUnreachablePortReadsFFDropsWritesAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  {
    TPortRange range(NoPort, 3);
    WritePortByte(NoPort, 0x00);
    EXPECT_EQ(ReadPortByte(NoPort), 0xFF);
    EXPECT_EQ(ReadPortByte(NoPort + 1), 0xFF);
  }
  // The first range is closed by now. Opening the same ports again must add no second message, so
  // the notice is once per process run over this base, not once per range object.
  TPortRange again(NoPort, 3);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(said, "0x1234"), 1) << said;
}

// A hand-edited base of -1: the board's registers run from 0xFFFF on through 0 and 1, and
// standard error names that base, never one of its registers.
TEST_F(PlatformLayer, ARangeAtTheTopOfThePortSpaceGoesOnAtZero) {
  testing::internal::CaptureStderr();
  {
    TParallel_IIC_Base board(-1);
    EXPECT_FALSE(board.IICWrite(RegisterPort, 0, nullptr));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(said, "parallel port 0xFFFF not reachable"), 1) << said;
  // Counting the prefix as well catches a further message that names another register, such as
  // port 0x0000, which the count above would miss.
  EXPECT_EQ(Occurrences(said, "Tavlik:"), 1) << said;
}

TEST_F(PlatformLayer, AParallelBoardOnNothingGetsNoAcknowledge) {
  testing::internal::CaptureStderr();
  TParallel_IIC_Base board(NoPort);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(board.FReady);
  EXPECT_FALSE(board.IICWrite(RegisterPort, 0, nullptr));
}

TEST_F(PlatformLayer, TheEnvironmentSelectsTheSimulatedParallelPort) {
  setenv("TAVLIK_SIMULATE", "W25X40", 1);
  TParallel_IIC_Base board(0x378);
  EXPECT_TRUE(board.IICWrite(RegisterPort, 0, nullptr));
  std::uint8_t value = 0;
  EXPECT_TRUE(board.IICRead(RegisterPort, 1, &value));
}

TEST_F(PlatformLayer, AnUnknownSimulatedPartLeavesThePortUnreachable) {
  setenv("TAVLIK_SIMULATE", "NOSUCHPART", 1);
  testing::internal::CaptureStderr();
  TParallel_IIC_Base board(0x378);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("NOSUCHPART"), std::string::npos) << said;
  EXPECT_FALSE(board.IICWrite(RegisterPort, 0, nullptr));
}

TEST_F(PlatformLayer, TheEnvironmentSelectsTheSimulatedUsbBoard) {
  setenv("TAVLIK_SIMULATE", "W25X40", 1);
  InstallDriver();
  TForm owner;
  TCyUsbIIC_Base board(&owner);
  EXPECT_TRUE(board.FReady);
  EXPECT_TRUE(board.IICWrite(RegisterPort, 0, nullptr));
}

TEST_F(PlatformLayer, TheBuiltProgramFolderHasTheUsbDriverManifest) {
  SetProgramFolderForTesting(testsupport::BuiltBinFolder());  // only read here
  unsetenv("WINDIR");
  TIICBase probe;
  EXPECT_TRUE(probe.DriverExists("CyUSB.sys"));
}

TEST_F(PlatformLayer, TheLibusbDeviceObjectComesAndGoesWithItsNotifications) {
  TForm owner;
  for (int i = 0; i < 3; ++i) {
    CCyUSBDevice device(owner.Handle(), GUID{});
    const std::uint8_t count = device.DeviceCount();
    // Valid indexes end at count - 1, so this open must fail whatever is plugged in: with two
    // devices it asks for index 2.
    EXPECT_FALSE(device.Open(count)) << "an index past the list opens nothing";
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.DeviceHandle(), INVALID_HANDLE_VALUE);
  }
}

}  // namespace

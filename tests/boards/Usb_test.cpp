/*
 * Runs the USB board against a simulated bus and checks the command packets it sends, the answers
 * it accepts and its reaction to devices coming and going. Plugging and unplugging queue notices;
 * Application->ProcessMessages delivers them to the owner form, whose WndProc passes them to the
 * board. Tests therefore pump messages before they look for a change. A successful open sends one
 * delay command, so in a freshly built board's log that is request 0 and the test's own command is
 * request 1.
 */
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Cyusb.h"
#include "platform/ui/Forms.h"
#include "sim/Simchip.h"
#include "sim/hardware/Simusb.h"
#include "tests/boards/Ownerform.h"
#include "tests/support/Testsupport.h"
#include "transport/Cyusbiicunit.h"

using testsupport::Bytes;

namespace {

constexpr std::uint8_t RegisterPort = 0x94;
constexpr std::uint8_t CmdWrite = 0x93;
constexpr std::uint8_t CmdRead = 0x92;
// Has the same value as RegisterPort, but the position tells them apart: the command is byte 0 of
// a packet and the device address is byte 1.
constexpr std::uint8_t CmdDelay = 0x94;
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

sim::TChipConfig W25X40() {
  sim::TChipConfig config;
  config.Part = sim::FindPart("W25X40");
  return config;
}

class UsbBoard : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    // Installed before any board is built, since construction already looks for devices.
    SetUsbBackendForTesting(&Usb);
  }
  void TearDown() override {
    // The owner drops its pointer first so that no message reaches a destroyed board, and the
    // backend goes last because the board uses it until its end.
    Owner.Board = nullptr;
    Board.reset();
    SetUsbBackendForTesting(nullptr);
    ProgramFolderTest::TearDown();
  }
  // The board takes up USB only when this file exists. A plain text file is enough.
  void InstallDriver() {
    testsupport::MakeFolder(InFolder("windows/system32/drivers"));
    testsupport::WriteTextFile(InFolder("windows/system32/drivers/CyUSB.sys"), "driver");
  }
  // Devices made here share the fixture's one chip. The bus numbers devices in the order they are
  // plugged, and Log and Device take that number.
  sim::TSimUsbDevice IspBoard() {
    sim::TSimUsbDevice device;
    device.Chip = &Chip;
    return device;
  }
  // The handlers are assigned after construction, so the counters leave out an open done by the
  // constructor and count only later events.
  void Build() {
    Board = std::make_unique<TCyUsbIIC_Base>(&Owner);
    Owner.Board = Board.get();
    Board->OnAttach = [this] { ++Attached; };
    Board->OnDetach = [this] { ++Detached; };
  }
  // A driver, one ISP board plugged in, the board object built on it.
  void BuildReady() {
    InstallDriver();
    Usb.Plug(IspBoard());
    Build();
    ASSERT_TRUE(Board->FReady);
  }
  const sim::TSimUsbLog& Log(std::size_t index = 0) { return Usb.Log(index); }

  sim::TChip Chip{W25X40()};
  sim::TSimUsb Usb;
  boardtest::TOwnerForm Owner;
  std::unique_ptr<TCyUsbIIC_Base> Board;
  int Attached = 0;
  int Detached = 0;
};

TEST_F(UsbBoard, WithoutTheDriverFileThereIsNoDeviceAndEveryOperationFails) {
  Usb.Plug(IspBoard());
  Build();
  EXPECT_FALSE(Board->FOpened);
  EXPECT_FALSE(Board->FReady);
  EXPECT_EQ(Board->FBoardType, bkCyUsb);
  EXPECT_EQ(Board->FDevice, nullptr);
  std::uint8_t buffer[1] = {0x33};
  EXPECT_FALSE(Board->IICWrite(RegisterPort, 0, nullptr));
  EXPECT_FALSE(Board->IICRead(RegisterPort, 1, buffer));
  TMessage change{WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, 0};
  // Sent twice because an arrival is acted on only at the following device-change message; a
  // single one would not reach the deferred open.
  Board->DeviceChange(change);
  Board->DeviceChange(change);
  EXPECT_EQ(Log().Opens, 0);
  EXPECT_EQ(buffer[0], 0x33);
}

TEST_F(UsbBoard, TheDriverWithoutADeviceLeavesTheBoardNotReady) {
  InstallDriver();
  Build();
  // FOpened is true as soon as the driver is found, while FReady also needs a device that was
  // opened and has the right end points. Commands depend on FReady.
  EXPECT_TRUE(Board->FOpened);
  EXPECT_FALSE(Board->FReady);
  EXPECT_FALSE(Board->IICWrite(RegisterPort, 0, nullptr));
}

// The device of the other vendor is opened once as well, then passed over without being sent
// anything. The board goes on to the next instead of giving up.
TEST_F(UsbBoard, ConstructionOpensTheFirstDeviceOfTheVendorAndSendsTheDelay) {
  InstallDriver();
  sim::TSimUsbDevice other = IspBoard();
  other.Vendor = 0x1234;
  Usb.Plug(other);
  Usb.Plug(IspBoard());
  Build();
  EXPECT_TRUE(Board->FReady);
  EXPECT_EQ(Log(0).Opens, 1);
  EXPECT_EQ(Log(1).Opens, 1);
  EXPECT_TRUE(Log(0).Requests.empty());
  // The delay is sent low byte first, so the initial 3 becomes 3, 0.
  EXPECT_EQ(Log(1).Requests, (std::vector<Bytes>{{CmdDelay, 3, 0}}));
  EXPECT_EQ(Attached, 0) << "no handler is assigned during construction";
}

TEST_F(UsbBoard, ADeviceThatFailsToOpenIsTriedOnceMoreAfterASecond) {
  InstallDriver();
  sim::TSimUsbDevice stubborn = IspBoard();
  // A positive count makes that many opens fail, while -1 makes them all fail. With 1, the second
  // attempt succeeds after a pause of 1000 ms on the fixture's clock.
  stubborn.FailingOpens = 1;
  Usb.Plug(stubborn);
  Build();
  EXPECT_TRUE(Board->FReady);
  EXPECT_EQ(Log().Opens, 2);
  EXPECT_EQ(Clock.SleptMs(), 1000u);
}

TEST_F(UsbBoard, ADeviceThatNeverOpensLeavesTheBoardNotReady) {
  InstallDriver();
  sim::TSimUsbDevice locked = IspBoard();
  locked.FailingOpens = -1;
  Usb.Plug(locked);
  Build();
  EXPECT_FALSE(Board->FReady);
  // There is one repeat and no more, so a locked device cannot hold up construction for long.
  EXPECT_EQ(Log().Opens, 2);
}

TEST_F(UsbBoard, ADeviceWithoutBothEndPointsStaysNotReady) {
  InstallDriver();
  sim::TSimUsbDevice odd = IspBoard();
  // The board needs 0x02 for output and 0x86 for input. Here the output is present but both inputs
  // have other addresses, so the device opens and still cannot be used; not even the delay is
  // sent.
  odd.EndPoints = {0x02, 0x84, 0x88};
  Usb.Plug(odd);
  Build();
  EXPECT_FALSE(Board->FReady);
  EXPECT_TRUE(Log().Requests.empty());
  EXPECT_FALSE(Board->IICWrite(RegisterPort, 0, nullptr));
}

TEST_F(UsbBoard, AnArrivalOpensTheBoardOnlyAtTheNextDeviceChangeMessage) {
  InstallDriver();
  Build();
  Usb.Plug(IspBoard());
  // Delivers the arrival itself, which only marks an open as pending.
  Application->ProcessMessages();
  EXPECT_TRUE(Board->FArrivalPending);
  EXPECT_FALSE(Board->FReady);
  EXPECT_EQ(Attached, 0);
  // This message names no device. The pending mark is what makes the board open now, and the
  // attach handler runs only at this point.
  SendMessageA(Owner.Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_TRUE(Board->FReady);
  EXPECT_FALSE(Board->FArrivalPending);
  EXPECT_EQ(Attached, 1);
}

TEST_F(UsbBoard, ADeferredOpenThatFindsNoBoardLeavesAReadyBoardNotReady) {
  BuildReady();
  // Affects only later opens; the connection already made keeps working until the deferred open
  // tries again.
  Usb.Device(0).FailingOpens = -1;
  sim::TSimUsbDevice other = IspBoard();
  other.Vendor = 0x1234;
  // The arrival of an unrelated device is enough to start a new search. It finds one device that
  // will not open and one of another vendor, so the board ends up not ready instead of keeping its
  // earlier state.
  Usb.Plug(other);
  Application->ProcessMessages();
  SendMessageA(Owner.Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_FALSE(Board->FReady);
  EXPECT_FALSE(Board->IICWrite(RegisterPort, 0, nullptr));
  EXPECT_EQ(Attached, 0);
}

TEST_F(UsbBoard, AnArrivalOnTheNotificationThreadReachesTheOwnerOnThisThread) {
  InstallDriver();
  Build();
  // Joined at once, so the notice has certainly been raised before the next check. A pending flag
  // that is still false then shows queued delivery, not a slow thread.
  std::thread([this] { Usb.Plug(IspBoard()); }).join();
  EXPECT_FALSE(Board->FArrivalPending) << "nothing may be delivered before messages are processed";
  Application->ProcessMessages();
  EXPECT_TRUE(Board->FArrivalPending);
}

struct TRemovalCase {
  const char* Name;
  std::size_t Unplugged;  // of the open ISP board (0) and a second one (1)
  bool Detaches;
};
void PrintTo(const TRemovalCase& c, std::ostream* os) { *os << c.Name; }

class UsbRemoval : public UsbBoard, public ::testing::WithParamInterface<TRemovalCase> {};

TEST_P(UsbRemoval, OnlyTheRemovalOfTheOpenDeviceDetachesTheBoard) {
  // BuildReady plugs in another, so two boards are present and the one plugged here, number 0, is
  // the one opened.
  Usb.Plug(IspBoard());
  BuildReady();
  Usb.Unplug(GetParam().Unplugged);
  Application->ProcessMessages();
  EXPECT_EQ(Detached, GetParam().Detaches ? 1 : 0);
  EXPECT_EQ(Board->FReady, !GetParam().Detaches);
  // After a removal the device object still exists but is closed.
  EXPECT_EQ(Board->FDevice->IsOpen(), !GetParam().Detaches);
  EXPECT_EQ(Board->IICWrite(RegisterPort, 0, nullptr), !GetParam().Detaches);
}

INSTANTIATE_TEST_SUITE_P(Devices, UsbRemoval,
                         ::testing::Values(
                             // name, unplugged, detaches
                             TRemovalCase{"OpenDevice", 0, true}, TRemovalCase{"OtherDevice", 1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UsbBoard, NoticesReachTheOwnerInTheOrderTheyHappened) {
  BuildReady();
  // Both changes are queued before any message is processed. The removal is delivered first and
  // detaches the board; the arrival then stays pending until a further device-change message.
  Usb.Unplug(0);
  Usb.Plug(IspBoard());
  Application->ProcessMessages();
  EXPECT_EQ(Detached, 1);
  EXPECT_FALSE(Board->FReady);
  EXPECT_TRUE(Board->FArrivalPending);
}

struct THeaderCase {
  const char* Name;
  DWORD Type;
  bool OpenHandle;  // the open device's handle, or one the board did not open
};
void PrintTo(const THeaderCase& c, std::ostream* os) { *os << c.Name; }

class UsbRemovalHeader : public UsbBoard, public ::testing::WithParamInterface<THeaderCase> {};

// A removal counts only if the header has the handle type and also carries the open device's
// handle. Each case breaks one of the two conditions and keeps the other.
TEST_P(UsbRemovalHeader, ARemovalThatDoesNotNameTheOpenDeviceChangesNothing) {
  BuildReady();
  const auto open = reinterpret_cast<std::uintptr_t>(Board->FDevice->DeviceHandle());
  DEV_BROADCAST_HANDLE header{sizeof header, GetParam().Type, 0,
                              reinterpret_cast<HANDLE>(GetParam().OpenHandle ? open : open + 1)};
  // SendMessageA returns after the message has been handled, so passing the address of a local
  // header is sound.
  SendMessageA(Owner.Handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&header));
  EXPECT_TRUE(Board->FReady);
  EXPECT_EQ(Detached, 0);
}

INSTANTIATE_TEST_SUITE_P(Headers, UsbRemovalHeader,
                         ::testing::Values(
                             // name, header type, the open device's handle
                             THeaderCase{"AnotherType", DBT_DEVTYP_DEVICEINTERFACE, true},
                             THeaderCase{"AnotherHandle", DBT_DEVTYP_HANDLE, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRequestCase {
  const char* Name;
  std::function<bool(TCyUsbIIC_Base&)> Run;
  Bytes Request;
  // Two bytes for the command echo and the status, plus the data of a read: 3 data bytes make 5.
  std::int32_t Asked;  // answer length asked of the board
};
void PrintTo(const TRequestCase& c, std::ostream* os) { *os << c.Name; }

class UsbRequest : public UsbBoard, public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(UsbRequest, SendsTheRequestBytesAndAsksForTheAnswerLength) {
  BuildReady();
  EXPECT_TRUE(GetParam().Run(*Board));
  // Request 0 is the delay sent while the board was built.
  ASSERT_EQ(Log().Requests.size(), 2u);
  EXPECT_EQ(Log().Requests[1], GetParam().Request);
  EXPECT_EQ(Log().AskedLengths[1], GetParam().Asked);
}

// The longest data a write can carry: 4 header bytes and 508 data bytes fill 512.
const Bytes Data508(508, 0x5A);

// The two bytes after the address hold the length, low byte first: 508 is 0x01FC and goes out as
// 0xFC, 0x01. A delay has no address, so its value follows the command directly: 300 is 0x012C,
// sent as 0x2C, 0x01.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsbRequest,
    ::testing::Values(
        // name, operation, request, answer length asked
        TRequestCase{"WriteOfNoBytes", [](TCyUsbIIC_Base& b) { return b.IICWrite(RegisterPort, 0, nullptr); },
                     {CmdWrite, RegisterPort, 0, 0}, 2},
        // The address byte goes unchanged: the command, not bit 0, tells the board the direction.
        TRequestCase{"ReadOfThreeBytes", [](TCyUsbIIC_Base& b) { std::uint8_t buf[3]; return b.IICRead(RegisterPort, 3, buf); },
                     {CmdRead, RegisterPort, 3, 0}, 5},
        TRequestCase{"Delay300", [](TCyUsbIIC_Base& b) { b.SetDelay(300); return b.FDelay == 300; },
                     {CmdDelay, 0x2C, 0x01}, 2},
        TRequestCase{"LongestWrite",
                     [](TCyUsbIIC_Base& b) { return b.IICWrite(RegisterPort, 508, Data508.data()); },
                     [] { Bytes r = {CmdWrite, RegisterPort, 0xFC, 0x01}; r.insert(r.end(), Data508.begin(), Data508.end()); return r; }(),
                     2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UsbBoard, AReadCopiesTheAnswerDataAsTheChipGivesIt) {
  BuildReady();
  // The twin gets the same register pointer and the same read as the chip behind the board, so it
  // supplies the expected bytes without a table of them.
  sim::TChip twin{W25X40()};
  const Bytes pointer = {0x60};
  ASSERT_TRUE(Board->IICWrite(RegisterPort, 1, pointer.data()));
  ASSERT_TRUE(twin.Write(RegisterPort, pointer.data(), 1));
  Bytes got(3, 0xEE), want(3, 0xEE);
  // The address is odd and passed on unchanged, as the twin's identical address shows.
  EXPECT_TRUE(Board->IICRead(0x97, 3, got.data()));
  ASSERT_TRUE(twin.Read(0x97, want.data(), 3));
  EXPECT_EQ(got, want);
}

struct TAnswerCase {
  const char* Name;
  std::function<void(sim::TSimUsbDevice&)> Spoil;
};
void PrintTo(const TAnswerCase& c, std::ostream* os) { *os << c.Name; }

class UsbBadAnswer : public UsbBoard, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(UsbBadAnswer, FailsTheCommandAndLeavesTheBufferAlone) {
  BuildReady();
  // Spoiled only after the board was built, so the delay command at opening still got a good
  // answer.
  GetParam().Spoil(Usb.Device(0));
  const std::uint64_t slept = Clock.SleptMs();
  const Bytes data = {0x60, 0x01};
  std::uint8_t buffer[2] = {0x33, 0x33};
  EXPECT_FALSE(Board->IICWrite(RegisterPort, 2, data.data()));
  EXPECT_FALSE(Board->IICRead(RegisterPort, 2, buffer));
  EXPECT_EQ(buffer[0], 0x33);
  EXPECT_EQ(buffer[1], 0x33);
  EXPECT_TRUE(Board->FReady) << "a failed command is not retried and changes nothing";
  // Two commands may each wait for one time-out of 25 ms, 50 ms in all. A retry after a time-out
  // would exceed that.
  EXPECT_LE(Clock.SleptMs() - slept, 2 * 25u);
}

// A good answer repeats the command and then gives a non-zero status. The first two cases break
// one of these for the write; the others cut the answer short by a byte, delay it, or leave the
// board without a chip to talk to.
INSTANTIATE_TEST_SUITE_P(
    Answers, UsbBadAnswer,
    ::testing::Values(
        // name, how the board answers
        TAnswerCase{"StatusZero", [](sim::TSimUsbDevice& d) { d.FixedAnswer = {CmdWrite, 0x00, 0, 0}; }},
        TAnswerCase{"WrongEcho", [](sim::TSimUsbDevice& d) { d.FixedAnswer = {CmdDelay, 0x01, 0, 0}; }},
        TAnswerCase{"Short", [](sim::TSimUsbDevice& d) { d.ShortBy = 1; }},
        TAnswerCase{"Late", [](sim::TSimUsbDevice& d) { d.Late = true; }},
        TAnswerCase{"NoTarget", [](sim::TSimUsbDevice& d) { d.Chip = nullptr; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UsbBoard, LengthsTheBufferCannotCarryAreRefusedWithoutATransfer) {
  BuildReady();
  // Both buffers are as long as the lengths to be refused, so the test stays within its own memory
  // even if a check is lost and the bytes are copied.
  const Bytes data(509, 0);
  Bytes buffer(511, 0x33);
  const int before = Log().Transfers;
  EXPECT_FALSE(Board->IICWrite(RegisterPort, 509, data.data()));
  EXPECT_FALSE(Board->IICWrite(RegisterPort, -1, data.data()));
  EXPECT_FALSE(Board->IICRead(RegisterPort, 511, buffer.data()));
  EXPECT_FALSE(Board->IICRead(RegisterPort, 0, buffer.data()));
  EXPECT_EQ(Log().Transfers, before);
  EXPECT_EQ(buffer, Bytes(511, 0x33));
  // The longest read allowed: 510 data bytes and the 2 leading answer bytes make 512, while 511
  // would need 513.
  EXPECT_TRUE(Board->IICRead(RegisterPort, 510, buffer.data()));
  EXPECT_EQ(Log().AskedLengths.back(), 512);
}

TEST_F(UsbBoard, TheDeviceClassListsTheControlEndPointFirst) {
  BuildReady();
  CCyUSBDevice& device = *Board->FDevice;
  // The control end point is counted too, so the two data end points the board uses start at index
  // 1.
  ASSERT_EQ(device.EndPointCount(), 3);
  EXPECT_EQ(device.EndPoint(0)->Address(), 0);
  EXPECT_EQ(device.EndPoint(1)->Address(), 0x02);
  EXPECT_EQ(device.EndPoint(2)->Address(), 0x86);
  EXPECT_EQ(Board->FOutEndPt->TimeOut(), 25u);
  EXPECT_EQ(Board->FInEndPt->TimeOut(), 25u);
  EXPECT_NE(device.DeviceHandle(), INVALID_HANDLE_VALUE);
  // Closing resets what the object reports: the handle becomes invalid and the vendor number
  // returns to 0.
  device.Close();
  EXPECT_EQ(device.DeviceHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(device.VendorID(), 0);
}

}  // namespace

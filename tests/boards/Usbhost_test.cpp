// Which of the machine's USB devices the board's class lists, and when it claims their interface:
// on described descriptors, through a host that stands in for libusb and sysfs.
#include <libusb.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Usbhost.h"
#include "tests/boards/Ownerform.h"
#include "tests/support/Testsupport.h"
#include "transport/Cyusbiicunit.h"

namespace {

// Puts the USB class backend on a described machine and checks what it lists, opens, claims and
// releases. TConfig turns short specs into libusb descriptors, TFakeHost walks the described
// devices, and the handles opened on a device write their counts back into its TFakeDevice record,
// which the tests then read. The filter tests call the descriptor and driver checks directly. The
// fixture tests install the backend built over the fake host, so devices must be added before the
// search meant to find them: building the board makes one, OpenDevice another.
constexpr std::uint8_t Vendor = LIBUSB_CLASS_VENDOR_SPEC;
constexpr std::uint8_t Hid = LIBUSB_CLASS_HID;
constexpr std::uint8_t Bulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr std::uint8_t Interrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;
constexpr std::uint8_t Isochronous = LIBUSB_TRANSFER_TYPE_ISOCHRONOUS;
constexpr std::uint16_t Cypress = 0x04B4;

struct TEndPointSpec {
  std::uint8_t Address;
  // The raw bmAttributes byte: the transfer type is its low two bits, and a case below sets higher
  // bits too.
  std::uint8_t Attributes;
};

struct TInterfaceSpec {
  std::uint8_t Number;
  std::uint8_t Class;
  std::vector<TEndPointSpec> EndPoints;
  bool Kernel = false;  // a kernel driver holds it
  // TConfig builds one setting descriptor per interface, so keep this to 0 or 1; a larger count
  // would lead a reader on into the next interface's setting or past the end.
  int Settings = 1;     // alternate settings
};

// Bit 7 of an address gives the direction: 0x02 is endpoint 2 out, 0x86 is endpoint 6 in.
const std::vector<TEndPointSpec> BoardEndPoints = {{0x02, Bulk}, {0x86, Bulk}};

// A configuration descriptor laid out as libusb gives it.
class TConfig {
public:
  explicit TConfig(std::vector<TInterfaceSpec> specs) : FSpecs(std::move(specs)) {
    // Sized once up front, so the inner lists stay in place while pointers to their data are
    // handed out.
    FEndPoints.resize(FSpecs.size());
    for (std::size_t i = 0; i < FSpecs.size(); ++i) {
      for (const TEndPointSpec& spec : FSpecs[i].EndPoints) {
        libusb_endpoint_descriptor endPoint{};
        endPoint.bEndpointAddress = spec.Address;
        endPoint.bmAttributes = spec.Attributes;
        FEndPoints[i].push_back(endPoint);
      }
      libusb_interface_descriptor setting{};
      setting.bInterfaceNumber = FSpecs[i].Number;
      setting.bInterfaceClass = FSpecs[i].Class;
      setting.bNumEndpoints = static_cast<std::uint8_t>(FEndPoints[i].size());
      // Taken only after this interface's list is full, since push_back may move its elements.
      setting.endpoint = FEndPoints[i].data();
      FSettings.push_back(setting);
    }
    // A second loop, because FSettings may reallocate while it grows; addresses taken in the first
    // loop could dangle.
    for (std::size_t i = 0; i < FSpecs.size(); ++i) FInterfaces.push_back({&FSettings[i], FSpecs[i].Settings});
    FConfig.bNumInterfaces = static_cast<std::uint8_t>(FInterfaces.size());
    FConfig.bConfigurationValue = 1;
    FConfig.interface = FInterfaces.data();
  }
  // The descriptors point into this object's own vectors, so a copy would point into the original.
  // Devices share one through a shared_ptr instead.
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;

  const libusb_config_descriptor& Descriptor() const { return FConfig; }
  // A number that no spec has counts as free of a kernel driver.
  bool Kernel(int number) const {
    for (const TInterfaceSpec& spec : FSpecs)
      if (spec.Number == number) return spec.Kernel;
    return false;
  }

private:
  std::vector<TInterfaceSpec> FSpecs;
  std::vector<std::vector<libusb_endpoint_descriptor>> FEndPoints;
  std::vector<libusb_interface_descriptor> FSettings;
  std::vector<libusb_interface> FInterfaces;
  libusb_config_descriptor FConfig{};
};

// One device of the described machine, and what the program did to it.
struct TFakeDevice {
  TUsbDeviceId Id;
  std::shared_ptr<TConfig> Config;
  int OpenResult = 0;  // libusb's code for every open
  // The result of claiming an interface that no kernel driver holds; a held one gives
  // LIBUSB_ERROR_BUSY whatever is set here.
  int ClaimResult = 0;
  // Counts attempts, failed ones included, while OpenHandles counts the handles still alive.
  int Opens = 0;
  int OpenHandles = 0;
  int Claims = 0;
  int Releases = 0;
  // One flag for the whole device, whichever interface number was claimed.
  bool Claimed = false;
  int Transfers = 0;
};

class TFakeHandle final : public TUsbDeviceHandle {
public:
  explicit TFakeHandle(TFakeDevice& device) : FDevice(device) { ++FDevice.OpenHandles; }
  ~TFakeHandle() override {
    // Makes each test that closes a handle also check the order: release first, then close.
    EXPECT_FALSE(FDevice.Claimed) << "closed with its interface claimed";
    --FDevice.OpenHandles;
  }
  int ClaimInterface(int number) override {
    ++FDevice.Claims;
    const int rc = FDevice.Config->Kernel(number) ? LIBUSB_ERROR_BUSY : FDevice.ClaimResult;
    if (rc == 0) FDevice.Claimed = true;
    return rc;
  }
  int ReleaseInterface(int) override {
    // Counted even when nothing is claimed, so a count of zero proves that no release was asked
    // for.
    ++FDevice.Releases;
    FDevice.Claimed = false;
    return 0;
  }
  int BulkTransfer(std::uint8_t, std::uint8_t*, int length, int& moved, unsigned) override {
    EXPECT_TRUE(FDevice.Claimed) << "a transfer on an interface not claimed";
    ++FDevice.Transfers;
    // Reports the full length as moved but leaves the buffer alone, so a read returns what the
    // caller had in it.
    moved = length;
    return 0;
  }
  int ResetDevice() override { return 0; }

private:
  // Refers to the device record, not to the TFakePresent that opened it, which lives only for one
  // visit.
  TFakeDevice& FDevice;
};

class TFakePresent final : public TUsbPresentDevice {
public:
  explicit TFakePresent(TFakeDevice& device) : FDevice(device) {}
  TUsbDeviceId Id() const override { return FDevice.Id; }
  const libusb_config_descriptor* ActiveConfig() const override { return &FDevice.Config->Descriptor(); }
  bool KernelDriverHolds(int number) const override { return FDevice.Config->Kernel(number); }
  int Open(std::unique_ptr<TUsbDeviceHandle>& handle) const override {
    // Counted before the result is looked at; on failure the caller's handle pointer is left as it
    // was.
    ++FDevice.Opens;
    if (FDevice.OpenResult == 0) handle = std::make_unique<TFakeHandle>(FDevice);
    return FDevice.OpenResult;
  }

private:
  TFakeDevice& FDevice;
};

class TFakeHost final : public TUsbHost {
public:
  // Add's returned references depend on this too: a seventeenth device would reallocate the vector
  // and leave them dangling.
  TFakeHost() { FDevices.reserve(16); }  // handles keep references into it
  // address on bus 1, vendor 0x1234 unless given.
  TFakeDevice& Add(std::uint8_t address, std::vector<TInterfaceSpec> interfaces, std::uint16_t vendor = 0x1234) {
    TFakeDevice device;
    // Bus and product are fixed here; a test that needs others changes Id through the returned
    // reference.
    device.Id = {1, address, vendor, 0x0001};
    device.Config = std::make_shared<TConfig>(std::move(interfaces));
    FDevices.push_back(std::move(device));
    return FDevices.back();
  }
  // Visits in the order of Add, not of address, and stops as soon as a visit returns true.
  void ForEachDevice(const std::function<bool(const TUsbPresentDevice&)>& visit) override {
    for (TFakeDevice& device : FDevices)
      if (visit(TFakePresent(device))) break;
  }

private:
  std::vector<TFakeDevice> FDevices;
};

// A USB-serial adapter: vendor-specific, bulk endpoints, its kernel driver bound.
std::vector<TInterfaceSpec> SerialAdapter() { return {{0, Vendor, {{0x81, Bulk}, {0x02, Bulk}}, true}}; }
// Same class and transfer type as the serial adapter; what sets it apart for the filter is that no
// kernel driver holds it.
std::vector<TInterfaceSpec> IspBoard() { return {{0, Vendor, BoardEndPoints}}; }

// ---- the filter on descriptors -----------------------------------------------------------------

struct TFilterCase {
  const char* Name;
  std::vector<TInterfaceSpec> Interfaces;
  int Number;  // of the interface found, -1: not of the class
  std::vector<std::uint8_t> EndPoints;
};

// The case with 0x86 and attributes Bulk | 0x0C passes only if the type is masked: 0x0E & 3 is 2,
// bulk. Its interface number 2 at index 0 shows that the number is returned, not the index.
TEST(UsbClassFilter, TakesTheFirstFreeVendorInterfaceWithBulkEndPoints) {
  const TFilterCase cases[] = {
      // name                         interfaces: number, class, endpoints, kernel, settings           found, endpoints
      {"vendor, bulk, free",          {{0, Vendor, BoardEndPoints}},                                        0, {0x02, 0x86}},
      {"vendor, bulk, kernel driver", {{0, Vendor, BoardEndPoints, true}},                                 -1, {}},
      {"vendor, interrupt only",      {{0, Vendor, {{0x81, Interrupt}, {0x02, Interrupt}}}},                -1, {}},
      {"vendor, isochronous only",    {{0, Vendor, {{0x81, Isochronous}}}},                                 -1, {}},
      {"vendor, no endpoints",        {{0, Vendor, {}}},                                                   -1, {}},
      {"HID with bulk",               {{0, Hid, BoardEndPoints}},                                          -1, {}},
      {"only bulk endpoints listed",  {{2, Vendor, {{0x81, Interrupt}, {0x02, Bulk}, {0x86, Bulk | 0x0C}}}}, 2, {0x02, 0x86}},
      {"HID, then vendor",            {{0, Hid, {{0x81, Interrupt}}}, {1, Vendor, BoardEndPoints}},          1, {0x02, 0x86}},
      {"held, then free",             {{0, Vendor, {{0x81, Bulk}}, true}, {1, Vendor, BoardEndPoints}},      1, {0x02, 0x86}},
      {"both held",                   {{0, Vendor, {{0x81, Bulk}}, true}, {1, Vendor, BoardEndPoints, true}}, -1, {}},
      {"no alternate setting",        {{0, Vendor, BoardEndPoints, false, 0}},                             -1, {}},
      {"no interfaces",               {},                                                                  -1, {}},
  };
  for (const TFilterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TConfig config(c.Interfaces);
    const TUsbClassInterface found =
        FindClassInterface(config.Descriptor(), [&config](int number) { return config.Kernel(number); });
    EXPECT_EQ(found.Number, c.Number);
    EXPECT_EQ(found.BulkEndPoints, c.EndPoints);
  }
}

// The test never creates the link targets, so the driver's name has to come from the text of the
// link: ftdi_sio counts as bound, usbfs does not.
TEST(UsbClassFilter, AKernelDriverIsBoundUnlessItIsUsbfs) {
  const testsupport::TTempFolder sys;
  const struct {
    const char* Interface;
    const char* Driver;  // null: no driver link
    bool Bound;
  } cases[] = {
      // interface    driver                          bound
      {"1-2:1.0",     "../../../bus/usb/drivers/ftdi_sio", true},
      {"1-3.1:1.1",   "../../../bus/usb/drivers/usbfs",    false},
      {"1-4:1.0",     nullptr,                             false},
  };
  for (const auto& c : cases) {
    testsupport::MakeFolder(sys / c.Interface);
    if (c.Driver) {
      ASSERT_EQ(symlink(c.Driver, (sys / c.Interface + "/driver").c_str()), 0);
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Interface);
    EXPECT_EQ(KernelDriverBound(sys.Path(), c.Interface), c.Bound);
  }
  // Neither folder nor link exists for this name, which must read as not bound rather than as an
  // error.
  EXPECT_FALSE(KernelDriverBound(sys.Path(), "1-9:1.0")) << "a device that has gone";
}

// ---- the class on a host, and the board on it --------------------------------------------------

class UsbClassBackend : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    SetUsbBackendForTesting(Backend.get());
    testsupport::MakeFolder(InFolder("windows/system32/drivers"));
    testsupport::WriteTextFile(InFolder("windows/system32/drivers/CyUSB.sys"), "driver");
  }
  void TearDown() override {
    // Order matters: the owner drops its pointer before the board dies, and the board closes its
    // handle while the backend is still installed. A test that never called Build passes through
    // here with an empty Board.
    Owner.Board = nullptr;
    Board.reset();
    SetUsbBackendForTesting(nullptr);
    ProgramFolderTest::TearDown();
  }
  // The constructor already searches for a device, so the backend and the first devices must be in
  // place, and Owner.Board is set only after that search.
  void Build() {
    Board = std::make_unique<TCyUsbIIC_Base>(&Owner);
    Owner.Board = Board.get();
  }

  // Declared before Backend, which is made over it, so it is destroyed after it.
  TFakeHost Host;
  std::unique_ptr<TUsbBackend> Backend = MakeUsbClassBackend(Host);
  boardtest::TOwnerForm Owner;
  std::unique_ptr<TCyUsbIIC_Base> Board;
};

// Added as 9, 3, 5, 4 and expected as 4, 9: the serial adapter is held and the HID device is of
// another class. The expected keys carry vendor and product 0, so they match only if bus and
// address alone make the key.
TEST_F(UsbClassBackend, ListsOnlyTheFreeVendorDevicesInKeyOrder) {
  Host.Add(9, IspBoard());
  Host.Add(3, SerialAdapter());
  Host.Add(5, {{0, Hid, {{0x81, Interrupt}}}});
  Host.Add(4, IspBoard(), Cypress);
  EXPECT_EQ(Backend->Devices(), (std::vector<std::uint64_t>{UsbDeviceKey({1, 4, 0, 0}), UsbDeviceKey({1, 9, 0, 0})}));
}

// A device that was tried and failed to open would cost a pause, as the last test shows. No pause
// and no open therefore mean the adapters were dropped on their descriptors alone.
TEST_F(UsbClassBackend, KernelHeldVendorDevicesCostTheBoardNoPause) {
  std::vector<TFakeDevice*> adapters;
  for (std::uint8_t address = 2; address <= 4; ++address) {
    adapters.push_back(&Host.Add(address, SerialAdapter()));
    adapters.back()->OpenResult = LIBUSB_ERROR_ACCESS;  // their nodes belong to root and the dialout group
  }
  Build();
  EXPECT_FALSE(Board->FReady);
  EXPECT_EQ(Clock.SleptMs(), 0u);

  // Added after the first search, so it is found only if OpenDevice lists the devices afresh.
  TFakeDevice& board = Host.Add(7, IspBoard(), Cypress);
  Board->OpenDevice();
  EXPECT_TRUE(Board->FReady);
  EXPECT_EQ(Clock.SleptMs(), 0u);
  for (const TFakeDevice* adapter : adapters) EXPECT_EQ(adapter->Opens, 0);
  EXPECT_EQ(board.Opens, 1);
}

TEST_F(UsbClassBackend, AnOpenDeviceThatIsNoBoardHoldsNoClaim) {
  TFakeDevice& analyser = Host.Add(2, IspBoard(), 0x0925);
  Build();
  EXPECT_FALSE(Board->FReady);
  ASSERT_TRUE(Board->FDevice->IsOpen()) << "the last device tried stays open";
  EXPECT_EQ(analyser.OpenHandles, 1);
  // Opening does not claim; the claim waits for a first transfer, and none was sent to this
  // device.
  EXPECT_EQ(analyser.Claims, 0);
  Board.reset();
  EXPECT_EQ(analyser.OpenHandles, 0);
  // Closing a handle that never claimed must not ask for a release.
  EXPECT_EQ(analyser.Releases, 0);
}

TEST_F(UsbClassBackend, TheBoardIsClaimedByItsFirstCommandAndReleasedWhenClosed) {
  TFakeDevice& board = Host.Add(2, IspBoard(), Cypress);
  Build();
  ASSERT_TRUE(Board->FReady);
  EXPECT_EQ(board.Claims, 1) << "the delay command claims it";
  EXPECT_TRUE(board.Claimed);
  // A second command runs on the claim already held, so the count stays at one while transfers go
  // on.
  Board->IICWrite(0x94, 0, nullptr);
  EXPECT_EQ(board.Claims, 1);
  EXPECT_GT(board.Transfers, 2);
  // Must release before it drops the handle; the fake handle's destructor checks that order.
  Board->FDevice->Close();
  EXPECT_EQ(board.Releases, 1);
  EXPECT_EQ(board.OpenHandles, 0);
}

TEST_F(UsbClassBackend, AClaimThatFailsFailsThatTransferAlone) {
  TFakeDevice& device = Host.Add(2, IspBoard(), Cypress);
  device.ClaimResult = LIBUSB_ERROR_BUSY;
  // Uses the device class without the board, so that the result of each single transfer can be
  // seen.
  CCyUSBDevice usb(Owner.Handle(), GUID{});
  ASSERT_EQ(usb.DeviceCount(), 1);
  ASSERT_TRUE(usb.Open(0));
  EXPECT_EQ(device.Claims, 0);
  std::uint8_t buffer[4] = {0x94, 3, 0, 0};
  std::int32_t length = 3;
  EXPECT_FALSE(usb.EndPoint(1)->XferData(buffer, length));
  // The length is both input and output: the failed transfer sets it to 0, so it has to be set to
  // 3 again before the next try.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(device.Transfers, 0);
  device.ClaimResult = 0;
  length = 3;
  EXPECT_TRUE(usb.EndPoint(1)->XferData(buffer, length));
  EXPECT_EQ(length, 3);
  // The failed claim and the one that worked; only the latter is matched by a release.
  EXPECT_EQ(device.Claims, 2);
  usb.Close();
  EXPECT_EQ(device.Releases, 1);
}

int Occurrences(const std::string& text, const std::string& word) {
  int n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST_F(UsbClassBackend, ADeviceTheUserMayNotOpenIsNamedOnceAndStillTriedTwice) {
  TFakeDevice& locked = Host.Add(7, IspBoard(), Cypress);
  locked.Id.Bus = 3;
  locked.Id.Product = 0x1004;
  locked.OpenResult = LIBUSB_ERROR_ACCESS;
  TFakeDevice& busy = Host.Add(8, IspBoard(), Cypress);
  busy.OpenResult = LIBUSB_ERROR_BUSY;
  // Starts before Build, since the constructor's own search may already write the message.
  testing::internal::CaptureStderr();
  Build();
  Board->OpenDevice();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(Board->FReady);
  // Two searches, by Build and by OpenDevice, with two tries each.
  EXPECT_EQ(locked.Opens, 4);
  // One pause of 1000 ms per device and search: 2 devices x 2 searches = 4.
  EXPECT_EQ(Clock.SleptMs(), 4 * 1000u) << "both devices, at both searches";
  EXPECT_EQ(Occurrences(said, "04b4:1004 on bus 3, address 7"), 1) << said;
  EXPECT_EQ(Occurrences(said, "udev rule"), 1) << said;
}

}  // namespace

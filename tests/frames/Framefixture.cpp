#include "tests/frames/Framefixture.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Inifiles.h"
#include "platform/Portio.h"
#include "transport/Iicunit.h"

namespace frametest {

namespace {

constexpr std::uint8_t CmdDelay = 0x94;
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

// One offscreen Qt application for every case of the program, so that the controls have widgets.
class TQtApplication : public ::testing::Environment {
public:
  void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }

private:
  int FArgc = 1;
  char FName[6] = "tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const QtApplication =
    ::testing::AddGlobalTestEnvironment(new TQtApplication);

// Forwards to the simulated device and tells when the board lets it go.
class TWatchedConnection final : public TUsbConnection {
public:
  TWatchedConnection(std::unique_ptr<TUsbConnection> inner, std::function<void()> onClose)
      : FInner(std::move(inner)), FOnClose(std::move(onClose)) {}
  ~TWatchedConnection() override {
    if (FOnClose) FOnClose();
  }
  std::uint16_t VendorId() override { return FInner->VendorId(); }
  std::vector<std::uint8_t> BulkEndPoints() override { return FInner->BulkEndPoints(); }
  bool Transfer(std::uint8_t endPoint, std::uint8_t* buffer, std::int32_t& length, std::uint32_t timeOutMs) override {
    return FInner->Transfer(endPoint, buffer, length, timeOutMs);
  }
  bool Reset() override { return FInner->Reset(); }

private:
  std::unique_ptr<TUsbConnection> FInner;
  std::function<void()> FOnClose;
};

}  // namespace

void TWatchedPort::WritePort(std::uint16_t address, std::uint8_t value) {
  if (OnFirstWrite) std::exchange(OnFirstWrite, nullptr)();
  sim::TSimPort::WritePort(address, value);
}

std::vector<std::uint64_t> TWatchedUsb::Devices() {
  if (OnSearch) OnSearch();
  return sim::TSimUsb::Devices();
}

std::unique_ptr<TUsbConnection> TWatchedUsb::Open(std::uint64_t device) {
  std::unique_ptr<TUsbConnection> connection = sim::TSimUsb::Open(device);
  if (!connection) return nullptr;
  return std::make_unique<TWatchedConnection>(std::move(connection), [this] {
    if (OnClose) OnClose();
  });
}

void TMainWindow::WndProc(TMessage& message) {
  if (message.Msg == WM_DEVICECHANGE && CurrentIIC && CurrentIIC->FBoardType == bkCyUsb)
    static_cast<TCyUsbIIC_Base*>(CurrentIIC)->DeviceChange(message);
  else
    TForm::WndProc(message);
}

void FrameTest::SetUp() {
  ProgramFolderTest::SetUp();
  // The driver file is looked for in the program folder's stand-in only.
  unsetenv("WINDIR");
  SetPortBackendForTesting(&Port);
  SetUsbBackendForTesting(&Usb);
  SetShowExceptionHandler([this](const std::string& message) { Shown.push_back(message); });
}

void FrameTest::TearDown() {
  SetShowExceptionHandler(nullptr);
  SetUsbBackendForTesting(nullptr);
  SetPortBackendForTesting(nullptr);
  ProgramFolderTest::TearDown();
}

void FrameTest::InstallDriver() {
  testsupport::MakeFolder(InFolder("windows/system32/drivers"));
  testsupport::WriteTextFile(InFolder("windows/system32/drivers/CyUSB.sys"), "driver");
}

std::size_t FrameTest::PlugIspBoard() { return Usb.Plug(sim::TSimUsbDevice{}); }

std::vector<std::int32_t> FrameTest::SentDelays(std::size_t index, std::size_t first) const {
  std::vector<std::int32_t> delays;
  const auto& requests = Usb.Log(index).Requests;
  for (std::size_t i = first; i < requests.size(); ++i)
    if (requests[i].size() == 3 && requests[i][0] == CmdDelay)
      delays.push_back(static_cast<std::int16_t>(requests[i][1] | (requests[i][2] << 8)));
  return delays;
}

void FrameTest::DeliverArrival() {
  Application->ProcessMessages();
  SendMessageA(MainWindow.Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

std::int32_t FrameTest::StoredDelay(const std::string& key, std::int32_t missing) const {
  return TIniFile(SettingsPath()).ReadInteger("APP", key, missing);
}

void FrameTest::MakeSettingsUnwritable() {
  std::remove(SettingsPath().c_str());
  testsupport::MakeFolder(SettingsPath());
}

}  // namespace frametest

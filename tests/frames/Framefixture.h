#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "sim/hardware/Simport.h"
#include "sim/hardware/Simusb.h"
#include "tests/support/Testsupport.h"
#include "transport/Cyusbiicunit.h"

namespace frametest {

// A simulated port that tells, once, when a board first writes to it.
class TWatchedPort : public sim::TSimPort {
public:
  using sim::TSimPort::TSimPort;
  void WritePort(std::uint16_t address, std::uint8_t value) override;
  std::function<void()> OnFirstWrite;
};

// Simulated USB devices that tell when a board searches them and when it closes one.
class TWatchedUsb : public sim::TSimUsb {
public:
  std::vector<std::uint64_t> Devices() override;
  std::unique_ptr<TUsbConnection> Open(std::uint64_t device) override;
  std::function<void()> OnSearch;
  std::function<void()> OnClose;
};

// The main window's part: device-change messages go to the current board when it is a USB board.
class TMainWindow : public TForm {
public:
  TMainWindow() : TForm(nullptr) {}
  void WndProc(TMessage& message) override;
};

// A program folder of its own, the simulated port at 0x378 and simulated USB devices installed
// (nothing here reaches real hardware), errors that the application would show recorded.
class FrameTest : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // CyUSB.sys in the Windows directory stand-in: the USB board's driver counts as installed.
  void InstallDriver();
  // One USB ISP board plugged in; its index in Usb.
  std::size_t PlugIspBoard();
  // The delays the USB device at index was sent, from the request number first on.
  std::vector<std::int32_t> SentDelays(std::size_t index = 0, std::size_t first = 0) const;
  // After an arrival the board opens at the next device-change message of any kind.
  void DeliverArrival();

  std::string SettingsPath() const { return InFolder("Tavlik.ini"); }
  void StoreSettings(const std::string& text) { testsupport::WriteTextFile(SettingsPath(), text); }
  // The integer under the key in section APP; missing when the key is not there.
  std::int32_t StoredDelay(const std::string& key, std::int32_t missing = -1000) const;
  // A folder in place of the settings file: reads give the defaults, every write is refused.
  void MakeSettingsUnwritable();

  TWatchedPort Port{0x378};
  TWatchedUsb Usb;
  TMainWindow MainWindow;
  std::vector<std::string> Shown;  // messages of the errors the application showed
};

}  // namespace frametest

#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

#include "host/Mainunit.h"
#include "sim/Simchip.h"
#include "sim/hardware/Simtarget.h"
#include "tests/support/Testsupport.h"

namespace mainwindowtest {

using Lines = std::vector<std::string>;

// The stand-in plug-ins that write down every call (tests/manager), and the built HVZ3310 plug-in.
extern const char FullPlugin[];      // every export
extern const char PartialPlugin[];   // no About, Setup or SupportErase
extern const char MinimalPlugin[];   // only SUMcuName
extern const char NamelessLibrary[]; // every export but SUMcuName: no plug-in

struct TTone {
  DWORD Frequency;
  DWORD Ms;
  std::uint64_t SleptBefore;  // virtual milliseconds slept before the tone
  int LogLines;               // lines in the log pane when the tone sounded
  bool operator==(const TTone&) const = default;
};
void PrintTo(const TTone& tone, std::ostream* os);

// The main window as a derived class sees it, with a hook into its message map: tests inject
// input while the plug-in lets the window handle its progress messages.
class TProbeForm : public TMainForm {
public:
  using TMainForm::TMainForm;
  void WndProc(TMessage& message) override;
  std::function<void(TMessage&)> BeforeMessage;
  std::function<void(TMessage&)> AfterMessage;
};

// Local time as days from 1899-12-30, the fraction the time of day, worked out here on its own.
double LocalDays();

// Each case has its own program folder with a settings file and an mcu folder, its own home and
// desktop folders (the file-type registration writes there), a simulated W25X40 on the parallel
// port at 0x378 and one simulated USB ISP board, and records tones, shown errors and dialogs.
class MainWindowTest : public testsupport::ProgramFolderTest {
public:
  // Picks an item of a list as the user does.
  static void Pick(TComboBox* box, int index);
  // A key pressed in the window, as the window's key preview hands it on.
  void Press(WORD key, TShiftState shift = 0);
  // The clipboard's text, as a second start leaves it; Clear leaves no text on it.
  static void SetClipboardText(const std::string& text);
  static void ClearClipboard();

protected:
  MainWindowTest();
  ~MainWindowTest() override;
  void SetUp() override;
  void TearDown() override;

  // Copies a library into the mcu folder under that file name.
  void Install(const std::string& library, const std::string& as);
  void InstallHvz() { Install(testsupport::BuiltPluginPath(), "HVZ3310.so"); }
  void RemovePlugin(const std::string& as);
  // The USB board is offered only with its driver file in place.
  void InstallUsbDriver();
  void WriteSettings(const std::string& text);
  std::string Setting(const std::string& section, const std::string& key) const;

  // Builds the main window as start-up does: the application's form, the global MainForm.
  TProbeForm& Build();
  // Closing as Exit does; true when the window closed.
  bool CloseWindow();
  bool Closed() const { return Form && !DllManager; }

  // The calls a stand-in plug-in of that MCU name has written down.
  Lines Calls(const std::string& mcuName) const;
  Lines LogLines() const;
  std::string Panel(int index) const;
  // A file in the program folder with some bytes in it.
  std::string MakeFile(const std::string& name);
  // An image of that size for the real plug-in, as a raw binary file.
  std::string MakeImage(const std::string& name, std::size_t size);

  sim::TSimTarget Target;
  sim::TChip& Chip = Target.Chip;
  sim::TSimPort& Port = Target.Port;
  sim::TSimUsb& Usb = Target.Usb;
  std::vector<TTone> Tones;
  std::vector<std::string> Errors;
  TProbeForm* Form = nullptr;

private:
  std::vector<std::pair<std::string, std::string>> FSavedEnvironment;
  int FArgc = 1;
  char FName[16] = "mainwindow";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FQt;  // made once the environment is the case's own
};

}  // namespace mainwindowtest

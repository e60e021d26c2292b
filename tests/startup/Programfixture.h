#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/ipc/Peertest.h"

// Real starts of the built program, each in a session and program folder of its own, on the
// simulated target, under the X server the test runs under.
namespace programtest {

using namespace std::chrono_literals;

// One start of the program from the working folder given; what it writes to standard output and
// standard error goes to the log file. Killed on destruction if it still runs.
class TProgram {
public:
  TProgram(const std::string& program, const std::string& folder, std::vector<std::string> args,
           const std::string& log);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // The exit code once the start has ended by itself within the time given; -1 when it has not,
  // 128 + the signal when a signal ended it.
  int ExitCode(std::chrono::milliseconds within = 60s);
  bool Running();
  pid_t Pid() const { return FPid; }
  std::string Log() const;  // standard output and standard error so far

private:
  pid_t FPid = -1;
  std::string FLog;
};

// The shown X window whose name is the title (a top-level window of any client), or 0.
unsigned long FindXWindow(const std::string& title);
// True when the keyboard's input goes to the window (or one inside it).
bool XWindowHasFocus(unsigned long window);
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
void RequestXWindowClose(unsigned long window);
// Clicks the left mouse button at the point of the window's client area (xdotool).
void ClickXWindow(unsigned long window, int x, int y);
// Types the text, then presses the keys named (xdotool's names: "Return", "Escape"), into the
// window that has the keyboard focus.
void TypeKeys(const std::string& text, const std::vector<std::string>& keys = {});

class ProgramTest : public peertest::SessionTest {
protected:
  void SetUp() override;

  // Copies the built program folder to the path given (which becomes Program).
  void InstallProgram(const std::string& folder);
  std::unique_ptr<TProgram> Start(std::vector<std::string> args = {});
  // A start, once its main window can be found (a failure when it does not come up in 60 s).
  std::unique_ptr<TProgram> StartFirst(std::vector<std::string> args = {});
  // Asks the running instance to close, as another process does with WM_CLOSE; it writes its
  // settings and ends. Its exit code.
  int CloseFirst(TProgram& first);
  // The main window's X window, waiting up to 60 s for it.
  unsigned long MainXWindow();

  std::string BackFile() const { return Program + "/mcu/fr.b"; }
  std::string SettingsFile() const { return Program + "/Tavlik.ini"; }
  std::string Settings() const;

  std::string Program = Folder / "program";
  std::string Work = Folder / "work";
  int Starts = 0;
};

testsupport::Bytes RandomImage(size_t size);

}  // namespace programtest

// The program's entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "host/Mainunit.h"
#include "host/Reopenfileunit.h"
#include "platform/Clipbrd.h"
#include "platform/Shellapi.h"
#include "platform/Sysutils.h"
#include "platform/Winapi.h"
#include "platform/ui/Forms.h"

namespace {

int WinMain(int argc, char** argv) {
  SetProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
  TCheckAppRun checkAppRun;
  checkAppRun.FCaption = "KOLT Isp Tools";
  if (!checkAppRun.Check()) return 0;
  // Without a display Qt would abort the program; say why instead.
  if (!EnsureGuiApplication()) {
    std::fprintf(stderr, "Tavlik: no desktop display can be reached.\n");
    return 0;
  }
  try {
    Application->Initialize(argc, argv);
    Application->SetIcon(ExtractIconA(nullptr, GetProgramFileName().c_str(), 0));
    MainForm = Application->CreateForm<TMainForm>();
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  DoneApplication();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return WinMain(argc, argv); }

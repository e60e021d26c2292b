// The time from the program's start to its main window on the screen, with the simulated target
// behind the selected board, against what the board objects must spend calibrating: three of them
// at 1/16 s each (the two probes of the board list and the selected board). Two starts run as
// processes of their own in one program folder: the first registers the file types on desktop
// folders that hold nothing yet, the second finds them registered. Each builds the main window as
// start-up builds it; the second then times the pieces alone.
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "bench/Benchfolder.h"
#include "host/Dllmanagerunit.h"
#include "host/Mainunit.h"
#include "host/Regfileunit.h"
#include "platform/Winapi.h"
#include "platform/ui/Forms.h"
#include "transport/Iicunit.h"
#include "transport/Iicunitmanager.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

template <class F>
double Time(F run) {
  const auto start = Clock::now();
  run();
  return Seconds(start, Clock::now());
}

// Seconds since the kernel started this process: its start time against the system's uptime.
double ProcessAge() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  return uptime - started;
}

bool RunStart(const char* self, const std::string& folder, const char* which) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    execl(self, self, which, folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto entered = Clock::now();
  const double beforeMain = ProcessAge();
  if (argc < 3) {
    const std::string folder = bench::MakeProgramFolder("startup");
    std::printf("first start (file types not registered yet):\n");
    const bool first = RunStart(argv[0], folder, "--first");
    std::printf("\nlater start (file types registered):\n");
    const bool later = RunStart(argv[0], folder, "--later");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return first && later ? 0 : 1;
  }
  const std::string folder = argv[2];
  const bool later = std::string(argv[1]) == "--later";
  bench::UseProgramFolder(folder);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  argc = 1;  // the program is started without a file

  // As start-up does: the application object, the main window, its first showing.
  // The bench keeps the Qt application itself, so that it goes before the libraries are unloaded.
  std::unique_ptr<QApplication> qtApplication;
  const double qt = Time([&] {
    qtApplication = std::make_unique<QApplication>(argc, argv);
    Application->Initialize(argc, argv);
  });
  TMainForm* form = nullptr;
  const double build = Time([&] { form = Application->CreateForm<TMainForm>(); });
  const double show = Time([&] {
    form->Show();
    QWindow* window = form->Widget()->windowHandle();
    while (!window || !window->isExposed()) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      window = form->Widget()->windowHandle();
    }
  });
  const double started = beforeMain + Seconds(entered, Clock::now());
  const bool simulated = CurrentIIC && CurrentIIC->FReady;
  const std::string board = form->ComboBox2->Items()->Get(form->ComboBox2->ItemIndex());
  form->Close();
  form->Free();

  const double required = 3.0 / 16.0;
  std::printf("board: %s, simulated target %s\n", board.c_str(), simulated ? "ready" : "NOT READY");
  std::printf("start to main window shown: %.3f s = %.2f x the three calibrations (%.3f s)\n", started,
              started / required, required);
  std::printf("  before main (loading Qt and the libraries): %.3f s\n", beforeMain);
  std::printf("  Qt application:                            %.3f s\n", qt);
  std::printf("  main window built:                         %.3f s\n", build);
  std::printf("  shown until exposed:                       %.3f s\n", show);
  if (!later) {
    qtApplication.reset();
    return simulated ? 0 : 1;
  }

  // The pieces alone. The board list probes two boards, the selection makes the third.
  TForm owner;
  double calibration = 0;
  for (int i = 0; i < 3; ++i) {
    TIICBase plain;
    calibration += Time([&] { plain.CalibrateDelay(); });
  }
  double probes = 0, select = 0;
  {
    TIICDeviceManager boards;
    boards.SetMainForm(&owner);
    probes = Time([&] { boards.BuildBoardList(); });
    select = Time([&] { boards.SelectBoard(0); });
  }
  const double scan = Time([&] { TDllManager plugins(&owner); });
  const auto registerQbn = [] {
    TAssFile association;
    association.FExt = ".qbn";
    association.FFileType = "Tavlik";
    association.FExeName = GetProgramFileName();
    association.FIconIndex = 1;
    association.Register();
  };
  const double again = Time(registerQbn);
  // On desktop folders that hold nothing yet, as at a first start: the databases are built anew.
  setenv("XDG_DATA_HOME", (folder + "env/fresh-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder + "env/fresh-config").c_str(), 1);
  const double fresh = Time(registerQbn);
  const double rest = build - probes - select - scan - again;

  std::printf("pieces alone:\n");
  std::printf("  three calibrations:                        %.3f s\n", calibration);
  std::printf("  board list (two probes):                   %.3f s\n", probes);
  std::printf("  first board selected (with its frame):     %.3f s\n", select);
  std::printf("  plug-in scan:                              %.3f s\n", scan);
  std::printf("  file-type registration, first start:       %.3f s\n", fresh);
  std::printf("  file-type registration, unchanged:         %.3f s\n", again);
  std::printf("  the rest of building the window:           %.3f s\n", rest);

  qtApplication.reset();
  return simulated ? 0 : 1;
}

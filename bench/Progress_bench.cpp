// What the progress reports cost of a full write: a 512 KB image (eight 64 KB banks fw.b00 ...
// fw.b07) programmed with Isp through the main window, with the built plug-in on the simulated
// W25X40, on each board (the parallel board at delay 1), once as built and once with the reports
// dropped, runs of the two alternating. Dropped: the plug-in is handed no window, so it posts no
// progress message and the window handles none (no panel text, no title); the pump after each page
// still runs, with nothing queued, and is timed on its own. On the X server named by DISPLAY when
// there is one (QT_QPA_PLATFORM may choose another platform), offscreen otherwise.
// Argument: the runs per variant (default 5). The figures are their medians, and the median of
// the shares of neighbouring pairs of runs.
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/Benchfolder.h"
#include "host/Dllmanagerunit.h"
#include "host/Mainunit.h"
#include "platform/ui/Forms.h"
#include "transport/Iicunit.h"
#include "utilities/Ispmessages.h"

namespace {

constexpr std::size_t BankSize = 0x10000;
constexpr int Banks = 8;
// One report after each of the image's 256-byte pages, and the final one.
constexpr int Reports = int(Banks * BankSize / 256) + 1;

// The main window, counting the progress messages it gets.
class TCountingForm : public TMainForm {
public:
  using TMainForm::TMainForm;
  void WndProc(TMessage& message) override {
    if (message.Msg == WM_ISP_PROGRESS) ++Reports;
    TMainForm::WndProc(message);
  }
  int Reports = 0;
};

double Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct TTimes {
  double Wall = 0;
  double Cpu = 0;  // of the whole process, Qt's threads included
};

template <class F>
TTimes Time(F run) {
  const double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
  run();
  return {Now(CLOCK_MONOTONIC) - wall, Now(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The series' banks, full to the last byte and without 0xFF, so that every page is programmed.
void WriteImage(const std::string& folder) {
  std::vector<char> bank(BankSize);
  for (int i = 0; i < Banks; ++i) {
    for (std::size_t k = 0; k < BankSize; ++k) bank[k] = char((k + std::size_t(i) * 7) % 255);
    std::ofstream(folder + "fw.b0" + std::to_string(i), std::ios::binary).write(bank.data(), std::streamsize(bank.size()));
  }
}

struct TWrite {
  TTimes Times;
  int Reports = 0;
  bool Success = false;
};

TWrite Isp(TCountingForm& form) {
  form.Reports = 0;
  TWrite write;
  write.Times = Time([&] { form.Button6Click(form.Button6); });
  write.Reports = form.Reports;
  const TStrings* log = form.Memo1->Lines();
  write.Success = log->Get(log->Count() - 1) == "Success";
  return write;
}

struct TSeries {
  std::vector<double> Wall, Cpu;
  void Add(const TTimes& t) {
    Wall.push_back(t.Wall);
    Cpu.push_back(t.Cpu);
  }
};

void PrintLine(const char* what, const std::vector<double>& values) {
  std::printf("  %-26s %7.3f s  (runs %.3f to %.3f s)\n", what, Median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

double Share(const std::vector<double>& built, const std::vector<double>& dropped) {
  const double b = Median(built);
  return 100 * (b - Median(dropped)) / b;
}

// The shares of the pairs of neighbouring runs, sorted: steadier while the machine's load drifts.
std::vector<double> PairShares(const std::vector<double>& built, const std::vector<double>& dropped) {
  std::vector<double> shares;
  for (std::size_t i = 0; i < built.size(); ++i) shares.push_back(100 * (built[i] - dropped[i]) / built[i]);
  std::sort(shares.begin(), shares.end());
  return shares;
}

// Prints the board's figures; false when a write failed or got the wrong number of reports.
bool MeasureBoard(TCountingForm& form, int runs) {
  TSeries built, dropped;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    const TWrite as = Isp(form);
    DllManager->SetMainFrm(nullptr);
    const TWrite without = Isp(form);
    DllManager->SetMainFrm(&form);
    ok = ok && as.Success && without.Success && as.Reports == Reports && without.Reports == 0;
    built.Add(as.Times);
    dropped.Add(without.Times);
  }
  const TTimes pump = Time([] {
    for (int i = 0; i < Reports; ++i) Application->ProcessMessages();
  });
  const std::string board = form.ComboBox2->Items()->Get(form.ComboBox2->ItemIndex());
  std::printf("%s, delay %d:%s\n", board.c_str(), CurrentIIC->FDelay, ok ? "" : " A WRITE FAILED OR MISSED REPORTS");
  PrintLine("write as built:", built.Wall);
  PrintLine("reports dropped:", dropped.Wall);
  std::printf("  share of the reports:      %.2f %%  (built - dropped) / built\n", Share(built.Wall, dropped.Wall));
  // The middle half of the pairs' shares shows how far the machine lets single runs scatter.
  const std::vector<double> pairs = PairShares(built.Wall, dropped.Wall);
  std::printf("  median share of run pairs: %.2f %%  (middle half of the pairs %.2f to %.2f %%)\n", Median(pairs),
              pairs[pairs.size() / 4], pairs[pairs.size() - 1 - pairs.size() / 4]);
  PrintLine("CPU as built:", built.Cpu);
  PrintLine("CPU, reports dropped:", dropped.Cpu);
  std::printf("  share of the CPU time:     %.2f %%\n", Share(built.Cpu, dropped.Cpu));
  std::printf("  pump with nothing queued, %d times: %.4f s = %.2f %% of the write, in both\n", Reports, pump.Wall,
              100 * pump.Wall / Median(built.Wall));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string folder = bench::MakeProgramFolder("progress");
  std::ofstream(folder + "Tavlik.ini") << "[APP]\nPARALLEL_IIC_DELAY=1\n";
  WriteImage(folder);
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bench::UseProgramFolder(folder);

  int qtArgc = 1;
  bool ok = true;
  {
    // The bench keeps the Qt application itself, so that it goes before the libraries are unloaded.
    const auto qt = std::make_unique<QApplication>(qtArgc, argv);
    Application->Initialize(qtArgc, argv);
    auto* form = Application->CreateForm<TCountingForm>();
    form->Show();
    while (!form->Widget()->windowHandle() || !form->Widget()->windowHandle()->isExposed())
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    form->OpenIspFile(folder + "fw.b00");
    std::printf("%d KB image in %d banks, %d reports per write, platform %s, medians of %d runs\n",
                int(Banks * BankSize / 1024), Banks, Reports, qPrintable(QGuiApplication::platformName()), runs);
    for (int board = 0; board < form->ComboBox2->Items()->Count(); ++board) {
      form->ComboBox2->SetItemIndex(board);
      form->ComboBox2Change(form->ComboBox2);
      ok = MeasureBoard(*form, runs) && ok;
    }
    ok = ok && form->ComboBox2->Items()->Count() == 2;
    form->Close();
    form->Free();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return ok ? 0 : 1;
}

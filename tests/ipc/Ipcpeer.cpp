// A program on the platform layer with one titled window that records what reaches it.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clipbrd.h"
#include "platform/Forms.h"
#include "platform/Messages.h"
#include "tests/ipc/Ipcpeer.h"

namespace {

FILE* Record = nullptr;
bool Closed = false;

void Note(const std::string& line) {
  std::fprintf(Record, "%s\n", line.c_str());
  std::fflush(Record);
}

class TPeerWindow final : public TMessageTarget {
public:
  explicit TPeerWindow(const std::string& title) : FHandle(AllocateHWnd(this)) {
    SetTopLevelWindowTitle(FHandle, title);
  }
  ~TPeerWindow() override { DeallocateHWnd(FHandle); }

  void WndProc(TMessage& m) override {
    Note(std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
    switch (m.Msg) {
      case peer::Echo: m.Result = static_cast<LRESULT>(m.WParam) * 1000 + m.LParam; break;
      case peer::ReadClipboard: m.Result = ReadClipboard(); break;
      case peer::Die: _exit(3);
      case peer::CallBack: m.Result = SendMessageA(FindWindowA(nullptr, peer::SenderTitle), peer::CallBackArrived, 0, 0) + 1; break;
      case WM_CLOSE:
        Note("close");
        Closed = true;
        if (QCoreApplication::instance()) QCoreApplication::exit(0);
        break;
      default: break;
    }
  }

private:
  static LRESULT ReadClipboard() {
    LRESULT length = -1;
    if (!OpenClipboard(nullptr)) return -2;
    if (const char* text = static_cast<const char*>(GetClipboardData(CF_TEXT))) {
      Note(std::string("clipboard ") + text);
      length = static_cast<LRESULT>(std::strlen(text));
    }
    CloseClipboard();
    return length;
  }

  HWND FHandle;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Record = std::fopen(argv[1], "a");
  if (!Record) return 2;
  const std::string pump = argv[3];
  if (pump == "noapp") {
    TPeerWindow window(argv[2]);
    Note("ready");
    for (;;) pause();
  }
  QApplication app(argc, argv);
  TPeerWindow window(argv[2]);
  Note("ready");
  if (pump == "process") {
    while (!Closed) {
      Application->ProcessMessages();
      usleep(2000);
    }
    return 0;
  }
  if (pump == "nested")
    QTimer::singleShot(0, [] {
      QEventLoop modal;
      modal.exec();
    });
  return app.exec();
}

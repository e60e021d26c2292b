// A program on the platform layer with one titled window that records what reaches it.
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clipbrd.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "tests/ipc/Ipcpeer.h"

namespace {

FILE* Record = nullptr;
bool Closed = false;
QEventLoop* Nested = nullptr;

void Note(const std::string& line) {
  std::fprintf(Record, "%s\n", line.c_str());
  std::fflush(Record);
}

class TPeerForm final : public TForm {
public:
  explicit TPeerForm(TComponent* owner) : TForm(owner) {}

  void WndProc(TMessage& m) override {
    if (m.Msg < WM_USER && m.Msg != WM_CLOSE && m.Msg != WM_DEVICECHANGE) return TForm::WndProc(m);
    Note(std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
    switch (m.Msg) {
      case peer::Echo: m.Result = static_cast<LRESULT>(m.WParam) * 1000 + m.LParam; break;
      case peer::ReadClipboard:
      case peer::ReopenFile: m.Result = ReadClipboard(); break;
      case peer::Die: _exit(3);
      case peer::CallBack:
        m.Result = SendMessageA(FindWindowA(nullptr, peer::SenderTitle), peer::CallBackArrived, 0, 0) + 1;
        break;
      case WM_CLOSE:
        Note("close");
        Closed = true;
        if (Nested) Nested->exit();
        TForm::WndProc(m);  // the close request of a form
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
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Record = std::fopen(argv[1], "a");
  if (!Record) return 2;
  const std::string title = argv[2], pump = argv[3];
  if (pump == "noapp") {
    TPeerForm form(nullptr);
    form.SetCaption(title);
    Note("ready");
    for (;;) pause();
  }
  // The layer's Qt application lives to the process's end; one that the application object
  // makes is destroyed among the static objects, which crashes after a nested loop has run.
  if (!EnsureGuiApplication()) return 2;
  Application->Initialize(argc, argv);
  auto* form = Application->CreateForm<TPeerForm>();
  form->SetCaption(title);
  Note("ready");
  if (pump == "process") {
    form->Show();
    while (!Closed) {
      Application->ProcessMessages();
      usleep(2000);
    }
    DoneApplication();
    return 0;
  }
  if (pump == "nested")
    QTimer::singleShot(0, [] {
      QEventLoop modal;  // as a modal window's loop runs inside the main loop
      Nested = &modal;
      modal.exec();
      Nested = nullptr;
    });
  Application->Run();
  DoneApplication();
  return 0;
}

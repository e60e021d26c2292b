#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

class QEventLoop;
namespace uilayer {
class TPacedShow;
}

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;
// poDesigned keeps Left and Top; the centred positions are taken when the form is shown.
enum TPosition { poDesigned, poScreenCenter, poOwnerFormCenter, poMainFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// A top-level window. Left, Top, Width and Height are its client area's place on the screen and
// its size (the window manager draws the frame around it; its moves and resizes are read back).
// Its Caption is the title by which FindWindowA finds it; the main form's title bar shows the
// application's Title instead.
class PLATFORM_API TForm : public TWinControl {
public:
  explicit TForm(TComponent* owner = nullptr);
  ~TForm() override;

  void SetCaption(const std::string& caption) override;
  void SetBounds(int left, int top, int width, int height) override;
  // True shows the form (Show), false hides it.
  void SetVisible(bool visible) override;
  int ClientWidth() const override { return Width(); }
  int ClientHeight() const override { return Height(); }
  void SetClientWidth(int v) { SetWidth(v); }
  void SetClientHeight(int v) { SetHeight(v); }

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition position) { FPosition = position; }

  // With KeyPreview the form's OnKeyDown sees every key pressed in the form before the focused
  // control; a handler that sets the key to 0 keeps it from the control.
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool on) { FKeyPreview = on; }

  void Show();
  void Hide();
  // Shows the form and runs the message loop until the form closes; returns the modal result
  // (mrCancel when it was closed without one).
  TModalResult ShowModal();
  bool Modal() const { return FModal; }
  TModalResult ModalResult() const { return FModalResult; }
  // Setting a result other than mrNone during a modal run closes the form.
  void SetModalResult(TModalResult result);
  // A close request: OnCloseQuery may refuse it; then OnClose runs with caHide (caFree for
  // nothing here: the caller owns the form), and the form hides. Closing the application's main
  // form ends Application->Run. The window manager's close, Alt+F4 and WM_CLOSE come here too.
  void Close();

  // WM_CLOSE is a close request; everything else goes to TWinControl.
  void WndProc(TMessage& message) override;

  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TKeyEvent OnKeyDown;

private:
  friend class TApplication;
  void PlaceForShow();
  void ApplyWindowFlags();
  void ApplyWindowGeometry();
  void UpdateWindowTitle();
  void EndModal();

  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = poDesigned;
  bool FKeyPreview = false;
  // The state of a modal run lives in ShowModal, which may outlive the form (a handler frees it).
  struct TModalRun {
    bool Done = false;
    QEventLoop* Loop = nullptr;
    bool FormFreed = false;
    TModalResult Result = mrNone;  // the form's result when it was freed
  };
  bool FModal = false;
  TModalRun* FModalRun = nullptr;
  TModalResult FModalResult = mrNone;
};

// A frame: a designed group of controls placed inside another control.
class PLATFORM_API TFrame : public TWinControl {
public:
  explicit TFrame(TComponent* owner);
};

// The application object. Initialize makes the Qt application when none exists; everything else
// works without one (tests make their own). Like the Qt application it lives to the process's end:
// no static destructor deletes it, so nothing of it runs once Qt's own static objects are gone.
// DoneApplication frees the forms it owns.
class PLATFORM_API TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  // Reuses a Qt application that exists already (another part of the program may have made it).
  void Initialize(int& argc, char** argv);
  // Makes the form; the first form made is the main form.
  template <class T>
  T* CreateForm() {
    T* form = new T(this);
    if (!FMainForm) SetMainForm(form);
    return form;
  }
  TForm* MainForm() const { return FMainForm; }
  void SetMainForm(TForm* form);
  // Shows the main form and runs the message loop until the main form closes.
  void Run();
  void Terminate();

  // Dispatches pending window-system events and posted messages until both queues are empty.
  void ProcessMessages();

  // The program's taskbar text: the main form's title bar shows it, a title that changes many
  // times a second at most five times a second, the latest one always (a write's progress).
  std::string Title() const { return FTitle; }
  void SetTitle(const std::string& title);
  void SetIcon(HICON icon);
  HICON Icon() const { return FIcon; }

  // Shows the error's message in a message box (tests may replace what shows it).
  void ShowException(const std::exception& error);
  // Inside a catch block: shows the exception being handled; anything that is no std::exception
  // is shown with an empty message.
  void HandleException();

private:
  void ShowErrorText(const std::string& message);
  void ApplyIcon();

  TForm* FMainForm = nullptr;
  std::string FTitle;
  std::unique_ptr<uilayer::TPacedShow> FTitleShow;
  HICON FIcon = nullptr;
  bool FTerminated = false;
  QEventLoop* FLoop = nullptr;
  int FArgc = 0;  // the Qt application keeps a reference to it
};

PLATFORM_API extern TApplication* Application;

// Frees the forms and components the application owns, last made first, each as Free frees it, as
// at the end of a program: the program calls it once its message loop has ended, before main
// returns, while Qt is whole.
PLATFORM_API void DoneApplication();

// What shows an error's message; the default is a modal message box. Tests record instead.
using TShowExceptionHandler = std::function<void(const std::string& message)>;
PLATFORM_API void SetShowExceptionHandler(TShowExceptionHandler handler);  // empty: the default

// The desktop: the size of the primary screen.
class PLATFORM_API TScreen {
public:
  int Width() const;
  int Height() const;
};
PLATFORM_API extern TScreen* Screen;

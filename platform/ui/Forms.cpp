/*
 * Keeps a form's state and its window in step and runs the loops that wait on it. Setters store a
 * value and push it to the widget if there is one. Showing, hiding and closing end in Show and
 * Hide, and Hide also ends a modal run. The modal run and the application's run share one scheme:
 * a done flag plus a pointer to the running Qt loop, so that ending works with or without Qt, and
 * before the loop has started.
 */
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <iostream>
#include <thread>

#include "platform/Sysutils.h"
#include "platform/ui/Widgetlink.h"

using uilayer::HasWidgets;
using uilayer::ToQ;

namespace {

// Runs the message loop until done is set and QuitLoop is called. Without a Qt application only
// posted messages can end it, so the loop dispatches them and idles between rounds.
void RunLoop(const bool& done, QEventLoop*& slot) {
  // An OnShow handler may close the form before the loop starts. No loop existed then to be told
  // to quit, so entering one now would wait for an end already past.
  if (done) return;
  if (QCoreApplication::instance()) {
    QEventLoop loop;
    QEventLoop* outer = slot;
    // Publishes the local loop so that QuitLoop can reach it. The earlier pointer goes back
    // afterwards, because this loop dies with the function.
    slot = &loop;
    loop.exec();
    slot = outer;
    return;
  }
  while (!done) {
    DispatchPostedMessages();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// With a null slot the flag alone does the work: RunLoop reads it on entry and between polling
// rounds.
void QuitLoop(bool& done, QEventLoop* slot) {
  done = true;
  if (slot) slot->quit();
}

TShowExceptionHandler ExceptionHandler;

}  // namespace

// TForm ------------------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  // A control starts out visible, but a form must stay hidden until Show. This runs before the
  // widget exists; ApplyWindowFlags later gives the new widget the bounds set here.
  TControl::SetVisible(false);
  TWinControl::SetBounds(0, 0, 320, 240);
  if (HasWidgets()) {
    SetWidget(new uilayer::TLinkedWidget<QWidget>(this, nullptr, Qt::Window));
    ApplyWindowFlags();
  }
}

// ShowModal may still be on the stack when its form is freed. EndModal goes first because it turns
// mrNone into mrCancel; the result is then copied into the run, which outlives the form.
TForm::~TForm() {
  EndModal();
  if (FModalRun) {
    FModalRun->FormFreed = true;
    FModalRun->Result = FModalResult;
  }
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TForm::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  SetTopLevelWindowTitle(Handle(), caption);
  UpdateWindowTitle();
}

void TForm::UpdateWindowTitle() {
  if (!Widget()) return;
  const bool main = Application->MainForm() == this && !Application->Title().empty();
  Widget()->setWindowTitle(ToQ(main ? Application->Title() : Caption()));
}

void TForm::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  ApplyWindowGeometry();
}

void TForm::ApplyWindowGeometry() {
  QWidget* w = Widget();
  if (!w) return;
  if (FBorderStyle == bsSingle || FBorderStyle == bsDialog) {
    w->setFixedSize(Width(), Height());
  } else {
    // Lifts the limits that setFixedSize left behind, so a form changed from bsSingle to
    // bsSizeable can be resized again.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // The client area's place and size: the frame's size is known only to the window manager.
  w->setGeometry(Left(), Top(), Width(), Height());
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  FBorderStyle = style;
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  FBorderIcons = icons;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  Qt::WindowFlags flags = FBorderStyle == bsDialog ? Qt::Dialog : Qt::Window;
  if (FBorderStyle == bsNone) {
    flags |= Qt::FramelessWindowHint;
  } else {
    // CustomizeWindowHint turns off Qt's default decorations, leaving just the ones listed. With
    // all three icons set, bsSingle gets the system menu, close and minimize but no maximize, and
    // bsDialog only the system menu and close.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderIcons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
    if ((FBorderIcons & biMaximize) && FBorderStyle == bsSizeable) flags |= Qt::WindowMaximizeButtonHint;
  }
  // Must be read before the flags change, since that hides the window; a form that was hidden
  // stays so.
  const bool shown = w->isVisible();
  w->setWindowFlags(flags);  // hides the window
  ApplyWindowGeometry();
  if (shown) w->show();
}

void TForm::SetVisible(bool visible) {
  if (visible)
    Show();
  else
    Hide();
}

// Centres on the screen when the wanted form is missing or is this form itself. A 320x240 form
// around one at 100,50 of 800x600 lands at 100 + 480 / 2 = 340 and 50 + 360 / 2 = 230.
void TForm::PlaceForShow() {
  const TControl* around = nullptr;
  if (FPosition == poOwnerFormCenter) {
    // An owner that is no control, such as Application, gives null here and so the screen's
    // centre.
    if (auto* owner = dynamic_cast<TControl*>(Owner())) around = owner->ParentForm();
  } else if (FPosition == poMainFormCenter) {
    around = Application->MainForm();
  } else if (FPosition != poScreenCenter) {
    return;  // poDesigned
  }
  int left = 0, top = 0, width = Screen->Width(), height = Screen->Height();
  if (around && around != this) {
    left = around->Left();
    top = around->Top();
    width = around->Width();
    height = around->Height();
  }
  SetBounds(left + (width - Width()) / 2, top + (height - Height()) / 2, Width(), Height());
}

void TForm::Show() {
  const bool wasVisible = Visible();
  // Placing comes before showing, so the window does not appear in one spot and jump to another. A
  // form already visible keeps its place and gets no second OnShow.
  if (!wasVisible) PlaceForShow();
  TControl::SetVisible(true);
  if (QWidget* w = Widget(); w && wasVisible) {  // a new window comes up on top anyway
    w->raise();
    w->activateWindow();
  }
  if (!wasVisible && OnShow) OnShow(this);
}

void TForm::Hide() {
  TControl::SetVisible(false);
  EndModal();
}

// Only asks the loop to end: FModal stays true until ShowModal unwinds, so a repeated call is
// harmless and keeps the first result.
void TForm::EndModal() {
  if (!FModal) return;
  if (FModalResult == mrNone) FModalResult = mrCancel;
  QuitLoop(FModalRun->Done, FModalRun->Loop);
}

TModalResult TForm::ShowModal() {
  if (Visible() || FModal) throw Exception("Cannot make a visible window modal");
  TModalRun run;
  FModal = true;
  FModalRun = &run;
  FModalResult = mrNone;
  if (QWidget* w = Widget()) w->setWindowModality(Qt::ApplicationModal);
  // Clears the modal state on every way out, including an exception from OnShow. It leaves the
  // form alone once that has been freed.
  struct TModalEnd {
    TForm* Form;
    const TModalRun& Run;
    ~TModalEnd() {
      if (Run.FormFreed) return;
      Form->FModal = false;
      Form->FModalRun = nullptr;
      if (QWidget* w = Form->Widget()) w->setWindowModality(Qt::NonModal);
    }
  } end{this, run};
  Show();
  RunLoop(run.Done, run.Loop);
  // After a free, members of this may no longer be read, so the result comes from the local run.
  return run.FormFreed ? run.Result : FModalResult;
}

void TForm::SetModalResult(TModalResult result) {
  FModalResult = result;
  if (FModal && result != mrNone) Close();
}

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  // Only caNone and caMinimize are told apart below, so caFree hides the form just as caHide does.
  // A modal form asked to minimize hides too, which ends its run.
  TCloseAction action = caHide;
  if (canClose && OnClose) OnClose(this, action);
  if (!canClose || action == caNone) {
    FModalResult = mrNone;  // a refused close keeps a modal run going
    return;
  }
  if (action == caMinimize && !FModal && Widget()) {
    Widget()->showMinimized();
    return;
  }
  Hide();
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::WndProc(TMessage& message) {
  if (message.Msg == WM_CLOSE)
    Close();
  else
    TWinControl::WndProc(message);
}

// TFrame -----------------------------------------------------------------------------------------

TFrame::TFrame(TComponent* owner) : TWinControl(owner) {
  if (!HasWidgets()) return;
  auto* frame = new uilayer::TLinkedWidget<QWidget>(this);
  frame->setAutoFillBackground(true);  // covers what its parent draws, such as a panel's caption
  SetWidget(frame);
}

// TApplication -----------------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

void TApplication::Initialize(int& argc, char** argv) {
  if (!QCoreApplication::instance()) {
    FArgc = argc;
    // It lives to the process's end: Qt does not survive being destroyed among the static
    // objects once a nested loop has run.
    new QApplication(FArgc, argv);
  }
  // Closing a window never ends the program by itself: closing the main form does.
  if (HasWidgets()) QApplication::setQuitOnLastWindowClosed(false);
  // An icon set before the Qt application existed was only stored; it is applied now.
  ApplyIcon();
}

void TApplication::SetMainForm(TForm* form) {
  TForm* old = FMainForm;
  // The switch precedes both updates because UpdateWindowTitle asks which form is main: the old
  // one returns to its own caption, the new one takes the application's title.
  FMainForm = form;
  if (old) old->UpdateWindowTitle();
  if (form) form->UpdateWindowTitle();
}

void TApplication::Run() {
  if (!FMainForm) return;
  // An exception from OnShow is shown, and the loop still starts. If OnShow closes the form,
  // FTerminated is already set and RunLoop returns at once.
  uilayer::Guard([this] { FMainForm->Show(); });
  RunLoop(FTerminated, FLoop);
}

void TApplication::Terminate() { QuitLoop(FTerminated, FLoop); }

void TApplication::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  DispatchPostedMessages();
}

// Progress sets the same title many times over: only a new one reaches the window.
void TApplication::SetTitle(const std::string& title) {
  if (title == FTitle) return;
  FTitle = title;
  if (!HasWidgets()) return;
  if (!FTitleShow)
    FTitleShow = std::make_unique<uilayer::TPacedShow>([this] {
      // Looks up the main form when the title is shown, not when it was requested, as the form may
      // have changed or gone by then.
      if (FMainForm) FMainForm->UpdateWindowTitle();
    });
  FTitleShow->Request();
}

void TApplication::SetIcon(HICON icon) {
  FIcon = icon;
  ApplyIcon();
}

void TApplication::ApplyIcon() {
  if (!FIcon || !HasWidgets()) return;
  QPixmap picture;
  if (picture.loadFromData(FIcon->Png.data(), static_cast<uint>(FIcon->Png.size()), "PNG"))
    QApplication::setWindowIcon(QIcon(picture));
}

void TApplication::ShowException(const std::exception& error) { ShowErrorText(error.what()); }

void TApplication::HandleException() {
  // A bare throw with no exception in flight would terminate the program.
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowErrorText("");
  }
}

void TApplication::ShowErrorText(const std::string& message) {
  if (ExceptionHandler)
    ExceptionHandler(message);
  else if (HasWidgets())
    QMessageBox::critical(nullptr, ToQ(FTitle), ToQ(message));
  else
    std::cerr << message << '\n';
}

void SetShowExceptionHandler(TShowExceptionHandler handler) { ExceptionHandler = std::move(handler); }

void DoneApplication() {
  // A window's WM_DESTROY handler may free other forms of the application on the way.
  while (Application->ComponentCount() > 0) Application->Components(Application->ComponentCount() - 1)->Free();
}

namespace {
TScreen TheScreen;
}  // namespace

TApplication* Application = new TApplication;

// TScreen ----------------------------------------------------------------------------------------

int TScreen::Width() const {
  // The size is 0 without widgets or a screen, so a 320-wide form centred on it gets Left -160.
  const QScreen* screen = HasWidgets() ? QGuiApplication::primaryScreen() : nullptr;
  return screen ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
  const QScreen* screen = HasWidgets() ? QGuiApplication::primaryScreen() : nullptr;
  return screen ? screen->geometry().height() : 0;
}

TScreen* Screen = &TheScreen;

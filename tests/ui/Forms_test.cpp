// Forms: showing, modal runs and how they end, close requests, titles; the application object;
// errors thrown by handlers that Qt's loop calls.
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Sysutils.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Widgetlink.h"
#include "tests/ui/Eventcounter.h"
#include "tests/ui/Uitest.h"

namespace {

using uitest::UiTest;

// Drives real forms through showing, modal runs, closing and freeing, and checks results, events
// and window state afterwards. ShowModal and Run block, so a test queues its actions beforehand,
// from a zero-delay timer or a handler, and they run inside the loop; the checks that follow see
// the state it left. Closing is tried through the form's own methods, posted messages and the Qt
// widget. Application outlives a single test, so tests that change it put it back. The last test
// leaves the fixture out and runs with no Qt widgets.
class Forms : public UiTest {};

TEST_F(Forms, AModalRunEndsWhenTheFormCloses) {
  struct Case {
    const char* name;
    std::function<void(TForm&, TButton&)> close;
    TModalResult result;
  };
  const std::vector<Case> cases = {
      {"Close from a timer", [](TForm& f, TButton&) { f.Close(); }, mrCancel},
      {"a button that closes", [](TForm&, TButton& b) { QTest::mouseClick(b.Widget(), Qt::LeftButton); }, mrCancel},
      {"a modal result", [](TForm& f, TButton&) { f.SetModalResult(mrOk); }, mrOk},
      {"WM_CLOSE posted", [](TForm& f, TButton&) { PostMessageA(f.Handle(), WM_CLOSE, 0, 0); }, mrCancel},
      {"the window manager's close", [](TForm& f, TButton&) { f.Widget()->close(); }, mrCancel},
      {"Hide", [](TForm& f, TButton&) { f.Hide(); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form;
    form.SetCaption("About...");
    auto* close = new TButton(&form);
    close->SetParent(&form);
    close->SetBounds(124, 75, 129, 25);
    // Only the "a button that closes" case clicks this; the other cases leave it alone.
    close->OnClick = [&](TObject*) { form.Close(); };
    std::vector<std::string> events;
    form.OnShow = [&](TObject*) { events.push_back("show"); };
    // The action arrives already set to caHide, so a handler that leaves it untouched lets the
    // form hide.
    form.OnClose = [&](TObject*, TCloseAction& action) {
      EXPECT_EQ(action, caHide);
      events.push_back("close");
    };
    bool modalWhileShown = false;
    // Queued before ShowModal because that call does not return until the run ends; the timer
    // fires once the loop is turning, when the form is already modal and visible.
    QTimer::singleShot(0, [&] {
      modalWhileShown = form.Modal() && form.Widget()->isModal() && form.Visible();
      c.close(form, *close);
    });
    EXPECT_EQ(form.ShowModal(), c.result);
    EXPECT_TRUE(modalWhileShown);
    EXPECT_FALSE(form.Modal());
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Widget()->isVisible());
    EXPECT_EQ(events.front(), "show");
    // Hide ends the run without asking OnClose, so only "show" is logged. Every other case, the
    // modal result included, logs "show" and "close".
    EXPECT_EQ(events.size(), std::string(c.name) == "Hide" ? 1u : 2u);
  }
}

TEST_F(Forms, OnCloseQueryAndOnCloseCanRefuseAClose) {
  TForm form;
  int queries = 0;
  // Captured by reference, so the timer below can switch the answer from refusing to hiding in the
  // middle of the run.
  TCloseAction action = caNone;
  // Counts each query and allows the close from the third one on: 1 > 2 and 2 > 2 refuse, 3 > 2
  // and 4 > 2 allow.
  form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 2; };
  form.OnClose = [&](TObject*, TCloseAction& a) { a = action; };
  QTimer::singleShot(0, [&] {
    form.SetModalResult(mrOk);      // refused by the query: the result is taken back
    form.Widget()->close();         // refused by the query
    form.Close();                   // allowed by the query, refused by OnClose
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.ModalResult(), mrNone);
    action = caHide;
    form.Close();
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // One query for each of the four attempts. The third passes the query but meets caNone, and the
  // fourth meets caHide and ends the run; the mrOk refused earlier does not come back as the
  // result.
  EXPECT_EQ(queries, 4);
}

TEST_F(Forms, OnShowRunsAtEveryShowAndTheCentredPositionsAreTakenThen) {
  TForm owner;
  owner.SetBounds(238, 116, 489, 425);
  TForm form(&owner);
  form.SetBounds(0, 0, 377, 375);
  form.SetBorderStyle(bsSingle);
  // With only the system menu asked for, the window keeps its close button and has neither
  // minimize nor maximize.
  form.SetBorderIcons(biSystemMenu);
  form.SetPosition(poOwnerFormCenter);
  int shows = 0;
  form.OnShow = [&](TObject*) { ++shows; };
  form.Show();
  form.Show();  // already shown
  EXPECT_EQ(shows, 1);
  // Half the difference in size is added to the owner's corner: 238 + 112 / 2 = 294 across and 116
  // + 50 / 2 = 141 down.
  EXPECT_EQ(form.Left(), 238 + (489 - 377) / 2);
  EXPECT_EQ(form.Top(), 116 + (425 - 375) / 2);
  EXPECT_EQ(form.Widget()->geometry(), QRect(form.Left(), form.Top(), 377, 375));
  EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize()) << "a single border is fixed";
  EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(form.Widget()->parentWidget(), nullptr) << "a form is a window of its own";
  form.Hide();
  // The owner moves while the form is hidden. The next Show works the position out afresh, so Left
  // becomes 0 + 112 / 2 = 56 instead of staying at 294.
  owner.SetBounds(0, 0, 489, 425);
  form.Show();
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(form.Left(), (489 - 377) / 2);

  form.SetPosition(poDesigned);
  form.Hide();
  form.SetBounds(-50, 700, 377, 375);  // off the screen: not moved back
  form.Show();
  EXPECT_EQ(form.Widget()->geometry().topLeft(), QPoint(-50, 700));
}

TEST_F(Forms, TheMainFormShowsTheApplicationTitleAndIsFoundByItsCaption) {
  TForm form;
  form.SetCaption("KOLT Isp Tools");
  Application->SetMainForm(&form);
  Application->SetTitle("37% 12s");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "37% 12s");
  EXPECT_EQ(form.Caption(), "KOLT Isp Tools");
  EXPECT_EQ(FindWindowA(nullptr, "KOLT Isp Tools"), form.Handle());
  EXPECT_EQ(FindWindowA(nullptr, "37% 12s"), nullptr);
  Application->SetTitle("KOLT Isp Tools");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Widget()->windowTitle() == "KOLT Isp Tools"; }));

  TForm other;
  other.SetCaption("About...");
  EXPECT_EQ(other.Widget()->windowTitle().toStdString(), "About...");
  Application->SetMainForm(nullptr);
  Application->SetTitle("");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "KOLT Isp Tools");
}

// Progress sets the application title after every page, mostly to the text it already is, and a
// hundred new ones in a few seconds: a new title after a quiet spell shows at once, those that
// follow within the spell together at its end.
TEST_F(Forms, AnUnchangedApplicationTitleLeavesTheWindowTitleAlone) {
  TForm form;
  form.SetCaption("KOLT Isp Tools");
  Application->SetMainForm(&form);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
  uitest::TEventCounter events;
  events.Watch(form.Widget());
  int platformTitles = 0;  // what the window system is told
  QObject::connect(form.Widget()->windowHandle(), &QWindow::windowTitleChanged, [&] { ++platformTitles; });

  QTest::qWait(uilayer::TPacedShow::IntervalMs);  // a quiet spell
  Application->SetTitle("0% 1s");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "0% 1s") << "at once";
  Application->SetTitle("1% 1s");
  Application->SetTitle("2% 1s");
  EXPECT_EQ(Application->Title(), "2% 1s");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "0% 1s") << "within the spell";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Widget()->windowTitle() == "2% 1s"; }));
  EXPECT_EQ(platformTitles, 2) << "the latest title once, at the spell's end";
  for (int i = 0; i < 20; ++i) {
    Application->SetTitle("2% 1s");
    QApplication::processEvents();
  }
  QTest::qWait(2 * uilayer::TPacedShow::IntervalMs);
  EXPECT_EQ(events.Count(form.Widget(), QEvent::WindowTitleChange), 2);
  EXPECT_EQ(platformTitles, 2);

  // A new main form shows the title it was never set to itself; the old one its caption again.
  TForm other;
  other.SetCaption("About...");
  Application->SetMainForm(&other);
  EXPECT_EQ(other.Widget()->windowTitle().toStdString(), "2% 1s");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "KOLT Isp Tools");
  Application->SetTitle("2% 1s");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "KOLT Isp Tools");
  EXPECT_EQ(FindWindowA(nullptr, "KOLT Isp Tools"), form.Handle());
  Application->SetMainForm(nullptr);
  Application->SetTitle("");
}

// Run shows the main form and ends when it closes; Initialize keeps the Qt application there is.
TEST_F(Forms, RunEndsWithTheMainForm) {
  int argc = 1;
  char name[] = "Tavlik";
  char* argv[] = {name, nullptr};
  Application->Initialize(argc, argv);
  EXPECT_EQ(QCoreApplication::instance(), App.get());
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  QBuffer png;
  picture.save(&png, "PNG");
  // The icon record holds the encoded PNG bytes, not raw pixels.
  const TIconRec icon{std::vector<std::uint8_t>(png.data().begin(), png.data().end())};
  Application->SetIcon(&icon);
  EXPECT_EQ(QApplication::windowIcon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));
  // The first form created becomes the main form. Application owns both forms, so they are freed
  // through pointers and not by scope.
  TForm* main = Application->CreateForm<TForm>();
  TForm* second = Application->CreateForm<TForm>();
  EXPECT_EQ(Application->MainForm(), main);
  EXPECT_EQ(second->Owner(), Application);
  bool shown = false;
  main->OnShow = [&](TObject*) {
    shown = true;
    // The timer puts the closing off until OnShow has returned and the loop is running.
    QTimer::singleShot(0, [&] {
      second->Show();
      second->Close();  // another form's close goes on
      PostMessageA(main->Handle(), WM_CLOSE, 0, 0);
    });
  };
  Application->Run();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(main->Visible());
  // Freeing the forms by hand takes them off Application's component list, and freeing the main
  // one also resets MainForm to null, as the next checks show.
  FreeAndNil(second);
  FreeAndNil(main);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
  Application->SetIcon(nullptr);
}

// A form that notes when its window goes and when the object goes.
class TNotingForm : public TForm {
public:
  TNotingForm(TComponent* owner, std::string name, std::vector<std::string>& notes)
      : TForm(owner), FName(std::move(name)), FNotes(notes) {}
  ~TNotingForm() override { FNotes.push_back(FName + " freed"); }
  void WndProc(TMessage& message) override {
    if (message.Msg == WM_DESTROY) FNotes.push_back(FName + " WM_DESTROY");
    TForm::WndProc(message);
  }

private:
  std::string FName;
  std::vector<std::string>& FNotes;
};

// The end of a program: the application's forms go last made first, each window while its whole
// object is there, the focused control's widget included, before Qt goes.
TEST_F(Forms, DoneApplicationFreesTheApplicationsFormsLastMadeFirst) {
  std::vector<std::string> notes;
  auto* main = new TNotingForm(Application, "main", notes);
  Application->SetMainForm(main);
  new TNotingForm(Application, "second", notes);
  auto* button = new TButton(main);
  button->SetParent(main);
  button->SetBounds(10, 10, 80, 25);
  main->Show();
  button->SetFocus();
  QPointer<QWidget> widget = button->Widget();
  DoneApplication();
  EXPECT_EQ(notes, (std::vector<std::string>{"second WM_DESTROY", "second freed", "main WM_DESTROY", "main freed"}));
  EXPECT_EQ(Application->ComponentCount(), 0);
  EXPECT_EQ(Application->MainForm(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widget.isNull());
}

// A window whose message map throws what the test gives it.
class TThrowingForm : public TForm {
public:
  void WndProc(TMessage& message) override {
    // Throws only for WM_USER and only when Throw is set. Other messages go on to TForm, so
    // WM_CLOSE can still end the run.
    if (message.Msg == WM_USER && Throw) Throw();
    TForm::WndProc(message);
  }
  std::function<void()> Throw;
};

TEST_F(Forms, ErrorsFromHandlersAreShownAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"std::runtime_error", [] { throw std::runtime_error("boom"); }, "boom"},
      {"Exception", [] { throw Exception("Unable to write to /x/tavlik.ini"); }, "Unable to write to /x/tavlik.ini"},
      {"not a std::exception", [] { throw 7; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's error list is shared by the cases, so it is emptied for each one.
    Errors.Messages.clear();
    TThrowingForm form;
    form.Throw = c.raise;
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(0, 0, 50, 20);
    button->OnClick = [&](TObject*) { c.raise(); };
    std::vector<std::string> after;
    QTimer::singleShot(0, [&] {
      QTest::mouseClick(button->Widget(), Qt::LeftButton);                          // from Qt's input
      PostMessageA(form.Handle(), WM_USER, 0, 0);                                   // from the loop's queue
      QTimer::singleShot(0, [&] { after.push_back("timer"); });                     // the loop still runs
      QTimer::singleShot(0, [&] { PostMessageA(form.Handle(), WM_CLOSE, 0, 0); });  // and ends the run
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(after, std::vector<std::string>{"timer"});
    // Each case raises twice, once from the click and once from the posted WM_USER, so the same
    // text is expected two times.
    EXPECT_EQ(Errors.Messages, std::vector<std::string>(2, c.shown));
  }
}

// A handler inside the modal form frees the form, or its owner: the run ends with the result the
// form had, and ShowModal touches the freed form no more.
TEST_F(Forms, AModalRunEndsWhenItsFormIsFreed) {
  struct Case {
    const char* name;
    TModalResult resultBefore;
    bool ownerGoes;
  };
  for (const Case& c : {Case{"the form", mrNone, false}, Case{"the form with a result", mrOk, false},
                        Case{"the form's owner", mrNone, true}}) {
    SCOPED_TRACE(c.name);
    // Both forms live on the heap because the click handler frees them while the modal run is
    // still going on.
    auto* owner = new TForm;
    auto* form = new TForm(owner);
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(124, 75, 129, 25);
    // Frees the form, and with it this button, from inside the button's own click. Setting mrNone
    // first changes nothing, so those cases end with mrCancel, while mrOk survives the freeing.
    button->OnClick = [&](TObject*) {
      form->SetModalResult(c.resultBefore);
      (c.ownerGoes ? owner : form)->Free();
    };
    QPointer<QWidget> widget = form->Widget();
    QTimer::singleShot(0, [button] { QTest::mouseClick(button->Widget(), Qt::LeftButton); });
    EXPECT_EQ(form->ShowModal(), c.resultBefore == mrNone ? mrCancel : c.resultBefore);
    // The modal loop has ended, so widgets waiting for deferred deletion are deleted here by hand;
    // the QPointer turns null only once that has happened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    // In the last case the owner has already gone, taking the form with it, and a second Free
    // would delete it twice.
    if (!c.ownerGoes) owner->Free();
  }
}

// A plain TEST without the fixture, so no Qt application is created and the error recorder has to
// be a local.
TEST(FormsWithoutQt, PropertiesEventsAndModalRunsWorkWithoutWidgets) {
  uitest::TShownErrors errors;
  TForm form;
  EXPECT_EQ(form.Widget(), nullptr);
  form.SetCaption("KOLT Isp Tools");
  EXPECT_EQ(FindWindowA(nullptr, "KOLT Isp Tools"), form.Handle());
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  box->SetChecked(true);
  // Setting the same state again raises no click, so the count stays at 1.
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  int shows = 0;
  form.OnShow = [&](TObject*) {
    ++shows;
    PostMessageA(form.Handle(), WM_CLOSE, 0, 0);  // only posted messages can end it here
  };
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(shows, 1);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(errors.Messages.empty());
}

}  // namespace

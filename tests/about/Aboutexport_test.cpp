// The About export through the real boundary: the built plug-in mapped with dlopen shows its
// window modally in the test's Qt application, over a main form the test hands over.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "tests/about/Offscreenapp.h"
#include "tests/support/Testsupport.h"

namespace abouttest {
namespace {

// Compared line by line in this order, heading included.
const QStringList FlashList{"Support Flash:", "EN25P10",  "W25X10",   "W25X20",   "W25X40",   "PS25LV512",
                            "PS25LV010",      "PS25LV020", "PS25LV040", "SSTVF512", "SSTVF010", "SSTVF020"};
// UTF-16 from the compiler: text the plug-in decoded wrongly would differ.
const QStringList History{QStringLiteral("Update List:"), QStringLiteral("1 V1.1 解决 W25X10 Erase 出错的问题"),
                          QStringLiteral("2 V1.2 支持 QBN 格式文件"), QStringLiteral("3 V1.3 增加 Fast Isp,支持 Flash EN25P10"),
                          QStringLiteral("4 V1.4 修改烧录失败还继续烧录的问题")};

// What the About window shows while it runs.
struct TShown {
  QRect Client;  // the client area's place on the screen and size
  QStringList Labels;
  QStringList Memo1;
  QStringList Memo2;
  bool Modal = false;
};

// A final newline leaves an empty last piece, which is dropped: "a\nb\n" gives two lines and an
// empty text gives none.
QStringList LinesOf(QString text) {
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Hidden windows do not count, so nullptr alone does not prove that a window was deleted.
QWidget* VisibleWindowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

TShown Inspect(QWidget* about) {
  TShown shown{about->geometry(), {}, {}, {}, QApplication::activeModalWidget() == about};
  for (const QLabel* label : about->findChildren<QLabel*>()) shown.Labels << label->text();
  // Sorted so that the comparison does not depend on the order of the child objects.
  shown.Labels.sort();
  // Memo1 above Memo2.
  QList<QPlainTextEdit*> memos = about->findChildren<QPlainTextEdit*>();
  std::sort(memos.begin(), memos.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  // With another number of memos both lists stay empty, and the comparison with FlashList fails.
  if (memos.size() == 2) {
    shown.Memo1 = LinesOf(memos[0]->toPlainText());
    shown.Memo2 = LinesOf(memos[1]->toPlainText());
  }
  return shown;
}

// Without the button the window is closed directly, so that the failure is reported and the modal
// run still ends.
void ClickClose(QWidget* about) {
  for (QAbstractButton* button : about->findChildren<QAbstractButton*>())
    if (button->text() == "Close") return QTest::mouseClick(button, Qt::LeftButton);
  ADD_FAILURE() << "no Close button";
  about->close();
}

class AboutExport : public testsupport::ProgramFolderTest {
protected:
  // The application exists before the plug-in is loaded. If loading fails, the fatal assertion
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    ProgramFolderTest::SetUp();
    App = std::make_unique<TOffscreenApp>();
    Library = std::make_unique<testsupport::TPluginLibrary>();
    ASSERT_TRUE(Library->Loaded()) << Library->Error();
  }
  // Reverse order of SetUp: the plug-in is released before the application its windows live in.
  void TearDown() override {
    Library.reset();
    App.reset();
    ProgramFolderTest::TearDown();
  }
  // The cast must match the export's real signature, since a looked-up symbol carries no type to
  // check against.
  void SetMainFrm(TForm* form) { Library->Entry<void (*)(TForm*)>("SetMainFrm")(form); }

  // Calls About; once its window shows, inspects it and ends the run with `close`. Empty when no
  // window showed. A window that does not close fails the test instead of hanging it.
  std::optional<TShown> RunAbout(const std::function<void(QWidget*)>& close = ClickClose) {
    // About blocks until its window closes, so both timers fire from inside its modal event loop.
    // They have to be started before the call and write their result through captured locals.
    std::optional<TShown> shown;
    QTimer opened;  // polls until the window shows
    QObject::connect(&opened, &QTimer::timeout, [&] {
      if (QWidget* about = VisibleWindowTitled("About...")) {
        // Stopped first, so that the poll cannot fire again on the same window if closing it
        // processes events.
        opened.stop();
        // Inspected before closing, because the window may be gone afterwards.
        shown = Inspect(about);
        close(about);
      }
    });
    // After ten seconds this closes the top-level windows so that About can return. If About
    // returns earlier, the timer is destroyed without firing.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] {
      ADD_FAILURE() << "the About window did not close";
      for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    });
    opened.start(5);
    stuck.start(10000);
    Library->Entry<void (*)()>("About")();
    return shown;
  }

  std::unique_ptr<TOffscreenApp> App;
  std::unique_ptr<testsupport::TPluginLibrary> Library;
};

TEST_F(AboutExport, ShowsTheSupportedFlashPartsAndTheHistoryModally) {
  TForm main;
  main.SetBounds(200, 150, 640, 480);
  SetMainFrm(&main);
  const std::optional<TShown> shown = RunAbout();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->Modal);
  // Inspect sorted the labels, so the expected ones stand in sorted order too: capital H comes
  // before small s.
  EXPECT_EQ(shown->Labels, (QStringList{"HVZ3310 Isp V1.4", "support@tavlik.example"}));
  EXPECT_EQ(shown->Memo1, FlashList);
  EXPECT_EQ(shown->Memo2, History);
  // A window that was merely hidden would pass the title check below; the owner's count shows that
  // it was deleted.
  EXPECT_EQ(main.ComponentCount(), 0) << "the window outlived About";
  EXPECT_EQ(VisibleWindowTitled("About..."), nullptr);
}

// If the memo outlived the first call and were filled again, the second pass would see the list
// twice.
TEST_F(AboutExport, EachCallShowsAFreshWindowListingTheFlashPartsOnce) {
  TForm main;
  SetMainFrm(&main);
  for (int call = 0; call < 2; ++call) {
    const std::optional<TShown> shown = RunAbout();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Memo1, FlashList) << "call " << call;
  }
}

struct TCloseWay {
  const char* Name;
  std::function<void(QWidget*)> Close;
  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
  // bytes of the parameter.
  friend void PrintTo(const TCloseWay& way, std::ostream* out) { *out << way.Name; }
};

class AboutClose : public AboutExport, public ::testing::WithParamInterface<TCloseWay> {};

TEST_P(AboutClose, EndsTheModalRunAndDeletesTheWindow) {
  TForm main;
  SetMainFrm(&main);
  // Starts at -1 to tell a callback that never ran from a form that owns nothing.
  int ownedWhileOpen = -1;
  const std::optional<TShown> shown = RunAbout([&](QWidget* about) {
    // Has to be read before closing, which is expected to bring the count back to 0.
    ownedWhileOpen = main.ComponentCount();
    GetParam().Close(about);
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(ownedWhileOpen, 1) << "the main form owns the window";
  EXPECT_EQ(main.ComponentCount(), 0);
  EXPECT_EQ(VisibleWindowTitled("About..."), nullptr);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ways, AboutClose,
                         ::testing::Values(TCloseWay{"CloseButton", ClickClose},
                                           TCloseWay{"TitleBarCloseBox", [](QWidget* about) { about->close(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TOverMain {
  const char* Name;
  int Left, Top, Width, Height;  // the main form
  int AboutLeft, AboutTop;
  friend void PrintTo(const TOverMain& main, std::ostream* out) { *out << main.Name; }
};

class AboutPlace : public AboutExport, public ::testing::WithParamInterface<TOverMain> {};

// The window is 377 x 375; halves of negative differences round toward zero.
TEST_P(AboutPlace, IsCentredOverTheMainForm) {
  const TOverMain& p = GetParam();
  TForm main;
  main.SetBounds(p.Left, p.Top, p.Width, p.Height);
  SetMainFrm(&main);
  // Stays empty if the main form does not own exactly one component or that component is no TForm,
  // and the comparison below then fails.
  std::optional<QPoint> place;  // the form's own Left and Top while it shows
  const std::optional<TShown> shown = RunAbout([&](QWidget* about) {
    if (auto* form = main.ComponentCount() == 1 ? dynamic_cast<TForm*>(main.Components(0)) : nullptr)
      place = QPoint(form->Left(), form->Top());
    ClickClose(about);
  });
  ASSERT_TRUE(shown);
  // The position is checked twice, as Qt reports it on the screen and as the form itself reports
  // it.
  EXPECT_EQ(shown->Client, QRect(p.AboutLeft, p.AboutTop, 377, 375));
  EXPECT_EQ(place, QPoint(p.AboutLeft, p.AboutTop));
}

// Inside: 200 + (640 - 377) / 2 = 331 and 150 + (480 - 375) / 2 = 202. PartlyOffTheScreen: -77 / 2
// gives -38, so -100 becomes -138, where rounding down would give -139. OneLarger: a difference of
// 1 halves to 0, so the window keeps the main form's corner.
INSTANTIATE_TEST_SUITE_P(Mains, AboutPlace,
                         ::testing::Values(TOverMain{"Inside", 200, 150, 640, 480, 331, 202},
                                           TOverMain{"PartlyOffTheScreen", -100, -50, 300, 200, -138, -137},
                                           TOverMain{"OneLarger", 10, 20, 378, 376, 10, 20}),
                         [](const auto& info) { return std::string(info.param.Name); });

// SetMainFrm is not called here, so the place has to come from the screen size.
TEST_F(AboutExport, WithoutAMainFormIsCentredOnTheScreen) {
  const std::optional<TShown> shown = RunAbout();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Client,
            QRect((Screen->Width() - 377) / 2, (Screen->Height() - 375) / 2, 377, 375));
  EXPECT_EQ(shown->Memo1, FlashList);
}

// Without a Qt application a modal run could only wait for posted messages: one posted before the
// call shows whether About ran one, and ends it.
class TLoopProbe : public TForm {
public:
  bool LoopRan = false;
  void WndProc(TMessage& message) override {
    if (message.Msg != WM_USER + 1) return TForm::WndProc(message);
    LoopRan = true;
    // Closing the owned forms lets a modal run end, so a wrong result fails the test instead of
    // hanging it.
    for (int i = 0; i < ComponentCount(); ++i)
      if (auto* form = dynamic_cast<TForm*>(Components(i))) form->Close();
  }
};

TEST_F(AboutExport, WithoutQtShowsNothingAndReturns) {
  // Ends the application that SetUp made; the later reset in TearDown then finds an empty pointer
  // and does nothing.
  App.reset();
  ASSERT_EQ(QApplication::instance(), nullptr);
  TLoopProbe main;
  main.SetBounds(0, 0, 640, 480);
  SetMainFrm(&main);
  PostMessageA(main.Handle(), WM_USER + 1, 0, 0);
  // Called directly, because the timers in RunAbout need a Qt event loop to fire.
  Library->Entry<void (*)()>("About")();
  // The posted message is still undelivered if no loop ran, so the flag keeps its initial false.
  EXPECT_FALSE(main.LoopRan);
  EXPECT_EQ(main.ComponentCount(), 0);
}

}  // namespace
}  // namespace abouttest

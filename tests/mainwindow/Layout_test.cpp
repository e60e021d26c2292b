// The whole main window, shown offscreen with the built HVZ3310 plug-in and the simulated target:
// its components as laid out, the buttons the plug-in enables, and input through the widgets.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "host/AboutFrm.h"
#include "host/Dllmanagerunit.h"
#include "tests/mainwindow/Mainwindowfixture.h"
#include "transport/Iicunit.h"
#include "transport/Iicunitmanager.h"

namespace mainwindowtest {
namespace {

// The expected state of one component. Positions are relative to the parent: Label1 at 31, 20 is
// measured inside GroupBox1, which itself stands at 32, 4.
struct TComponentRow {
  const char* Name;
  // A function rather than a pointer, because the table is built before any form exists.
  std::function<TControl*(TMainForm&)> Get;
  bool InGroupBox;
  const char* Caption;  // null: not checked
  int Left, Top, Width, Height;
  // Counted within the parent, so GroupBox1 in the window and ComboBox1 in the box can both have
  // 0.
  int TabOrder;  // -1: none
  bool Visible;
};

// The members have different control types. The lambda converts each of them to TControl*, so one
// field type serves the whole table, and it reads the member when called, so it finds the
// component of the form it is given.
template <class T>
std::function<TControl*(TMainForm&)> Member(T* TMainForm::*member) {
  return [member](TMainForm& f) -> TControl* { return f.*member; };
}

// The numbers depend on each other. Button3 ends at 31 + 369 = 400, where Button9 starts, and
// Button9 ends at 456 like the wide buttons. Exit ends at 294 + 28 = 322, where the log pane
// starts; 322 + 84 = 406 is the top of the status bar, and 406 + 19 = 425 is the client height.
// Moving one component therefore means adjusting its neighbours.
const TComponentRow Rows[] = {
    // name        component                         in box caption              left top  width height tab vis
    {"GroupBox1",  Member(&TMainForm::GroupBox1),   false, "<< Setting  >>",    32,  4,   425,  148,   0,  true},
    {"Label1",     Member(&TMainForm::Label1),      true,  "MCU Type:",         31,  20,  72,   17,    -1, true},
    {"ComboBox1",  Member(&TMainForm::ComboBox1),   true,  nullptr,             110, 16,  235,  25,    0,  true},
    {"CheckBox1",  Member(&TMainForm::CheckBox1),   true,  "Lock",              350, 19,  55,   17,    2,  true},
    {"Label2",     Member(&TMainForm::Label2),      true,  "Isp board:",        23,  45,  80,   17,    -1, true},
    {"ComboBox2",  Member(&TMainForm::ComboBox2),   true,  nullptr,             110, 42,  291,  25,    3,  true},
    {"Button1",    Member(&TMainForm::Button1),     true,  "About",             161, 73,  45,   25,    1,  false},
    {"Button2",    Member(&TMainForm::Button2),     true,  "Setup",             205, 73,  45,   25,    4,  false},
    {"Button3",    Member(&TMainForm::Button3),     false, "Load File (F3)",    31,  152, 369,  28,    1,  true},
    {"Button9",    Member(&TMainForm::Button9),     false, ">",                 400, 152, 56,   28,    8,  true},
    {"Button4",    Member(&TMainForm::Button4),     false, "Erase",             31,  180, 425,  28,    2,  true},
    {"Button5",    Member(&TMainForm::Button5),     false, "Reset (F7)",        31,  208, 425,  28,    3,  true},
    {"Button6",    Member(&TMainForm::Button6),     false, "Isp (F9)",          31,  237, 425,  28,    4,  true},
    {"Button7",    Member(&TMainForm::Button7),     false, "Fast ISP(CTRL + Click/F2)", 31, 265, 425, 28, 5, true},
    {"Button10",   Member(&TMainForm::Button10),    false, "Exit (Alt + F4)",   31,  294, 425,  28,    9,  true},
    {"Button8",    Member(&TMainForm::Button8),     false, "About...",          239, 333, 212,  25,    6,  false},
    // The log pane right below Exit, the status bar below the log pane, both across the window.
    {"Memo1",      Member(&TMainForm::Memo1),       false, nullptr,             0,   322, 489,  84,    11, true},
    {"StatusBar1", Member(&TMainForm::StatusBar1),  false, nullptr,             0,   406, 489,  19,    -1, true},
};

// Builds the window with the USB driver file present as well as the plug-in, and the layout test
// expects two boards in the list. No image is opened here, so a test that programs must open one
// itself.
class Layout : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    InstallUsbDriver();
    InstallHvz();
    WriteSettings("[APP]\nPARALLEL_IIC_DELAY=1\n");
    Build();
  }
  // Shows the window as start-up does and lets it come up on the (offscreen) screen.
  void ShowAndExpose() {
    // Waiting for exposure matters because Show alone does not guarantee that the window is up and
    // ready for simulated input. A failed assertion leaves just this helper; the test is marked as
    // failed but carries on.
    Form->Show();
    QWidget* window = Form->Widget();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
};

// Compares the form, then each row of the table, then fonts, lists and status panels. Most checks
// are expectations, so one run reports every deviation instead of stopping at the first.
TEST_F(Layout, TheWindowIsLaidOutAsDesigned) {
  TMainForm& form = *Form;
  ShowAndExpose();
  // Its client area where it is designed to come up.
  EXPECT_EQ(form.Left(), 238);
  EXPECT_EQ(form.Top(), 116);
  EXPECT_EQ(form.Caption(), "KOLT Isp Tools");
  EXPECT_EQ(Application->Title(), "KOLT Isp Tools");
  EXPECT_EQ(form.BorderStyle(), bsSingle);
  EXPECT_EQ(form.BorderIcons(), TBorderIcons(biSystemMenu | biMinimize));
  EXPECT_EQ(form.ClientWidth(), 489);
  EXPECT_EQ(form.ClientHeight(), 425);
  EXPECT_EQ(form.Color(), clBtnFace);
  EXPECT_EQ(form.Font()->Name(), "Courier New");
  EXPECT_EQ(form.Font()->Height(), 14);
  EXPECT_TRUE(form.KeyPreview());
  // Not resizable: the window's size is fixed.
  EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize());

  for (const TComponentRow& row : Rows) {
    // Adds the component's name to each failure in this pass, since the checks themselves are the
    // same for every row.
    SCOPED_TRACE(row.Name);
    TControl* control = row.Get(form);
    ASSERT_NE(control, nullptr);
    // Owner and parent differ for the controls in the box: GroupBox1 is their parent, while the
    // form owns them like the others.
    EXPECT_EQ(control->Parent(), row.InGroupBox ? static_cast<TWinControl*>(form.GroupBox1) : &form);
    EXPECT_EQ(control->Owner(), &form);
    if (row.Caption) {
      EXPECT_EQ(control->Caption(), row.Caption);
    }
    EXPECT_EQ(control->Left(), row.Left);
    EXPECT_EQ(control->Top(), row.Top);
    EXPECT_EQ(control->Width(), row.Width);
    EXPECT_EQ(control->Height(), row.Height);
    // Labels and the status bar carry -1 in the table and are skipped here.
    if (row.TabOrder >= 0) {
      EXPECT_EQ(control->TabOrder(), row.TabOrder);
    }
    EXPECT_EQ(control->Visible(), row.Visible);
    // A control without a widget is checked by its own properties alone. With a widget, the
    // position and size on the Qt side must agree with them too.
    if (QWidget* widget = control->Widget()) {
      EXPECT_EQ(widget->isVisible(), row.Visible);
      if (row.Visible) {
        // A label's widget may grow to show its whole text in the installed face.
        EXPECT_EQ(widget->pos(), QPoint(row.Left, row.Top));
        EXPECT_GE(widget->width(), row.Width);
        EXPECT_GE(widget->height(), row.Height);
        // Everything but a label must have exactly the designed size; for labels the two lower
        // bounds above are enough.
        if (!dynamic_cast<TLabel*>(control)) {
          EXPECT_EQ(widget->size(), QSize(row.Width, row.Height));
        }
      }
    }
  }

  for (TControl* button : {static_cast<TControl*>(form.Button3), static_cast<TControl*>(form.Button4),
                           static_cast<TControl*>(form.Button5), static_cast<TControl*>(form.Button6),
                           static_cast<TControl*>(form.Button7), static_cast<TControl*>(form.Button9),
                           static_cast<TControl*>(form.Button10), static_cast<TControl*>(form.Button8)}) {
    SCOPED_TRACE(button->Caption());
    // Button8 is the one button in this list with the smaller, regular face; the others share the
    // larger bold one.
    const bool small = button == form.Button8;
    EXPECT_EQ(button->Font()->Name(), "Comic Sans MS");
    EXPECT_EQ(button->Font()->Height(), small ? 14 : 16);
    EXPECT_EQ(button->Font()->Style(), small ? TFontStyles(0) : TFontStyles(fsBold));
    EXPECT_EQ(button->Font()->Color(), clBlue);
  }
  EXPECT_EQ(form.ComboBox1->Style(), csDropDownList);
  EXPECT_EQ(form.ComboBox2->Style(), csDropDownList);
  EXPECT_EQ(form.ComboBox1->ItemHeight(), 17);
  EXPECT_EQ(form.ComboBox2->ItemHeight(), 17);
  EXPECT_TRUE(form.Memo1->ReadOnly());
  EXPECT_EQ(form.Memo1->ScrollBars(), ssVertical);
  EXPECT_EQ(form.Memo1->Align(), alBottom);
  ASSERT_EQ(form.StatusBar1->Panels()->Count(), 2);
  EXPECT_EQ(form.StatusBar1->Panels()->Items(0)->Width(), 440);
  EXPECT_EQ(form.StatusBar1->Panels()->Items(1)->Width(), 50);

  // The lists as the plug-in and the boards fill them, and the board's settings panel.
  ASSERT_EQ(form.ComboBox1->Items()->Count(), 1);
  EXPECT_EQ(form.ComboBox1->Items()->Get(0), "HVZ3310");
  EXPECT_EQ(form.ComboBox1->ItemIndex(), 0);
  ASSERT_EQ(form.ComboBox2->Items()->Count(), 2);
  EXPECT_EQ(form.ComboBox2->Items()->Get(0), "Parallel Isp Board");
  EXPECT_EQ(form.ComboBox2->Items()->Get(1), "CyUsb Isp Board");
  EXPECT_EQ(form.ComboBox2->ItemIndex(), 0);
  ASSERT_NE(IICDeviceManager->FSetupPanel, nullptr);
  // The board's settings panel must sit inside the group box, not directly in the window.
  EXPECT_EQ(IICDeviceManager->FSetupPanel->Parent(), form.GroupBox1);
  // The part before the bar is the text shown to the user and the part after it holds the patterns
  // that match, so the same list stands there twice. A new extension belongs in both.
  EXPECT_EQ(form.OpenDialog1->Filter(), "(*.qbn;*.hex;*.bin;*.h00;*.b00)|*.qbn;*.hex;*.bin;*.h00;*.b00");
  // HVZ3310 supports every command.
  EXPECT_TRUE(form.Button4->Enabled());
  EXPECT_TRUE(form.Button5->Enabled());
  EXPECT_TRUE(form.Button7->Enabled());
  // No file has been opened and no command has run, so both panels are still empty.
  EXPECT_EQ(Panel(0), "");
  EXPECT_EQ(Panel(1), "");
}

TEST_F(Layout, KeysReachTheWindowBeforeTheFocusedControl) {
  ShowAndExpose();
  Form->OpenIspFile(MakeImage("fw.bin", 0x1000));
  // A combo box handles keys of its own, so it is a real test of whether the form gets the key
  // first.
  Form->ComboBox2->SetFocus();
  // If no widget has the focus, the key goes to the window itself. Shift is held to show that F9
  // still starts the run with a modifier.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Form->Widget(), Qt::Key_F9,
                  Qt::ShiftModifier);
  EXPECT_EQ(LogLines().back(), "Success");
}

TEST_F(Layout, CtrlWithAnyMouseButtonOnTheExtraButtonRunsTheFastFunction) {
  ShowAndExpose();
  Form->OpenIspFile(MakeImage("fw.bin", 0x1000));
  // The plain click comes first, while the log is still empty, so an empty log afterwards proves
  // that it started nothing.
  QTest::mouseClick(Form->Button7->Widget(), Qt::LeftButton);
  EXPECT_EQ(LogLines(), Lines{});
  QTest::mousePress(Form->Button7->Widget(), Qt::RightButton, Qt::ControlModifier);
  QTest::mouseRelease(Form->Button7->Widget(), Qt::RightButton, Qt::ControlModifier);
  EXPECT_EQ(LogLines().back(), "Success");
}

TEST_F(Layout, TheAboutWindowIsShownModallyAndClosedByItsButton) {
  ShowAndExpose();
  TAboutForm* seen = nullptr;
  // Click on Button8 does not return while the modal window is open. The checks are therefore
  // queued beforehand and run from the event loop of that window.
  QTimer::singleShot(0, [&] {
    HWND about = FindWindowA(nullptr, "About...");
    ASSERT_NE(about, nullptr);
    // The About window is a component of the main form, so it is found by type among the
    // components. The same search after the run must find none.
    for (int i = 0; i < Form->ComponentCount(); ++i)
      if (auto* f = dynamic_cast<TAboutForm*>(Form->Components(i))) seen = f;
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->Modal());
    EXPECT_EQ(seen->BorderStyle(), bsSingle);
    EXPECT_EQ(seen->BorderIcons(), TBorderIcons(biSystemMenu));
    EXPECT_EQ(seen->Position(), poOwnerFormCenter);
    EXPECT_EQ(seen->ClientWidth(), 377);
    EXPECT_EQ(seen->ClientHeight(), 151);
    EXPECT_EQ(seen->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(seen->Font()->Height(), 11);
    EXPECT_EQ(seen->Label1->Caption(), "Zel Tavlik Tool ");
    // Label and button are centred in the client width of 377: (377 - 167) / 2 = 105 here and (377
    // - 129) / 2 = 124 for the button. A new width needs a new left edge.
    EXPECT_EQ(seen->Label1->Left(), 105);
    EXPECT_EQ(seen->Label1->Top(), 18);
    EXPECT_EQ(seen->Label1->Width(), 167);
    EXPECT_EQ(seen->Label1->Height(), 22);
    EXPECT_EQ(seen->Label1->Font()->Name(), "MS Reference Sans Serif");
    EXPECT_EQ(seen->Label1->Font()->Height(), 19);
    EXPECT_EQ(seen->Label1->Font()->Style(), TFontStyles(fsBold));
    EXPECT_EQ(seen->Button1->Caption(), "Close");
    EXPECT_EQ(seen->Button1->Left(), 124);
    EXPECT_EQ(seen->Button1->Top(), 112);
    EXPECT_EQ(seen->Button1->Width(), 129);
    EXPECT_EQ(seen->Button1->Height(), 25);
    EXPECT_EQ(seen->Button1->Font()->Height(), 13);
    EXPECT_EQ(seen->Button1->TabOrder(), 0);
    // Closing the window ends the modal run and lets the outer Click return, so this has to be the
    // last step.
    seen->Button1->Click();
  });
  Form->Button8->Click();  // hidden in the window, but its handler is the About command
  // The form it points to is gone by now. The pointer is only compared with null, to prove that
  // the queued checks ran, and must not be dereferenced.
  ASSERT_NE(seen, nullptr);
  for (int i = 0; i < Form->ComponentCount(); ++i)
    EXPECT_EQ(dynamic_cast<TAboutForm*>(Form->Components(i)), nullptr) << "destroyed after its run";
  EXPECT_EQ(FindWindowA(nullptr, "About..."), nullptr);
}

TEST_F(Layout, ExitClosesTheShownWindow) {
  ShowAndExpose();
  EXPECT_TRUE(CloseWindow());
  // The widget may or may not exist after closing, so both no widget and a hidden one are
  // accepted.
  EXPECT_FALSE(Form->Widget() && Form->Widget()->isVisible());
  // Closing the window also gives up the current board, without waiting for the form to be freed.
  EXPECT_EQ(CurrentIIC, nullptr);
}

}  // namespace
}  // namespace mainwindowtest

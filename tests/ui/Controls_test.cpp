// The controls' event semantics, driven from code and by Qt's input events.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Widgetlink.h"
#include "tests/ui/Eventcounter.h"
#include "tests/ui/Uitest.h"

namespace {

class Controls : public uitest::UiTest {
public:
  Controls() {
    Form.SetBounds(100, 50, 400, 300);
    Form.Show();
  }
  template <class T>
  T* Make(TWinControl* parent, int left, int top, int width, int height) {
    // The form owns every control made here, whatever its parent is. That is why the tests can
    // read from Form.ComponentCount() which controls are left after a free.
    T* control = new T(&Form);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
  }
  TForm Form;
};

TEST_F(Controls, CheckBoxRunsOnClickWhenItsStateChanges) {
  struct Case {
    const char* name;
    bool start;
    std::function<void(TCheckBox&)> act;
    bool checked;
    int clicks;
  };
  // The point is at the left end of the box, where its square is drawn. Without a point,
  // mouseClick would take the centre of the widget.
  const auto userClick = [](TCheckBox& box) { QTest::mouseClick(box.Widget(), Qt::LeftButton, {}, QPoint(6, 8)); };
  const std::vector<Case> cases = {
      {"code checks", false, [](TCheckBox& b) { b.SetChecked(true); }, true, 1},
      {"code clears", true, [](TCheckBox& b) { b.SetChecked(false); }, false, 1},
      {"code sets the same state", false, [](TCheckBox& b) { b.SetChecked(false); }, false, 0},
      {"code sets the same checked state", true, [](TCheckBox& b) { b.SetChecked(true); }, true, 0},
      {"user checks", false, userClick, true, 1},
      {"user clears", true, userClick, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = Make<TCheckBox>(&Form, 10, 10, 55, 17);
    box->SetCaption("Lock");
    // The start state is set before OnClick is hooked, so this change does not add to the count.
    box->SetChecked(c.start);
    int clicks = 0;
    // Starts as the opposite of the expected state, so the check below passes only if the handler
    // ran and read the new state.
    bool checkedInHandler = !c.checked;
    box->OnClick = [&](TObject* sender) {
      EXPECT_EQ(sender, box);
      ++clicks;
      checkedInHandler = box->Checked();
    };
    c.act(*box);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(box->Checked(), c.checked);
    // The control and its Qt widget each report a state, and the two must agree whether code or
    // the user made the change.
    EXPECT_EQ(static_cast<QCheckBox*>(box->Widget())->isChecked(), c.checked);
    if (c.clicks) {
      EXPECT_EQ(checkedInHandler, c.checked) << "the handler sees the new state";
    }
    box->Free();
  }
}

TEST_F(Controls, TrackBarKeepsItsRangeAndRunsOnChangeOnRealChanges) {
  struct Case {
    const char* name;
    int start;
    std::function<void(TTrackBar&)> act;
    int position;
    int changes;
  };
  const std::vector<Case> cases = {
      {"a new position", 1, [](TTrackBar& t) { t.SetPosition(3); }, 3, 1},
      {"the same position", 3, [](TTrackBar& t) { t.SetPosition(3); }, 3, 0},
      {"above Max", 1, [](TTrackBar& t) { t.SetPosition(80); }, 50, 1},
      {"above Max at Max", 50, [](TTrackBar& t) { t.SetPosition(80); }, 50, 0},
      {"below Min at Min", 1, [](TTrackBar& t) { t.SetPosition(0); }, 1, 0},
      {"Max lowered below it", 20, [](TTrackBar& t) { t.SetMax(10); }, 10, 1},
      {"Min raised above it", 20, [](TTrackBar& t) { t.SetMin(30); }, 30, 1},
      {"Max lowered above it", 20, [](TTrackBar& t) { t.SetMax(40); }, 20, 0},
      {"the user's move", 5, [](TTrackBar& t) { QTest::keyClick(t.Widget(), Qt::Key_Right); }, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* bar = Make<TTrackBar>(&Form, 47, 21, 290, 27);
    // Range and start position are set before OnChange is hooked, so that only the act is counted.
    // Every case begins with the range 1 to 50.
    bar->SetMin(1);
    bar->SetMax(50);
    bar->SetPosition(c.start);
    int changes = 0;
    bar->OnChange = [&](TObject*) {
      ++changes;
      // The handler must already see the final, limited value: a request for 80 shows up as 50.
      // Where the bar stands at 50 already, the same request changes nothing and the handler does
      // not run.
      EXPECT_EQ(bar->Position(), c.position);
    };
    c.act(*bar);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(bar->Position(), c.position);
    EXPECT_EQ(static_cast<QSlider*>(bar->Widget())->value(), c.position);
    bar->Free();
  }
}

TEST_F(Controls, ComboBoxRunsOnChangeOnlyForTheUsersPick) {
  struct Case {
    const char* name;
    std::function<void(TComboBox&)> act;
    int index;
    int changes;
    // Null where there is no item to compare, or where the index alone tells enough.
    const char* selected = nullptr;  // the item selected afterwards, where an edit kept it
  };
  const std::vector<Case> cases = {
      {"code selects", [](TComboBox& c) { c.SetItemIndex(2); }, 2, 0},
      {"code selects nothing", [](TComboBox& c) { c.SetItemIndex(-1); }, -1, 0},
      {"code selects past the end", [](TComboBox& c) { c.SetItemIndex(3); }, -1, 0},
      {"the items are cleared", [](TComboBox& c) { c.Items()->Clear(); }, -1, 0},
      {"an item is added", [](TComboBox& c) { c.Items()->Add("Fourth"); }, 1, 0, "CyUsb Isp Board"},
      {"an item before the selection goes", [](TComboBox& c) { c.Items()->Delete(0); }, 0, 0, "CyUsb Isp Board"},
      {"an item after the selection goes", [](TComboBox& c) { c.Items()->Delete(2); }, 1, 0, "CyUsb Isp Board"},
      {"the selected item goes", [](TComboBox& c) { c.Items()->Delete(1); }, -1, 0},
      {"an item is inserted before the selection", [](TComboBox& c) { c.Items()->Insert(0, "New"); }, 2, 0, "CyUsb Isp Board"},
      {"an item is inserted at the selection", [](TComboBox& c) { c.Items()->Insert(1, "New"); }, 2, 0, "CyUsb Isp Board"},
      {"the selected item is renamed", [](TComboBox& c) { c.Items()->Put(1, "Renamed"); }, 1, 0, "Renamed"},
      {"the user picks the next", [](TComboBox& c) { QTest::keyClick(c.Widget(), Qt::Key_Down); }, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* combo = Make<TComboBox>(&Form, 110, 16, 235, 25);
    combo->SetStyle(csDropDownList);
    combo->SetItemHeight(17);
    for (const char* item : {"Parallel Isp Board", "CyUsb Isp Board", "Third"}) combo->Items()->Add(item);
    // Each case starts on the middle one of three items, so that edits before, at and after the
    // selection can be told apart. Inserting at 0 or at 1 pushes the selected item to 2, while
    // deleting item 0 pulls it to 0.
    combo->SetItemIndex(1);
    int changes = 0;
    // Hooked after the filling and the first selection. From here on only the user's Down key may
    // raise the count; edits and selections made by code may not.
    combo->OnChange = [&](TObject*) { ++changes; };
    c.act(*combo);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(combo->ItemIndex(), c.index);
    auto* widget = static_cast<QComboBox*>(combo->Widget());
    EXPECT_EQ(widget->currentIndex(), c.index);
    EXPECT_EQ(widget->count(), combo->Items()->Count());
    if (c.selected) {
      // The index alone could be right by chance after an insert or a delete, so the text is
      // compared as well, in the list and in the widget.
      EXPECT_EQ(combo->Items()->Get(c.index), c.selected) << "the selection stays on its item";
      EXPECT_EQ(widget->currentText().toStdString(), c.selected);
    }
    combo->Free();
  }
}

// Filling the list from code selects nothing, in either style.
TEST_F(Controls, ComboBoxFilledFromCodeSelectsNothing) {
  for (TComboBoxStyle style : {csDropDown, csDropDownList}) {
    SCOPED_TRACE(style == csDropDown ? "drop-down" : "drop-down list");
    auto* combo = Make<TComboBox>(&Form, 110, 16, 235, 25);
    combo->SetStyle(style);
    for (const char* item : {"HVZ3310", "HVZ3320"}) combo->Items()->Add(item);
    auto* widget = static_cast<QComboBox*>(combo->Widget());
    // A plain QComboBox makes the first item current when it is added to an empty list. The
    // control has to undo that, or a fresh list would look as if somebody had chosen from it.
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(widget->currentIndex(), -1);
    EXPECT_EQ(widget->currentText().toStdString(), "");
    combo->Free();
  }
}

// What the user types into a drop-down is its text, never a new item of the list.
TEST_F(Controls, TypingIntoADropDownAddsNoItem) {
  auto* combo = Make<TComboBox>(&Form, 110, 16, 235, 25);
  combo->SetStyle(csDropDown);
  for (const char* item : {"HVZ3310", "HVZ3320"}) combo->Items()->Add(item);
  combo->SetItemIndex(0);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  auto* widget = static_cast<QComboBox*>(combo->Widget());
  // Selecting everything first makes the typed text replace "HVZ3310" instead of being added to
  // it.
  widget->lineEdit()->selectAll();
  QTest::keyClicks(widget->lineEdit(), "typed");
  // In an editable QComboBox, Return by default adds the typed text to the list as a new item. The
  // two counts below stay at 2 only if the control has switched that off.
  QTest::keyClick(widget->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(widget->count(), 2);
  EXPECT_EQ(combo->Items()->Count(), 2);
  // Which index remains after typing is left open; what matters is that control and widget give
  // the same one.
  EXPECT_EQ(combo->ItemIndex(), widget->currentIndex());
  EXPECT_EQ(changes, 0);
  combo->Free();
}

// Each line written from code shows as that line, empty ones included.
TEST_F(Controls, MemoShowsTheLinesWrittenThroughLines) {
  const std::vector<std::vector<std::string>> cases = {
      {""}, {"", "Begin ..."}, {"", "", "x"}, {"Begin ...", "", "Success"}, {"a", "b"},
  };
  for (const auto& lines : cases) {
    auto* memo = Make<TMemo>(&Form, 0, 0, 300, 200);
    for (const std::string& line : lines) memo->Lines()->Add(line);
    // toPlainText puts line breaks only between lines, while Lines ends each line with one, so the
    // last is added here. The lines "", "" and "x" show as "\n\nx" and compare as "\n\nx\n".
    std::string shown = static_cast<QPlainTextEdit*>(memo->Widget())->toPlainText().toStdString() + "\n";
    EXPECT_EQ(shown, memo->Lines()->Text());
    // The count separates a memo with one empty line from a memo with none, since the widget's
    // text is empty for both.
    EXPECT_EQ(memo->Lines()->Count(), static_cast<int>(lines.size()));
    memo->Free();
  }
}

TEST_F(Controls, NothingInsideADisabledGroupBoxTakesAClick) {
  struct Case {
    const char* name;
    bool groupEnabled, controlEnabled;
    int events;
  };
  for (const Case& c : {Case{"all enabled", true, true, 1}, Case{"group disabled", false, true, 0},
                        Case{"control disabled", true, false, 0}}) {
    SCOPED_TRACE(c.name);
    auto* group = Make<TGroupBox>(&Form, 32, 4, 300, 148);
    group->SetCaption("<< Setting  >>");
    auto* button = Make<TButton>(group, 10, 20, 80, 25);
    auto* box = Make<TCheckBox>(group, 10, 60, 80, 17);
    box->SetCaption("Lock");
    int clicks = 0, downs = 0, boxClicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    button->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    box->OnClick = [&](TObject*) { ++boxClicks; };
    // In the second case only the group is disabled and the controls' own flags stay true, so
    // whatever blocks the click must come from the parent.
    group->SetEnabled(c.groupEnabled);
    button->SetEnabled(c.controlEnabled);
    box->SetEnabled(c.controlEnabled);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    QTest::mouseClick(box->Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(clicks, c.events);
    EXPECT_EQ(downs, c.events);
    EXPECT_EQ(boxClicks, c.events);
    // A blocked click must leave the box unchecked as well as keep the handler from running, and
    // the button must refuse the focus for the same reason.
    EXPECT_EQ(box->Checked(), c.events == 1);
    EXPECT_EQ(button->CanFocus(), c.events == 1);
    group->Free();
  }
}

// The widget under the click is still delivering its event when the control goes.
TEST_F(Controls, AClickHandlerMayFreeItsOwnControlOrItsParent) {
  for (bool parentGoes : {false, true}) {
    SCOPED_TRACE(parentGoes ? "the parent" : "the button");
    auto* panel = Make<TPanel>(&Form, 0, 0, 200, 100);
    auto* button = Make<TButton>(panel, 10, 10, 80, 25);
    // The QPointer turns null when the widget is really deleted, so the test can see the deletion
    // without touching a dead object.
    QPointer<QWidget> widget = button->Widget();
    // With 64 characters the string is too long for the usual small-string buffer, so its text
    // lives on the heap. If the free destroyed the running handler, its captured copy would go
    // too, and a memory checker would notice the read that follows.
    const std::string held(64, 'h');  // what the handler holds, used after the free
    std::string used;
    button->OnClick = [&, held](TObject*) {
      (parentGoes ? static_cast<TComponent*>(panel) : button)->Free();
      used = held;
    };
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_EQ(used, held);
    // Freeing the panel takes its button along and leaves 0 components. Freeing only the button
    // leaves the panel, which the last line of the loop then frees.
    EXPECT_EQ(Form.ComponentCount(), parentGoes ? 0 : 1);
    // The widget may be deleted only once its event has been delivered, so its deletion waits in
    // Qt's queue. This call runs just those pending deletions, after which the pointer must be
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    if (!parentGoes) panel->Free();
  }
}

// Every user's event may free its own control from the handler, which still uses what it holds.
TEST_F(Controls, AnyUsersEventsHandlerMayFreeItsControl) {
  struct Case {
    const char* name;
    // Makes the control, hooks free as its handler and returns the widget to act on.
    std::function<QWidget*(Controls&, const std::function<void(TComponent*)>& free)> make;
    std::function<void(QWidget*)> act;
  };
  const std::vector<Case> cases = {
      {"a check box's click",
       [](Controls& t, const auto& free) {
         auto* box = t.Make<TCheckBox>(&t.Form, 10, 10, 80, 17);
         // Both captures are copies, because the local variable and the parameter are gone by the
         // time the event arrives.
         box->OnClick = [free, box](TObject*) { free(box); };
         return box->Widget();
       },
       [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, 8)); }},
      {"a combo box's pick",
       [](Controls& t, const auto& free) {
         auto* combo = t.Make<TComboBox>(&t.Form, 10, 10, 200, 25);
         combo->SetStyle(csDropDownList);
         for (const char* item : {"Parallel Isp Board", "CyUsb Isp Board"}) combo->Items()->Add(item);
         // Starting on the first item leaves the Down key a second one to move to; without a
         // change of the selection OnChange would not run.
         combo->SetItemIndex(0);
         combo->OnChange = [free, combo](TObject*) { free(combo); };
         return combo->Widget();
       },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }},
      {"a track bar's move",
       [](Controls& t, const auto& free) {
         auto* bar = t.Make<TTrackBar>(&t.Form, 47, 21, 290, 27);
         bar->OnChange = [free, bar](TObject*) { free(bar); };
         return bar->Widget();
       },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Right); }},
      {"a mouse press",
       [](Controls& t, const auto& free) {
         auto* panel = t.Make<TPanel>(&t.Form, 0, 0, 200, 100);
         panel->OnMouseDown = [free, panel](TObject*, TMouseButton, TShiftState, int, int) { free(panel); };
         return panel->Widget();
       },
       [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string held(64, 'h');
    std::string used;
    // The handler stores its own copy of this function, and with it a copy of held. Reading held
    // after Free therefore shows that the handler outlives the control it belongs to; used is a
    // local of the loop and is there in any case.
    QPointer<QWidget> widget = c.make(*this, [&used, held](TComponent* control) {
      control->Free();
      used = held;
    });
    c.act(widget);
    EXPECT_EQ(used, held);
    // Each case removes the only control on the form, so the next one starts with an empty form.
    EXPECT_EQ(Form.ComponentCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
  }
}

TEST_F(Controls, MouseDownReportsAnyButtonWithTheShiftStateAndPoint) {
  struct Case {
    Qt::MouseButton qt;
    Qt::KeyboardModifiers modifiers;
    TMouseButton button;
    // The state includes the pressed button itself: a right click with Ctrl held gives ssRight |
    // ssCtrl.
    TShiftState shift;
    int clicks;
  };
  for (const Case& c : {Case{Qt::LeftButton, {}, mbLeft, ssLeft, 1},
                        Case{Qt::RightButton, Qt::ControlModifier, mbRight, ssRight | ssCtrl, 0},
                        Case{Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier, mbMiddle, ssMiddle | ssShift | ssAlt, 0}}) {
    SCOPED_TRACE(c.button);
    auto* button = Make<TButton>(&Form, 31, 265, 300, 28);
    std::vector<std::string> seen;
    button->OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState shift, int x, int y) {
      EXPECT_EQ(sender, button);
      EXPECT_EQ(b, c.button);
      EXPECT_EQ(shift, c.shift);
      EXPECT_EQ(x, 7);
      EXPECT_EQ(y, 9);
      seen.push_back("down");
    };
    button->OnClick = [&](TObject*) { seen.push_back("click"); };
    QTest::mouseClick(button->Widget(), c.qt, c.modifiers, QPoint(7, 9));
    // The press is reported first and the click follows. The right and middle buttons give the
    // press alone.
    std::vector<std::string> expected{"down"};
    if (c.clicks) expected.push_back("click");
    EXPECT_EQ(seen, expected);
    button->Free();
  }
}

// The form sees the key before the focused control; the memo shows whether the control had it.
TEST_F(Controls, KeyPreviewGivesTheFormEveryKeyFirst) {
  struct Case {
    Qt::Key qt;
    Qt::KeyboardModifiers modifiers;
    WORD key;
    TShiftState shift;
  };
  const std::vector<Case> cases = {
      {Qt::Key_F1, {}, VK_F1, 0},           {Qt::Key_F2, {}, VK_F2, 0},
      {Qt::Key_F3, {}, VK_F3, 0},           {Qt::Key_F7, {}, VK_F7, 0},
      {Qt::Key_F9, Qt::ShiftModifier, VK_F9, ssShift},
      {Qt::Key_F9, Qt::ControlModifier, VK_F9, ssCtrl},
      {Qt::Key_F12, Qt::AltModifier, VK_F12, ssAlt},
      {Qt::Key_A, {}, 'A', 0},              {Qt::Key_Z, Qt::ShiftModifier, 'Z', ssShift},
      {Qt::Key_0, {}, '0', 0},              {Qt::Key_9, {}, '9', 0},
      {Qt::Key_Return, {}, VK_RETURN, 0},   {Qt::Key_Enter, {}, VK_RETURN, 0},
      {Qt::Key_Escape, {}, VK_ESCAPE, 0},   {Qt::Key_Tab, {}, 0x09, 0},
  };
  auto* group = Make<TGroupBox>(&Form, 0, 0, 300, 200);
  // The memo sits inside a group box, so the form is not its direct parent, and preview has to
  // reach the form through that level as well.
  auto* memo = Make<TMemo>(group, 10, 20, 200, 100);
  Form.SetKeyPreview(true);
  std::vector<std::pair<WORD, TShiftState>> seen;
  Form.OnKeyDown = [&](TObject* sender, WORD& key, TShiftState shift) {
    EXPECT_EQ(sender, &Form);
    seen.emplace_back(key, shift);
  };
  for (const Case& c : cases) {
    // The list is emptied for every case because the form sees each modifier as a key of its own:
    // Shift+F9 gives VK_SHIFT and then VK_F9, two entries, while a plain F1 gives one.
    seen.clear();
    QTest::keyClick(memo->Widget(), c.qt, c.modifiers);  // the modifier keys go first, as pressed
    ASSERT_EQ(seen.size(), 1u + (c.shift ? 1 : 0)) << c.key;
    if (c.shift) {
      // VK_MENU is the virtual key of Alt, the one modifier left after Shift and Ctrl.
      EXPECT_EQ(seen.front().first, c.shift == ssShift ? VK_SHIFT : c.shift == ssCtrl ? VK_CONTROL : VK_MENU);
    }
    EXPECT_EQ(seen.back().first, c.key);
    EXPECT_EQ(seen.back().second, c.shift) << c.key;
  }

  struct Typing {
    const char* name;
    bool preview;
    bool consume;
    const char* textBefore;  // the memo's text when the form sees the key
    const char* textAfter;
  };
  for (const Typing& t : {Typing{"passed on", true, false, "", "x"}, Typing{"consumed", true, true, "", ""},
                          Typing{"no preview", false, false, nullptr, "x"}}) {
    SCOPED_TRACE(t.name);
    memo->Clear();
    Form.SetKeyPreview(t.preview);
    std::vector<std::string> before;
    Form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
      // The memo's text is read while the form handles the key. It is still empty, which proves
      // that the memo has not had the key yet.
      before.push_back(memo->Lines()->Text());
      // The key is passed by reference, and setting it to 0 uses it up: the memo then gets no "x".
      if (t.consume) key = 0;
    };
    QTest::keyClick(memo->Widget(), Qt::Key_X);
    // One empty string means that the handler ran once and saw an empty memo. An empty list means
    // that it did not run, as is expected without preview.
    EXPECT_EQ(before, t.textBefore ? std::vector<std::string>{t.textBefore} : std::vector<std::string>{});
    EXPECT_EQ(static_cast<QPlainTextEdit*>(memo->Widget())->toPlainText().toStdString(), t.textAfter);
    EXPECT_EQ(memo->Lines()->Text(), *t.textAfter ? std::string(t.textAfter) + "\n" : "") << "Lines follow typing";
  }
}

TEST_F(Controls, AlignedControlsFillTheParentAndFollowItsSize) {
  auto* memo = new TMemo(&Form);
  memo->SetBounds(0, 322, 400, 84);
  // The alignment is set before the parent here, with a Top of 322 that lies below the 300 high
  // form. The layout has to work from the alignment and the height of 84, not from the stale Top.
  memo->SetAlign(alBottom);
  memo->SetParent(&Form);
  auto* bar = new TStatusBar(&Form);  // bottom-aligned from the start, placed later, Top 0
  bar->SetParent(&Form);
  auto* top = Make<TPanel>(&Form, 0, 0, 10, 20);
  top->SetAlign(alTop);
  auto* client = Make<TPanel>(&Form, 0, 0, 10, 10);
  client->SetAlign(alClient);
  auto* fixed = Make<TButton>(client, 10, 20, 80, 25);

  struct Expect {
    TControl* control;
    int left, top, width, height;
  };
  // Compares the control's own numbers with the widget's geometry, so a layout that updates only
  // one of the two is caught.
  const auto check = [](const std::vector<Expect>& expected) {
    for (const Expect& e : expected) {
      EXPECT_EQ(e.control->Left(), e.left);
      EXPECT_EQ(e.control->Top(), e.top);
      EXPECT_EQ(e.control->Width(), e.width);
      EXPECT_EQ(e.control->Height(), e.height);
      EXPECT_EQ(e.control->Widget()->geometry(), QRect(e.left, e.top, e.width, e.height));
    }
  };
  // Bottom up: the status bar takes 19 and starts at 300 - 19 = 281, the memo takes 84 and starts
  // at 281 - 84 = 197. The top panel takes 20, which leaves 197 - 20 = 177 for the client panel.
  // The unaligned button keeps its place inside the client panel.
  check({{bar, 0, 281, 400, 19}, {memo, 0, 197, 400, 84}, {top, 0, 0, 400, 20}, {client, 0, 20, 400, 177},
         {fixed, 10, 20, 80, 25}});
  // The form grows by 100 each way. The bottom controls move down by 100 and keep their heights,
  // and only the client panel gets higher, from 177 to 277.
  Form.SetBounds(100, 50, 500, 400);
  check({{bar, 0, 381, 500, 19}, {memo, 0, 297, 500, 84}, {top, 0, 0, 500, 20}, {client, 0, 20, 500, 277},
         {fixed, 10, 20, 80, 25}});
  EXPECT_EQ(fixed->Widget()->parentWidget(), client->Widget());
  // The hidden memo gives its 84 back, so the client panel grows from 277 to 361 and reaches the
  // status bar at 381.
  memo->SetVisible(false);  // the others close up
  check({{bar, 0, 381, 500, 19}, {client, 0, 20, 500, 361}});
}

TEST_F(Controls, PositionsAreInTheParentsClientAreaAndMapToTheScreen) {
  auto* group = Make<TGroupBox>(&Form, 32, 4, 425, 148);
  auto* button = Make<TButton>(group, 161, 73, 45, 25);
  EXPECT_EQ(button->Widget()->parentWidget(), group->Widget());
  // The widget has exactly the given bounds, so the group box adds no offset for its caption or
  // frame.
  EXPECT_EQ(button->Widget()->geometry(), QRect(161, 73, 45, 25));
  // Adds up the nested positions: 32 + 161 + 5 = 198 across and 4 + 73 + 25 = 102 down in the
  // form, then maps that to the screen. ClientToScreen must give the same point starting from the
  // button's own (5, 25).
  const QPoint global = Form.Widget()->mapToGlobal(QPoint(32 + 161 + 5, 4 + 73 + 25));
  EXPECT_EQ(button->ClientToScreen({5, 25}), (TPoint{global.x(), global.y()}));
}

TEST_F(Controls, TabOrderRunsByTabOrderAmongSiblings) {
  auto* a = Make<TButton>(&Form, 0, 0, 10, 10);
  auto* b = Make<TButton>(&Form, 0, 20, 10, 10);
  auto* c = Make<TButton>(&Form, 0, 40, 10, 10);
  auto* label = Make<TLabel>(&Form, 0, 60, 10, 10);
  label->SetTabOrder(0);  // takes no focus: Tab passes it by
  // The order asked for, c, a, b, differs from the order of creation, so a chain that just follows
  // creation would fail.
  c->SetTabOrder(0);
  a->SetTabOrder(1);
  b->SetTabOrder(2);
  const auto next = [](TControl* from) {  // where Tab goes: the focus chain is a ring
    // The chain also runs through widgets that take no focus, such as the label, so these are
    // stepped over. The loop ends because the buttons in the ring do take it.
    QWidget* w = from->Widget()->nextInFocusChain();
    while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    return w;
  };
  EXPECT_EQ(next(c), a->Widget());
  EXPECT_EQ(next(a), b->Widget());
  EXPECT_EQ(next(b), c->Widget());
}

TEST_F(Controls, FontsResolveToInstalledFacesOfTheGivenSizeStyleAndColour) {
  auto* label = Make<TLabel>(&Form, 72, 3, 234, 17);
  label->Font()->Assign("Courier New", 15, fsBold, clBlue);
  label->SetCaption("Parallel isp board Setting :3");
  // QFontInfo describes the face that was really found, while the QFont would only repeat what was
  // asked for.
  const QFontInfo info(label->Widget()->font());
  EXPECT_TRUE(info.fixedPitch()) << "Courier New resolved to " << info.family().toStdString();
  EXPECT_EQ(info.pixelSize(), 15);
  EXPECT_TRUE(info.bold());
  EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text().toStdString(), "Parallel isp board Setting :3");

  // A child without a font of its own follows its parent's.
  auto* panel = Make<TPanel>(&Form, 0, 0, 100, 100);
  // The panel's font is set before the button exists, so the button must take size and colour over
  // when it gets its parent. Its colour is read from ButtonText, where the label above uses
  // WindowText.
  panel->Font()->Assign("Comic Sans MS", 16, 0, clRed);
  auto* inner = Make<TButton>(panel, 0, 0, 50, 20);
  EXPECT_EQ(QFontInfo(inner->Widget()->font()).pixelSize(), 16);
  EXPECT_EQ(inner->Widget()->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
}

// The command buttons' "Comic Sans MS": where it is not installed, the clean face drawn to stand in
// for it, whatever else the desktop's font set-up would take for that name (a cursive face, with the
// URW fonts a calligraphic script). The case runs in the system's fontconfig set-up without the
// alias that the stand-in's package adds.
TEST(CommandButtonFont, ComicSansMsResolvesToItselfOrComicNeue) {
  testsupport::TTempFolder folder;
  std::string config = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                       "<dir>/usr/share/fonts</dir>\n<cachedir>" + folder / "cache" + "</cachedir>\n";
  // Includes every system rule file except the alias under test. The iterator throws where the
  // folder does not exist, which fails the case.
  for (const auto& entry : std::filesystem::directory_iterator("/etc/fonts/conf.d"))
    if (entry.path().filename() != "30-comic-sans.conf")
      config += "<include ignore_missing=\"yes\">" + entry.path().string() + "</include>\n";
  testsupport::WriteTextFile(folder / "fonts.conf", config + "</fontconfig>\n");
  // Set before the application is created, because fontconfig reads the variable when it loads its
  // set-up. This is also why the case is a plain TEST that makes its own application.
  setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
  uitest::TQtApplication app;
  TForm form;
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->Font()->Assign("Comic Sans MS", 16, fsBold, clBlue);
  const QFontInfo info(button->Widget()->font());
  const std::string family = info.family().toStdString();
  EXPECT_TRUE(family == "Comic Neue" || family == "Comic Sans MS") << "resolved to " << family;
  EXPECT_TRUE(info.bold());
  // The temporary folder goes at the end of the case, so the variable must not go on naming a file
  // in it.
  unsetenv("FONTCONFIG_FILE");
}

TEST_F(Controls, StatusBarShowsItsPanelsTextsSideBySide) {
  auto* bar = new TStatusBar(&Form);
  bar->SetParent(&Form);
  // The widths add up to 490 on a form 400 wide. The first label is still expected to be 440 wide,
  // so panels are not squeezed to fit.
  bar->Panels()->Add()->SetWidth(440);
  bar->Panels()->Add()->SetWidth(50);
  bar->Panels()->Items(0)->SetText("Please open a file.");
  bar->Panels()->Items(1)->SetText("37% 12s");
  EXPECT_EQ(bar->Panels()->Items(2), nullptr);
  // Lets the pending layout run, since the labels' widths are read below.
  QApplication::processEvents();
  const auto labels = bar->Widget()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->text().toStdString(), "Please open a file.");
  EXPECT_EQ(labels[0]->width(), 440);
  EXPECT_EQ(labels[1]->text().toStdString(), "37% 12s");
  EXPECT_EQ(bar->Widget()->geometry(), QRect(0, 281, 400, 19));
}

// Progress sets panel 1 after every page, mostly to the text it already shows, and a hundred new
// texts in a few seconds: each panel shows a new text after a quiet spell at once, those that
// follow within the spell together at its end.
TEST_F(Controls, AStatusPanelSetToItsOwnTextRepaintsNothingAndANewTextShowsAtOnce) {
  auto* bar = new TStatusBar(&Form);
  bar->SetParent(&Form);
  bar->Panels()->Add()->SetWidth(200);
  bar->Panels()->Add()->SetWidth(50);
  bar->Panels()->Items(0)->SetText("fw.b00");
  bar->Panels()->Items(1)->SetText("0% 0s");
  // A window that is not exposed is not painted, and the zero paint counts below would then prove
  // nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.Widget()));
  const auto labels = bar->Widget()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  uitest::TEventCounter events;
  const std::vector<QObject*> watched = {Form.Widget(), bar->Widget(), labels[0], labels[1]};
  for (QObject* object : watched) events.Watch(object);
  events.Settle();

  for (int i = 0; i < 20; ++i) {
    bar->Panels()->Items(1)->SetText("0% 0s");
    bar->Panels()->Items(0)->SetText("fw.b00");
    QApplication::processEvents();
  }
  QTest::qWait(50);  // an update requested would be painted by now
  for (QObject* object : watched) {
    SCOPED_TRACE(object->metaObject()->className());
    EXPECT_EQ(events.Count(object, QEvent::UpdateRequest), 0);
    EXPECT_EQ(events.Count(object, QEvent::LayoutRequest), 0);
    EXPECT_EQ(events.Count(object, QEvent::Paint), 0);
  }

  // After a full interval without a new text, the next one counts as the first and must show at
  // once. Without this wait the outcome would depend on when the panels were last set.
  QTest::qWait(uilayer::TPacedShow::IntervalMs);  // a quiet spell
  bar->Panels()->Items(1)->SetText("1% 0s");
  EXPECT_EQ(labels[1]->text().toStdString(), "1% 0s") << "the label has the new text before any event runs";
  // These eight texts follow with no event loop in between. Text() gives the newest at once, while
  // the label stays at "1% 0s" until the spell ends.
  for (int percent = 2; percent <= 9; ++percent) bar->Panels()->Items(1)->SetText(std::to_string(percent) + "% 0s");
  EXPECT_EQ(bar->Panels()->Items(1)->Text(), "9% 0s");
  EXPECT_EQ(labels[1]->text().toStdString(), "1% 0s") << "within the spell";
  bar->Panels()->Items(0)->SetText("fw.b01");
  EXPECT_EQ(labels[0]->text().toStdString(), "fw.b01") << "each panel keeps its own pace";
  // qWaitFor runs events while it waits, so the delayed text can arrive. The label must jump from
  // 1% to 9%, and a paint must follow.
  EXPECT_TRUE(QTest::qWaitFor([&] { return labels[1]->text() == "9% 0s"; })) << "the latest text at the spell's end";
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.Count(labels[1], QEvent::Paint) > 0; }));
  EXPECT_EQ(labels[0]->text().toStdString(), "fw.b01");
  EXPECT_EQ(bar->Panels()->Items(0)->Text(), "fw.b01");
}

TEST_F(Controls, OpenDialogShowsTheFilterInitialFolderAndTakesATypedName) {
  const testsupport::TTempFolder start;
  TOpenDialog dialog(&Form);
  dialog.SetFilter("(*.qbn;*.hex)|*.qbn;*.hex|All files|*.*");
  dialog.SetInitialDir(start.Path());
  QStringList filters;
  QString folder;
  // Execute returns only when the dialog closes, so the work on the dialog is queued beforehand
  // and runs inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    filters = shown->nameFilters();
    folder = shown->directory().absolutePath();
    shown->selectFile("new.qbn");  // a name that does not exist yet
    static_cast<QDialog*>(shown)->accept();  // the dialog's own accept, as its Open button
  });
  ASSERT_TRUE(dialog.Execute());
  // The filter is a list of pairs, description and then patterns, separated by "|". Each pair
  // becomes one Qt filter with the patterns in brackets and spaces for semicolons: "All files|*.*"
  // turns into "All files (*.*)".
  EXPECT_EQ(filters, QStringList({"(*.qbn;*.hex) (*.qbn *.hex)", "All files (*.*)"}));
  // absolutePath ends without a slash and the temporary folder's path with one.
  EXPECT_EQ(folder.toStdString() + "/", start.Path());
  EXPECT_EQ(dialog.FileName(), start.Path() + "new.qbn");

  // With a handler set, Execute takes its answer and file name from the handler. No timer is
  // queued this time, so a real dialog would stay open and block the test.
  SetOpenDialogHandler([](TOpenDialog& d) {
    d.SetFileName("/chosen.hex");
    return true;
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/chosen.hex");
  // The handler is not tied to this dialog, so it is taken out again before other tests open one.
  SetOpenDialogHandler(nullptr);
}

TEST_F(Controls, PopupMenuRunsThePickedItemsClickAfterItCloses) {
  TPopupMenu menu(&Form);
  std::vector<std::intptr_t> clicked;
  for (int i = 0; i < 3; ++i) {
    auto* item = new TMenuItem(&menu);
    item->SetCaption(std::to_string(i) + " . file" + std::to_string(i));
    item->SetTag(10 + i);
    item->OnClick = [&](TObject* sender) { clicked.push_back(static_cast<TMenuItem*>(sender)->Tag()); };
    menu.Add(item);
  }
  QPoint shownAt;
  // Popup blocks until the menu closes, so the keys are queued first and sent from within the
  // menu's event loop.
  QTimer::singleShot(0, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    shownAt = popup->pos();
    EXPECT_TRUE(clicked.empty()) << "nothing runs while the menu is open";
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  menu.Popup(150, 120);
  // The first Down goes to item 0 and the second to item 1, whose tag is 10 + 1 = 11. The vector
  // also shows that exactly one handler ran.
  EXPECT_EQ(clicked, std::vector<std::intptr_t>{11});
  EXPECT_EQ(shownAt, QPoint(150, 120));
  menu.Clear();
  EXPECT_EQ(menu.Count(), 0);
  EXPECT_EQ(menu.ComponentCount(), 0) << "the items went with Clear";
}

// The recent-file menu: the picked item's handler rebuilds the menu, freeing that very item, and
// goes on with what it holds.
TEST_F(Controls, APickedItemsClickMayRebuildTheMenu) {
  TPopupMenu menu(&Form);
  std::vector<std::string> opened;
  // The function has a name because the items' handlers call it again. They hold it by reference,
  // so it must outlive the menu's last click, but they copy path, which is new for each item.
  std::function<void()> build = [&] {
    menu.Clear();
    for (const std::string path : {"/work/first.hex", "/work/second.hex"}) {
      auto* item = new TMenuItem(&menu);
      item->SetCaption(path);
      item->OnClick = [&build, &opened, path](TObject*) {
        // The rebuild comes first on purpose: Clear frees the item whose handler is running, and
        // the next line still reads the path that this handler holds.
        build();
        opened.push_back(path);
      };
      menu.Add(item);
    }
  };
  build();
  QTimer::singleShot(0, [] {
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  menu.Popup(150, 120);
  EXPECT_EQ(opened, std::vector<std::string>{"/work/first.hex"});
  // Two items and not four: the rebuild replaced the old ones, and the picked item was really
  // freed rather than left with the menu.
  EXPECT_EQ(menu.Count(), 2);
  EXPECT_EQ(menu.ComponentCount(), 2);
}

}  // namespace

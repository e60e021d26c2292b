#include "platform/ui/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <climits>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Widgetlink.h"

namespace uilayer {

bool HasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void Guard(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (...) {
    try {
      Application->HandleException();
    } catch (...) {  // what shows the error failed too: nothing more can be done here
    }
  }
}

// The low byte is red: 0x00FF8000 becomes red 0, green 128, blue 255. A value with any bit set in
// the top byte is not taken as a plain colour and yields nothing.
std::optional<QColor> ToQColor(TColor color) {
  if (color & 0xFF000000u) return std::nullopt;
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

namespace {

constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
               VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
               VK_INSERT = 0x2D, VK_DELETE = 0x2E;

// Returns 0 for a key without a code here, which KeyPress takes as a key not to offer to the form.
// F5 is four past F1, so it becomes 0x70 + 4 = 0x74.
WORD VirtualKey(int key) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
  // Letters and digits have the same codes in both.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<WORD>(key);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
  }
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

}  // namespace

struct TControlAccess {
  static bool Event(TControl* control, QWidget* widget, QEvent* event, const std::function<bool(QEvent*)>& base) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return MousePress(control, widget, static_cast<QMouseEvent*>(event), base);
      case QEvent::KeyPress:
        return KeyPress(control, widget, static_cast<QKeyEvent*>(event), base);
      case QEvent::Close:
        if (TForm* form = dynamic_cast<TForm*>(control); form && widget->isWindow()) {
          event->ignore();  // the form hides itself when the close is allowed
          Guard([form] { form->Close(); });
          return true;
        }
        return base(event);
      case QEvent::Resize:
      case QEvent::Move: {
        const bool done = base(event);
        if (widget->isWindow() && dynamic_cast<TForm*>(control)) WindowPlaced(control, widget);
        return done;
      }
      default: return base(event);
    }
  }

  // The window manager moved or resized the form: its properties follow.
  static void WindowPlaced(TControl* control, QWidget* widget) {
    // geometry() leaves out the window frame, so FLeft and FTop are those of the client area. The
    // fields are written directly, as the window already has this place.
    const QRect client = widget->geometry();
    control->FLeft = client.x();
    control->FTop = client.y();
    if (control->FWidth != client.width() || control->FHeight != client.height()) {
      control->FWidth = client.width();
      control->FHeight = client.height();
      static_cast<TWinControl*>(control)->AlignControls();
    }
  }

  // The press reaches only the control under the mouse, never its parents.
  static bool MousePress(TControl* control, QWidget* widget, QMouseEvent* event, const std::function<bool(QEvent*)>& base) {
    // Turns null if the widget is deleted while the handler runs, which keeps base from being
    // called on a dead object.
    QPointer<QWidget> alive(widget);
    if (widget->isEnabled() && control->CanFocus() && control->OnMouseDown) {
      TMouseButton button;
      switch (event->button()) {
        case Qt::LeftButton: button = mbLeft; break;
        case Qt::RightButton: button = mbRight; break;
        case Qt::MiddleButton: button = mbMiddle; break;
        default: return base(event);
      }
      TShiftState shift = ShiftOf(event->modifiers(), event->buttons() | event->button());
      // Qt sends the second press of a double click as an event type of its own instead of a
      // press, so the handler is called twice, the second time with ssDouble.
      if (event->type() == QEvent::MouseButtonDblClick) shift |= ssDouble;
      const QPoint at = event->position().toPoint();
      const TMouseEvent handler = control->OnMouseDown;  // a copy: it may free the control
      Guard([&] { handler(control, button, shift, at.x(), at.y()); });
    }
    if (alive) base(event);
    // base may leave the event ignored, and Qt would then offer it to the parent widget.
    event->accept();
    return true;
  }

  // The form's OnKeyDown sees the key first when it previews keys (or has the focus itself); a key
  // it sets to 0 goes no further. Keys never travel on to the parents, as with the desktop's
  // windows.
  static bool KeyPress(TControl* control, QWidget* widget, QKeyEvent* event, const std::function<bool(QEvent*)>& base) {
    QPointer<QWidget> alive(widget);
    TForm* form = control->ParentForm();
    if (widget->isEnabled() && form && form->OnKeyDown && (form == control || form->KeyPreview())) {
      WORD key = VirtualKey(event->key());
      // An unmapped key starts as 0 and must skip the form, or the test below would take it for
      // one the handler swallowed.
      if (key) {
        Guard([&] { form->OnKeyDown(form, key, ShiftOf(event->modifiers())); });
        if (key == 0) {
          event->accept();
          return true;
        }
      }
    }
    if (alive) base(event);
    event->accept();
    return true;
  }
};

bool ControlEvent(TControl* control, QWidget* widget, QEvent* event, const std::function<bool(QEvent*)>& base) {
  return TControlAccess::Event(control, widget, event, base);
}

}  // namespace uilayer

using uilayer::ToQ;

// TControl ---------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  FFont.OnChange = [this] { ApplyFont(); };
}

TControl::~TControl() {
  if (FParent) {
    TWinControl* parent = FParent;
    // The control leaves the list before the parent realigns, so AlignControls cannot touch a
    // half-destroyed one. A parent that is itself being destroyed has cleared FParent beforehand
    // and skips this block.
    parent->RemoveControl(this);
    FParent = nullptr;
    if (FAlign != alNone) parent->AlignControls();
  }
  if (!FWidget) return;
  auto* link = dynamic_cast<uilayer::TWidgetLink*>(FWidget);
  if (link) link->Control = nullptr;
  if (link && link->Busy) {
    // A handler freed the control from inside the widget's own event (a click that frees its
    // button): the widget leaves its parent now, quietly, and goes once the event is over.
    QWidget* widget = FWidget;
    // Also drops the destroyed connection made in SetWidget, whose lambda holds this and would
    // later write to a freed control.
    QObject::disconnect(widget, nullptr, nullptr, nullptr);
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
    FWidget = nullptr;
    return;
  }
  delete FWidget;  // its destroyed signal clears FWidget
}

void TControl::BeforeDestruction() { TComponent::BeforeDestruction(); }

void TControl::Guard(const std::function<void()>& body) { uilayer::Guard(body); }

void uilayer::TPacedShow::Request() {
  if (FPending) return;
  const qint64 since = FShown.isValid() ? FShown.elapsed() : IntervalMs;
  if (since >= IntervalMs) return Show();
  FPending = new QTimer(QCoreApplication::instance());
  FPending->setSingleShot(true);
  QObject::connect(FPending, &QTimer::timeout, FPending, [this] {
    FPending->deleteLater();
    FPending = nullptr;
    Show();
  });
  FPending->start(static_cast<int>(IntervalMs - since));
}

void uilayer::TPacedShow::Show() {
  FShown.start();
  FShow();
}

// Replays the stored properties on the new widget. Visibility comes last, so the widget appears
// with its place, font and colour already set.
void TControl::SetWidget(QWidget* widget) {
  FWidget = widget;
  // Qt may delete the widget together with its parent widget; this keeps FWidget from dangling.
  QObject::connect(widget, &QObject::destroyed, [this] { FWidget = nullptr; });
  if (FParent && FParent->FWidget) widget->setParent(FParent->FWidget);
  widget->setEnabled(FEnabled);
  SetCaption(FCaption);
  ApplyGeometry();
  ApplyFont();
  ApplyColor();
  ApplyVisibility();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  ApplyGeometry();
  // Bounds that AlignControls itself sets arrive here too; FAligning keeps them from starting it
  // again.
  if (FAlign != alNone && FParent && !FParent->FAligning) FParent->AlignControls();
}

void TControl::ApplyGeometry() {
  // A form places its window itself (TForm::ApplyWindowGeometry).
  if (FWidget && !FWidget->isWindow()) FWidget->setGeometry(FLeft, FTop, std::max(0, FWidth), std::max(0, FHeight));
}

TPoint TControl::ClientToScreen(TPoint point) const {
  if (FWidget) {
    const QPoint global = FWidget->mapToGlobal(QPoint(point.X, point.Y));
    return {global.x(), global.y()};
  }
  // Without a widget the offsets are added up to the root: (5, 5) in a control at (10, 20) on a
  // form at (100, 100) gives (115, 125).
  for (const TControl* c = this; c; c = c->FParent) {
    point.X += c->FLeft;
    point.Y += c->FTop;
  }
  return point;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent || parent == this) return;
  TWinControl* old = FParent;
  if (old) old->RemoveControl(this);
  FParent = parent;
  if (parent) parent->InsertControl(this);
  if (FWidget) {
    // QWidget::setParent hides the widget and moves it to the new parent's origin, so place and
    // visibility are applied again.
    FWidget->setParent(parent && parent->FWidget ? parent->FWidget : nullptr);
    ApplyGeometry();
    ApplyVisibility();
  }
  if (old) old->AlignControls();
  if (parent) {
    parent->AlignControls();
    parent->ApplyTabOrder();
  }
}

void TControl::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  ApplyVisibility();
  // AlignControls passes over hidden controls, so the neighbours gain or lose this one's space.
  RealignParent();
}

void TControl::ApplyVisibility() {
  if (!FWidget) return;
  if (FWidget->isWindow() && dynamic_cast<TForm*>(this))
    FWidget->setVisible(FVisible);
  else  // a control outside any parent stays hidden rather than showing as a window of its own
    FWidget->setVisible(FVisible && FParent && FParent->FWidget);
}

void TControl::SetEnabled(bool enabled) {
  FEnabled = enabled;
  if (FWidget) FWidget->setEnabled(enabled);
}

// A visible, enabled button on a disabled panel fails here, since each parent up to the root is
// asked too.
bool TControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FVisible || !c->FEnabled) return false;
  return true;
}

TForm* TControl::ParentForm() const {
  // Starts with the control itself, so a form finds itself; KeyPress relies on that when it
  // compares the form with the control.
  for (const TControl* c = this; c; c = c->FParent)
    if (auto* form = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(form);
  return nullptr;
}

void TControl::SetCaption(const std::string& caption) {
  FCaption = caption;
  if (!FWidget) return;
  for (const char* property : {"text", "title"})
    if (FWidget->metaObject()->indexOfProperty(property) >= 0) {
      FWidget->setProperty(property, ToQ(caption));
      break;
    }
  FWidget->update();
}

void TControl::SetColor(TColor color) {
  FColor = color;
  ApplyColor();
}

void TControl::ApplyColor() {
  if (!FWidget) return;
  const auto color = uilayer::ToQColor(FColor);
  if (!color) return;
  QPalette palette = FWidget->palette();
  // Widgets paint their background with different roles, a text field with Base and a button with
  // Button, so the colour goes into all three.
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, *color);
  FWidget->setPalette(palette);
  FWidget->setAutoFillBackground(true);
}

namespace {

// Faces drawn to stand in for a designed family, tried after it where it is not installed: what
// fontconfig takes for the name instead may be hard to read (a cursive face for Comic Sans MS, a
// calligraphic script with the URW fonts).
const struct {
  const char* Family;
  const char* StandIn;
} StandInFaces[] = {
  // family           stand-in
  {"Comic Sans MS",   "Comic Neue"},
};

QStringList FamiliesFor(const std::string& family) {
  QStringList families{ToQ(family)};
  for (const auto& face : StandInFaces)
    if (families.front().compare(face.Family, Qt::CaseInsensitive) == 0) families << face.StandIn;
  return families;
}

}  // namespace

void TControl::ApplyFont() {
  if (!FWidget || !FFont.Changed()) return;
  QFont font = FWidget->font();
  font.setFamilies(FamiliesFor(FFont.Name()));
  font.setPixelSize(std::max(1, FFont.Height()));
  font.setBold(FFont.Style() & fsBold);
  font.setItalic(FFont.Style() & fsItalic);
  font.setUnderline(FFont.Style() & fsUnderline);
  FWidget->setFont(font);
  if (const auto color = uilayer::ToQColor(FFont.Color())) {
    QPalette palette = FWidget->palette();
    // A disabled control keeps the style's grey text, so that it looks disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(group, role, *color);
    FWidget->setPalette(palette);
  }
}

void TControl::SetAlign(TAlign align) {
  FAlign = align;
  RealignParent();
}

void TControl::RealignParent() {
  if (FParent) FParent->AlignControls();
}

void TControl::SetTabOrder(int order) {
  FTabOrder = order;
  if (FParent) FParent->ApplyTabOrder();
}

// TWinControl ------------------------------------------------------------------------------------

struct TWinControl::TWindowTarget final : TMessageTarget {
  explicit TWindowTarget(TWinControl* control) : Control(control) {}
  void WndProc(TMessage& message) override {
    uilayer::Guard([&] { Control->WndProc(message); });
  }
  TWinControl* Control;
};

// FTarget has to be declared ahead of FHandle: members are built in declaration order, and
// AllocateHWnd needs the finished target.
TWinControl::TWinControl(TComponent* owner)
    : TControl(owner), FTarget(std::make_unique<TWindowTarget>(this)), FHandle(AllocateHWnd(FTarget.get())) {}

TWinControl::~TWinControl() {
  BeginDestruction(this);  // a plain delete: the window goes now, seen by this class's WndProc only
  // Each child is taken off the list and loses FParent before it goes, so ~TControl does not call
  // back into this half-destroyed parent. The list is read anew each round, because one child's
  // destruction may remove others.
  while (!FControls.empty()) {
    TControl* child = FControls.back();
    FControls.pop_back();
    child->FParent = nullptr;
    DeleteComponent(child);
  }
  DestroyWindow();
}

void TWinControl::WndProc(TMessage& message) { message.Result = 0; }

// When this runs ahead of the destructors, WndProc still reaches the derived class, so its
// override sees WM_DESTROY.
void TWinControl::BeforeDestruction() {
  DestroyWindow();
  BeginDestructionOfEach(FControls);
  TControl::BeforeDestruction();
}

void TWinControl::DestroyWindow() {
  if (FWindowDestroyed) return;
  // Set before the message goes out, so a handler that leads back here finds the work done.
  // FHandle is kept until WM_DESTROY has been handled.
  FWindowDestroyed = true;
  TMessage message{WM_DESTROY, 0, 0, 0};
  uilayer::Guard([&] { WndProc(message); });
  DeallocateHWnd(FHandle);
  FHandle = nullptr;
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return FControls[static_cast<size_t>(index)];
}

void TWinControl::SetFocus() {
  if (!Widget()) return;
  if (Widget()->isWindow()) Widget()->activateWindow();
  Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  // Compared before the base call overwrites the old size. Children are placed relative to this
  // control, so a move alone needs no aligning.
  const bool resized = width != Width() || height != Height();
  TControl::SetBounds(left, top, width, height);
  if (resized) AlignControls();
}

void TWinControl::InsertControl(TControl* control) { FControls.push_back(control); }

void TWinControl::RemoveControl(TControl* control) { std::erase(FControls, control); }

// Hands out the client area edge by edge: top and bottom first at full width, then left and right
// between them, and alClient gets what is left. In 200 x 100 with a top control of height 20, a
// bottom one of height 19 and a left one of width 50, the alClient control gets left 50, top 20,
// width 150 and height 61.
void TWinControl::AlignControls() {
  if (FAligning) return;
  FAligning = true;
  int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
  // The controls of one alignment, from the edge inwards: the designed outermost first (by
  // Top or Left); of two at the same place the one placed later goes nearer the edge, and a status
  // bar always lies on the edge itself.
  auto aligned = [this](TAlign align, auto outer) {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
      if (c->FAlign == align && c->FVisible) list.push_back(c);
    // Reversed, so that the stable sort leaves the later of two equals in front.
    std::reverse(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) {
      const bool barA = dynamic_cast<TStatusBar*>(a), barB = dynamic_cast<TStatusBar*>(b);
      return barA != barB ? barA : outer(a, b);
    });
    return list;
  };
  for (TControl* c : aligned(alTop, [](TControl* a, TControl* b) { return a->FTop < b->FTop; })) {
    c->SetBounds(left, top, right - left, c->FHeight);
    top += c->FHeight;
  }
  for (TControl* c : aligned(alBottom, [](TControl* a, TControl* b) { return a->FTop > b->FTop; })) {
    // The edge moves before the control is placed, because bounds count from the top left corner;
    // alRight does the same with its width.
    bottom -= c->FHeight;
    c->SetBounds(left, bottom, right - left, c->FHeight);
  }
  for (TControl* c : aligned(alLeft, [](TControl* a, TControl* b) { return a->FLeft < b->FLeft; })) {
    c->SetBounds(left, top, c->FWidth, std::max(0, bottom - top));
    left += c->FWidth;
  }
  for (TControl* c : aligned(alRight, [](TControl* a, TControl* b) { return a->FLeft > b->FLeft; })) {
    right -= c->FWidth;
    c->SetBounds(right, top, c->FWidth, std::max(0, bottom - top));
  }
  // The rectangle is not reduced between these, so several alClient controls lie on top of one
  // another.
  for (TControl* c : aligned(alClient, [](TControl*, TControl*) { return false; }))
    c->SetBounds(left, top, std::max(0, right - left), std::max(0, bottom - top));
  FAligning = false;
}

void TWinControl::ApplyTabOrder() {
  std::vector<TControl*> order;
  for (TControl* c : FControls)
    if (c->FWidget && dynamic_cast<TWinControl*>(c)) order.push_back(c);
  // Unnumbered controls follow the numbered ones, in the order they were placed.
  auto key = [](const TControl* c) { return c->FTabOrder < 0 ? INT_MAX : c->FTabOrder; };
  // Tab orders 2, -1 and 0 come out as 0, 2, -1.
  std::stable_sort(order.begin(), order.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
  // setTabOrder puts the second widget after the first, so the pairs must run front to back to
  // form one chain.
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1]->FWidget, order[i]->FWidget);
}

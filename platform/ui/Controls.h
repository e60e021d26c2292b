#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Messages.h"
#include "platform/Platformapi.h"
#include "platform/ui/Graphics.h"

// The user-interface classes, over Qt Widgets. Each control keeps its properties itself; the widget
// behind it exists only while a Qt application does (without one, forms and controls keep their
// properties, handles and events from code, and nothing shows). Code outside the layer sees no Qt
// type.
//
// Event semantics, the same for every control:
// - Setters called from code fire no event, except where a class says otherwise (TCheckBox::SetChecked
//   and TTrackBar::SetPosition fire as a user's change does; TComboBox::SetItemIndex does not).
// - A disabled control, and every control inside a disabled or hidden parent, takes no input.
// - A mouse press reaches only the control under the mouse: OnMouseDown runs for any button, with
//   the held modifiers and buttons and the point in the control's client coordinates. A button's
//   OnClick follows a left click (or Space) as on the desktop.
// - Keys are virtual-key codes (VK_F1..VK_F12, 'A'..'Z', '0'..'9', VK_RETURN, VK_ESCAPE, tab 0x09,
//   the arrows and the modifier keys themselves); a form with KeyPreview sees each first (TForm).
// - An exception that leaves an event handler or a message handler that the layer calls from Qt's
//   loop or from the posted-message queue is caught there and shown by Application->ShowException;
//   the program goes on. Called from code (Click, SetChecked...), a handler's exception reaches the
//   caller as any other.
// - Align: alTop and alBottom controls stack from their edge inwards, then alLeft and alRight, and
//   alClient fills what is left; among controls of one edge the one designed nearer the edge (by
//   Top or Left) lies outermost, of two at the same place the one placed later, and a status bar
//   always lies on the bottom edge. The parent aligns again whenever its size, or an aligned
//   child's size, visibility or alignment, changes.
// - Tab order: TabOrder among siblings (0 first); controls without one follow in placing order.

class QWidget;
class TWinControl;
class TForm;
namespace uilayer {
struct TControlAccess;
}

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

enum TShiftStateItem : unsigned {
  ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64
};
using TShiftState = unsigned;  // a set of TShiftStateItem
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
// The key as a virtual-key code (VK_F9...); a handler that sets it to 0 consumes the key.
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;

class PLATFORM_API TControl : public TComponent {
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  // Position and size in the parent's client coordinates (a form: on the screen).
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  virtual int ClientWidth() const { return FWidth; }
  virtual int ClientHeight() const { return FHeight; }
  TPoint ClientToScreen(TPoint point) const;

  // Setting a parent shows the control inside it (when visible); null takes it out.
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* parent);
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool visible);
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool enabled);
  // Enabled and visible, with every parent up to the form: input can reach it.
  bool CanFocus() const;
  // The form the control is in (the form itself for a form); null outside any form.
  TForm* ParentForm() const;

  // Caption and Text are one property, as for every control here.
  const std::string& Caption() const { return FCaption; }
  virtual void SetCaption(const std::string& caption);
  const std::string& Text() const { return FCaption; }
  void SetText(const std::string& text) { SetCaption(text); }

  TFont* Font() { return &FFont; }
  const TFont* Font() const { return &FFont; }
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign align);
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int order);

  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;

  // The widget behind the control, for the layer and its tests; null without a Qt application.
  QWidget* Widget() const { return FWidget; }

protected:
  // Derived classes make their widget (when a Qt application exists) and hand it over here.
  void SetWidget(QWidget* widget);
  // Runs a handler, showing what it throws instead of letting it cross Qt's loop.
  static void Guard(const std::function<void()>& body);
  void BeforeDestruction() override;

private:
  friend class TWinControl;
  friend struct uilayer::TControlAccess;
  void ApplyFont();
  void ApplyColor();
  void ApplyGeometry();
  void ApplyVisibility();
  void RealignParent();

  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TWinControl* FParent = nullptr;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FCaption;
  TFont FFont;
  TColor FColor = clDefault;
  TAlign FAlign = alNone;
  int FTabOrder = -1;
  QWidget* FWidget = nullptr;
};

// A control with a window handle of its own and child controls. Messages sent or posted to the
// handle arrive in WndProc, the control's message map: an override handles its messages and passes
// every other one to the inherited WndProc. Destroying the window (Free, or the parent's or owner's
// Free) delivers WM_DESTROY to WndProc, the control's own override included, first to the control,
// then to its children, then to what it owns, before any object is destructed; the handle is gone
// afterwards. Then the children are freed (last placed first), then what the control owns.
class PLATFORM_API TWinControl : public TControl, public TMessageTarget {
public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  HWND Handle() const { return FHandle; }
  void WndProc(TMessage& message) override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const;
  void SetFocus();
  void SetBounds(int left, int top, int width, int height) override;

protected:
  void BeforeDestruction() override;

private:
  friend class TControl;
  friend struct uilayer::TControlAccess;
  struct TWindowTarget;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Places the aligned children: alTop and alBottom, then alLeft and alRight, then alClient.
  void AlignControls();
  void ApplyTabOrder();
  void DestroyWindow();

  std::unique_ptr<TWindowTarget> FTarget;  // takes the handle's messages, showing what they throw
  HWND FHandle = nullptr;
  bool FWindowDestroyed = false;
  bool FAligning = false;
  std::vector<TControl*> FControls;  // in the order they were given this parent
};

#pragma once
// Inside the layer only: what ties a control to its Qt widget. Code outside platform/ never
// includes this header.
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classes.h"

#include "platform/ui/Controls.h"

namespace uilayer {

// Widgets exist only while a Qt widget application does.
bool HasWidgets();

// Runs a handler; what it throws is shown by Application->ShowException and goes no further.
void Guard(const std::function<void()>& body) noexcept;

inline QString ToQ(const std::string& s) { return QString::fromStdString(s); }
inline std::string FromQ(const QString& s) { return s.toStdString(); }

// A concrete colour; nothing for the system colours and clDefault (the style's own then).
std::optional<QColor> ToQColor(TColor color);

// The control's side of a widget event: true when the event is dealt with.
bool ControlEvent(TControl* control, QWidget* widget, QEvent* event, const std::function<bool(QEvent*)>& base);

// Every widget of a control is one of these: its events go through ControlEvent first.
class TWidgetLink {
public:
  explicit TWidgetLink(TControl* control) : Control(control) {}
  TControl* Control;  // null once the control is being destroyed
  int Busy = 0;       // events of the widget being delivered now
};

template <class W>
class TLinkedWidget : public W, public TWidgetLink {
public:
  template <class... A>
  explicit TLinkedWidget(TControl* control, A&&... args) : W(std::forward<A>(args)...), TWidgetLink(control) {}

protected:
  bool event(QEvent* e) override {
    if (!Control) return W::event(e);  // detached: it may even be deleted inside (DeferredDelete)
    ++Busy;
    const bool done = ControlEvent(Control, this, e, [this](QEvent* ev) { return W::event(ev); });
    --Busy;
    return done;
  }
};

// Shows a text that may change many times a second, such as a write's progress, at most five times
// a second: a change after a quiet spell at once, the changes that follow within the spell together
// at its end, so that the latest text always shows. Drawing each change would cost the write more
// than the reports themselves.
class TPacedShow {
public:
  explicit TPacedShow(std::function<void()> show) : FShow(std::move(show)) {}
  ~TPacedShow() { delete FPending; }
  TPacedShow(const TPacedShow&) = delete;
  TPacedShow& operator=(const TPacedShow&) = delete;
  void Request();

  static constexpr qint64 IntervalMs = 200;

private:
  void Show();
  std::function<void()> FShow;
  QElapsedTimer FShown;
  QPointer<QTimer> FPending;  // a child of the Qt application, so it goes with it
};

// The lines behind a list widget: the widget follows each change at once.
class TNotifyingStrings final : public TStringList {
public:
  std::function<void(int index)> OnAdded;  // a line was added at the end
  std::function<void()> OnChanged;         // anything else changed
  // Before OnChanged: a line was inserted at (delta 1) or deleted from (delta -1) index.
  std::function<void(int index, int delta)> OnShifted;

  int Add(const std::string& s) override {
    const int index = TStringList::Add(s);
    if (OnAdded) OnAdded(index);
    return index;
  }
  void Clear() override { Changed([&] { TStringList::Clear(); }); }
  void Put(int index, const std::string& s) override { Changed([&] { TStringList::Put(index, s); }); }
  void Insert(int index, const std::string& s) override {
    Changed([&] {
      if (index < 0 || index > Count()) return;
      TStringList::Insert(index, s);
      if (OnShifted) OnShifted(index, 1);
    });
  }
  void Delete(int index) override {
    Changed([&] {
      if (index < 0 || index >= Count()) return;
      TStringList::Delete(index);
      if (OnShifted) OnShifted(index, -1);
    });
  }
  // Takes the widget's own lines (the user edited them): nothing is told.
  void Assign(const std::vector<std::string>& lines) {
    TStringList::Clear();
    for (const std::string& line : lines) TStringList::Add(line);
  }

private:
  void Changed(const std::function<void()>& change) {
    change();
    if (OnChanged) OnChanged();
  }
};

}  // namespace uilayer

#include "platform/ui/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "platform/ui/Widgetlink.h"

using uilayer::FromQ;
using uilayer::HasWidgets;
using uilayer::TLinkedWidget;
using uilayer::TNotifyingStrings;
using uilayer::ToQ;

namespace {

// A label's text is never cut off: its widget is at least as large as the text, as an auto-sized
// label grows to its text; the designed bounds stay the control's.
class TLabelWidget final : public TLinkedWidget<QLabel> {
public:
  using TLinkedWidget<QLabel>::TLinkedWidget;
  void FitText() { setMinimumSize(sizeHint()); }

protected:
  void changeEvent(QEvent* event) override {
    TLinkedWidget<QLabel>::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitText();
  }
};

}  // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner) {
  if (!HasWidgets()) return;
  auto* label = new TLabelWidget(this);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // the text starts at the label's corner
  SetWidget(label);
}

void TLabel::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  if (auto* label = dynamic_cast<TLabelWidget*>(Widget())) label->FitText();
}

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  if (!HasWidgets()) return;
  auto* button = new TLinkedWidget<QPushButton>(this);
  QObject::connect(button, &QPushButton::clicked, button, [this] {
    Guard([this] { Click(); });
  });
  SetWidget(button);
}

void TButton::Click() {
  // A copy: the handler may free its button and still use what it holds.
  if (const TNotifyEvent handler = OnClick) handler(this);
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
  if (!HasWidgets()) return;
  auto* box = new TLinkedWidget<QCheckBox>(this);
  // clicked comes from the user only; SetChecked runs OnClick itself.
  QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
    FChecked = checked;
    Guard([this] {
      if (const TNotifyEvent handler = OnClick) handler(this);  // a copy: it may free the box
    });
  });
  SetWidget(box);
}

void TCheckBox::SetChecked(bool checked) {
  if (checked == FChecked) return;
  FChecked = checked;
  if (auto* box = static_cast<QCheckBox*>(Widget())) box->setChecked(checked);
  if (OnClick) OnClick(this);
}

namespace {

// Every row of the drop-down list is the given height.
class TRowHeightDelegate final : public QStyledItemDelegate {
public:
  TRowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(FHeight);
    return size;
  }

private:
  int FHeight;
};

}  // namespace

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), FItems(std::make_unique<TNotifyingStrings>()) {
  auto* items = static_cast<TNotifyingStrings*>(FItems.get());
  QComboBox* combo = nullptr;
  if (HasWidgets()) {
    combo = new TLinkedWidget<QComboBox>(this);
    combo->setEditable(FStyle == csDropDown);
    combo->setInsertPolicy(QComboBox::NoInsert);  // typed text is the text, not a new item of Items
    // activated comes from the user's pick only.
    QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
      FItemIndex = index;
      Guard([this] {
        if (const TNotifyEvent handler = OnChange) handler(this);  // a copy: it may free the box
      });
    });
    SetWidget(combo);
  }
  items->OnAdded = [this, combo](int index) {
    if (!combo) return;
    QSignalBlocker quiet(combo);
    combo->addItem(ToQ(FItems->Get(index)));
    // The widget selects the first item added to an empty list by itself.
    if (combo->currentIndex() != FItemIndex) combo->setCurrentIndex(FItemIndex);
  };
  // The selection stays on its item; deleting the selected item selects nothing.
  items->OnShifted = [this](int index, int delta) {
    if (FItemIndex < 0 || index > FItemIndex) return;
    FItemIndex = delta < 0 && index == FItemIndex ? -1 : FItemIndex + delta;
  };
  items->OnChanged = [this, combo] {
    if (FItemIndex >= FItems->Count() || FItems->Count() == 0) FItemIndex = -1;
    if (!combo) return;
    QSignalBlocker quiet(combo);
    combo->clear();
    for (int i = 0; i < FItems->Count(); ++i) combo->addItem(ToQ(FItems->Get(i)));
    combo->setCurrentIndex(FItemIndex);
  };
}

TComboBox::~TComboBox() = default;

int TComboBox::ItemIndex() const { return FItemIndex; }

void TComboBox::SetItemIndex(int index) {
  FItemIndex = index >= 0 && index < FItems->Count() ? index : -1;
  if (auto* combo = static_cast<QComboBox*>(Widget())) {
    QSignalBlocker quiet(combo);
    combo->setCurrentIndex(FItemIndex);
  }
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  FStyle = style;
  if (auto* combo = static_cast<QComboBox*>(Widget())) combo->setEditable(style == csDropDown);
}

void TComboBox::SetItemHeight(int height) {
  FItemHeight = height;
  if (auto* combo = static_cast<QComboBox*>(Widget())) combo->setItemDelegate(new TRowHeightDelegate(height, combo));
}

TMemo::TMemo(TComponent* owner) : TWinControl(owner), FLines(std::make_unique<TNotifyingStrings>()) {
  auto* lines = static_cast<TNotifyingStrings*>(FLines.get());
  if (!HasWidgets()) return;
  auto* edit = new TLinkedWidget<QPlainTextEdit>(this);
  // A line written through Lines shows at once; what the user types comes back into Lines.
  auto fromLines = [lines, edit](const std::function<void()>& change) {
    QSignalBlocker quiet(edit);
    change();
  };
  lines->OnAdded = [lines, edit, fromLines](int index) {
    fromLines([&] {
      const QString line = ToQ(lines->Get(index));
      if (index == 0)
        edit->setPlainText(line);
      else if (edit->document()->isEmpty())  // the one line so far is empty: append would fill it
        edit->setPlainText('\n' + line);
      else
        edit->appendPlainText(line);
    });
  };
  lines->OnChanged = [lines, edit, fromLines] {
    fromLines([&] {
      QStringList all;
      for (int i = 0; i < lines->Count(); ++i) all << ToQ(lines->Get(i));
      edit->setPlainText(all.join('\n'));
    });
  };
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [lines, edit] {
    std::vector<std::string> typed;
    const QString text = edit->toPlainText();
    if (!text.isEmpty())
      for (const QString& line : text.split('\n')) typed.push_back(FromQ(line));
    lines->Assign(typed);
  });
  SetWidget(edit);
  SetScrollBars(FScrollBars);
}

TMemo::~TMemo() = default;

void TMemo::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  if (auto* edit = static_cast<QPlainTextEdit*>(Widget())) edit->setReadOnly(readOnly);
}

void TMemo::SetScrollBars(TScrollStyle style) {
  FScrollBars = style;
  auto* edit = static_cast<QPlainTextEdit*>(Widget());
  if (!edit) return;
  const bool vertical = style == ssVertical || style == ssBoth;
  const bool horizontal = style == ssHorizontal || style == ssBoth;
  edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // Without a horizontal bar long lines wrap, as in the desktop's memo.
  edit->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
  if (HasWidgets()) SetWidget(new TLinkedWidget<QGroupBox>(this));
}

#include "platform/ui/ComCtrls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

#include "platform/ui/Widgetlink.h"

using uilayer::HasWidgets;
using uilayer::TLinkedWidget;
using uilayer::ToQ;

// TStatusBar -------------------------------------------------------------------------------------

TStatusPanel::TStatusPanel(TStatusBar* bar) : FBar(bar) {}

TStatusPanel::~TStatusPanel() = default;

// Progress sets the same text many times over: only a new text reaches the label.
void TStatusPanel::SetText(const std::string& text) {
  if (text == FText) return;
  FText = text;
  FBar->PanelTextChanged(this);
}

void TStatusPanel::SetWidth(int width) {
  FWidth = width;
  FBar->PanelsChanged();
}

TStatusPanel* TStatusPanels::Add() {
  // Held by pointer, so a panel returned earlier keeps its address when the vector grows.
  FItems.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(FBar)));
  FBar->PanelsChanged();
  return FItems.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  SetAlign(alBottom);
  SetHeight(19);
  if (!HasWidgets()) return;
  auto* bar = new TLinkedWidget<QFrame>(this);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  SetWidget(bar);
}

TStatusBar::~TStatusBar() = default;

namespace {

QLabel* PanelLabel(QWidget* bar, int index) { return static_cast<QLabel*>(bar->layout()->itemAt(index)->widget()); }

}  // namespace

void TStatusBar::PanelTextChanged(TStatusPanel* panel) {
  if (!Widget()) return;
  if (!panel->FShow)
    panel->FShow = std::make_unique<uilayer::TPacedShow>([this, panel] {
      QWidget* bar = Widget();
      for (int i = 0; bar && i < FPanels.Count(); ++i)
        if (FPanels.Items(i) == panel) PanelLabel(bar, i)->setText(ToQ(panel->Text()));
    });
  panel->FShow->Request();
}

// Each panel is a sunken label of its width; the last one takes what is left of the bar.
void TStatusBar::PanelsChanged() {
  QWidget* bar = Widget();
  if (!bar) return;
  QLayout* layout = bar->layout();
  while (layout->count() > FPanels.Count()) delete layout->takeAt(layout->count() - 1)->widget();
  while (layout->count() < FPanels.Count()) {
    auto* label = new QLabel(bar);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Drawn whole by itself: a new text repaints the label alone, not the bar and window beneath.
    label->setAutoFillBackground(true);
    layout->addWidget(label);
  }
  for (int i = 0; i < FPanels.Count(); ++i) {
    QLabel* label = PanelLabel(bar, i);
    const TStatusPanel* panel = FPanels.Items(i);
    label->setText(ToQ(panel->Text()));
    if (i + 1 < FPanels.Count()) {
      label->setFixedWidth(std::max(0, panel->Width()));
    } else {
      label->setMinimumWidth(0);
      label->setMaximumWidth(QWIDGETSIZE_MAX);
    }
  }
}

// TTrackBar --------------------------------------------------------------------------------------

namespace {

// Null without widgets; the cast holds because the constructor sets a QSlider as the widget.
QSlider* SliderOf(const TTrackBar* bar) { return static_cast<QSlider*>(bar->Widget()); }

}  // namespace

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  if (!HasWidgets()) return;
  auto* slider = new TLinkedWidget<QSlider>(this, Qt::Horizontal);
  // Code changes the value only with the signals blocked: this is the user's move.
  QObject::connect(slider, &QSlider::valueChanged, slider, [this](int value) {
    if (value == FPosition) return;
    FPosition = value;
    Guard([this] {
      if (const TNotifyEvent handler = OnChange) handler(this);  // a copy: it may free the bar
    });
  });
  SetWidget(slider);
  ApplySlider();
}

void TTrackBar::ApplySlider() {
  QSlider* slider = SliderOf(this);
  if (!slider) return;
  // Setting the range can move the slider's value and emit valueChanged, which the constructor's
  // lambda would take for a user's move.
  QSignalBlocker quiet(slider);
  slider->setOrientation(FOrientation == trVertical ? Qt::Vertical : Qt::Horizontal);
  slider->setInvertedAppearance(FOrientation == trVertical);  // Min at the top, as on the desktop
  slider->setRange(FMin, FMax);
  slider->setValue(FPosition);
  slider->setPageStep(FPageSize);
  slider->setTickInterval(FFrequency);
  QSlider::TickPosition ticks = QSlider::NoTicks;
  if (FTickStyle != tsNone) {
    switch (FTickMarks) {
      case tmBottomRight: ticks = QSlider::TicksBelow; break;
      case tmTopLeft: ticks = QSlider::TicksAbove; break;
      case tmBoth: ticks = QSlider::TicksBothSides; break;
    }
  }
  slider->setTickPosition(ticks);
}

// SetMin(12) on 0..10 with position 3 makes the range 12..12; SetPosition then moves 3 to 12 and
// runs OnChange once. The slider is given the range separately, since SetPosition returns early
// when the position already fits.
void TTrackBar::SetMin(int v) {
  FMin = v;
  FMax = std::max(FMax, v);
  ApplySlider();
  SetPosition(FPosition);
}

void TTrackBar::SetMax(int v) {
  FMax = v;
  FMin = std::min(FMin, v);
  ApplySlider();
  SetPosition(FPosition);
}

void TTrackBar::SetPosition(int v) {
  // std::clamp needs FMin <= FMax, which SetMin and SetMax keep by moving the other end along.
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  ApplySlider();
  if (OnChange) OnChange(this);
}

void TTrackBar::SetPageSize(int v) {
  FPageSize = v;
  ApplySlider();
}

void TTrackBar::SetFrequency(int v) {
  FFrequency = v;
  ApplySlider();
}

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  FOrientation = v;
  ApplySlider();
}

void TTrackBar::SetTickMarks(TTickMark v) {
  FTickMarks = v;
  ApplySlider();
}

void TTrackBar::SetTickStyle(TTickStyle v) {
  FTickStyle = v;
  ApplySlider();
}

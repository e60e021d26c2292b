/*
 * Gives TPanel a raised frame widget that paints the control's caption itself, reading it afresh
 * at every paint.
 */
#include "platform/ui/ExtCtrls.h"

#include <QFrame>
#include <QPainter>

#include "platform/ui/Widgetlink.h"

namespace {

class TPanelWidget final : public uilayer::TLinkedWidget<QFrame> {
public:
  explicit TPanelWidget(TControl* control) : TLinkedWidget<QFrame>(control) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    // The frame is painted first so that the caption lies over it; contentsRect then keeps the
    // text inside the border.
    QFrame::paintEvent(event);
    if (!Control || Control->Caption().empty()) return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, uilayer::ToQ(Control->Caption()));
  }
};

}  // namespace

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
  if (uilayer::HasWidgets()) SetWidget(new TPanelWidget(this));
}

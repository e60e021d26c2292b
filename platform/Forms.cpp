/*
 * Gives each form a message handle and, if a QApplication exists when it is built, a widget that
 * follows its stored bounds and caption.
 */
#include "platform/Forms.h"

#include <QApplication>
#include <QWidget>

TForm::TForm() : FHandle(AllocateHWnd(this)) {
  // Widgets need a full QApplication; a core or GUI-only application object fails this cast and
  // the form stays without one.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    FWidget = new QWidget;
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
  }
}

TForm::~TForm() {
  DeallocateHWnd(FHandle);
  delete FWidget;
}

void TForm::SetBounds(int left, int top, int width, int height) {
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (FWidget) FWidget->setGeometry(left, top, width, height);
}

void TForm::SetCaption(const std::string& caption) {
  FCaption = caption;
  if (FWidget) FWidget->setWindowTitle(QString::fromStdString(caption));
}

void TForm::WndProc(TMessage&) {}

void TApplication::ProcessMessages() {
  // Qt events run first, so messages that their handlers post are already queued for the dispatch
  // below.
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  DispatchPostedMessages();
}

void TApplication::SetTitle(const std::string& title) {
  FTitle = title;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::setApplicationDisplayName(QString::fromStdString(title));
}

namespace {
TApplication TheApplication;
}

TApplication* Application = &TheApplication;

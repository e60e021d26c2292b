#include "platform/Clipbrd.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <string>

#include "platform/Winapi.h"

namespace {

bool Opened = false;
QByteArray Text;  // what GetClipboardData handed out, kept until the clipboard is closed

bool XDisplayReachable() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = connection && !xcb_connection_has_error(connection);
  if (connection) xcb_disconnect(connection);
  return reachable;
}

// Qt ends the process when its platform cannot start, so it is asked only when the X display
// answers; a platform named explicitly other than xcb is taken as given.
bool DesktopReachable() {
  const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  if (platforms.isEmpty()) return XDisplayReachable();
  for (const QByteArray& entry : platforms.split(';')) {
    const QByteArray name = entry.split(':').front().trimmed();
    if (name == "xcb" ? XDisplayReachable() : !name.isEmpty()) return true;
  }
  return false;
}

QClipboard* DesktopClipboard() { return QGuiApplication::clipboard(); }

}  // namespace

bool EnsureGuiApplication() {
  if (QCoreApplication* app = QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(app) != nullptr;
  if (!DesktopReachable()) return false;
  // Qt keeps argc and argv for the application's life.
  static std::string name = GetProgramFileName();
  static char* argv[] = {name.data(), nullptr};
  static int argc = 1;
  new QApplication(argc, argv);  // for the process's life; the application object takes it over
  return true;
}

BOOL OpenClipboard(HWND) {
  if (!EnsureGuiApplication()) return 0;
  Opened = true;
  return 1;
}

BOOL CloseClipboard() {
  if (!Opened) return 0;
  Opened = false;
  Text.clear();
  return 1;
}

BOOL EmptyClipboard() {
  if (!Opened) return 0;
  DesktopClipboard()->clear(QClipboard::Clipboard);
  return 1;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!Opened || format != CF_TEXT || !data) return nullptr;
  DesktopClipboard()->setText(QString::fromUtf8(static_cast<const char*>(data)), QClipboard::Clipboard);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!Opened || format != CF_TEXT) return nullptr;
  const QMimeData* content = DesktopClipboard()->mimeData(QClipboard::Clipboard);
  if (!content || !content->hasText()) return nullptr;
  Text = content->text().toUtf8();
  return Text.data();
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT || !EnsureGuiApplication()) return 0;
  const QMimeData* content = DesktopClipboard()->mimeData(QClipboard::Clipboard);
  return content && content->hasText();
}

#include "platform/Clipbrd.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/Winapi.h"

namespace {

bool Opened = false;
// What GetClipboardData handed out, kept until the clipboard is closed: a plain string, so that no
// Qt code runs for it among the static destructors.
std::string Text;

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

template <class T>
using TXcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  TXcbReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits up to 5 s (as Qt does) for the owner's answer to a conversion request.
TXcbReply<xcb_selection_notify_event_t> WaitForSelectionNotify(xcb_connection_t* c) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY)
        return {reinterpret_cast<xcb_selection_notify_event_t*>(event), &std::free};
      std::free(event);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || xcb_connection_has_error(c)) return {nullptr, &std::free};
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// The text that another X client holds on the clipboard, asked for over a connection of our own
// at CurrentTime. Qt asks with the time of the last event it has handled, which the owner refuses
// as too old when the clipboard changed hands after that event, as it does in a hand-over from a
// process that has just started. Nothing when the display cannot be reached.
std::optional<std::optional<QByteArray>> ForeignClipboardText() {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(c.get())) return std::nullopt;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  const xcb_atom_t clipboard = Atom(c.get(), "CLIPBOARD"), property = Atom(c.get(), "TAVLIK_CLIPBOARD");
  const xcb_atom_t utf8 = Atom(c.get(), "UTF8_STRING"), incremental = Atom(c.get(), "INCR");
  const xcb_window_t window = xcb_generate_id(c.get());
  xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  for (xcb_atom_t target : {utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
    xcb_convert_selection(c.get(), window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c.get());
    auto notify = WaitForSelectionNotify(c.get());
    if (!notify || notify->property == XCB_ATOM_NONE) continue;
    TXcbReply<xcb_get_property_reply_t> value(
        xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                               nullptr),
        &std::free);
    // A file name never needs an incremental transfer; such text counts as none.
    if (!value || value->type == incremental || value->format != 8) continue;
    QByteArray text(static_cast<const char*>(xcb_get_property_value(value.get())),
                    xcb_get_property_value_length(value.get()));
    return target == utf8 ? text : QString::fromLatin1(text).toUtf8();
  }
  return std::optional<QByteArray>();
}

// The clipboard's text as UTF-8, or nothing when it holds no text.
std::optional<QByteArray> ClipboardText() {
  if (QGuiApplication::platformName() == "xcb" && !DesktopClipboard()->ownsClipboard())
    if (auto foreign = ForeignClipboardText()) return *foreign;
  const QMimeData* content = DesktopClipboard()->mimeData(QClipboard::Clipboard);
  if (!content || !content->hasText()) return std::nullopt;
  return content->text().toUtf8();
}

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
  std::optional<QByteArray> text = ClipboardText();
  if (!text) return nullptr;
  Text.assign(text->constData(), static_cast<std::size_t>(text->size()));
  return Text.data();
}

BOOL IsClipboardFormatAvailable(UINT format) {
  return format == CF_TEXT && EnsureGuiApplication() && ClipboardText();
}

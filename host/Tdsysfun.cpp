/*
 * Copies the clipboard's text while the clipboard is open, because its own data may change once it
 * is closed.
 */
#include "host/Tdsysfun.h"

#include <cstring>

#include "platform/Clipbrd.h"

char* GetClipboardText(std::int32_t& length) {
  length = 0;
  if (!OpenClipboard(nullptr)) return nullptr;
  char* copy = nullptr;
  if (IsClipboardFormatAvailable(CF_TEXT))
    if (const auto* text = static_cast<const char*>(GetClipboardData(CF_TEXT))) {
      const std::size_t size = std::strlen(text);
      // The extra byte holds the terminator: "abc" takes 4 bytes and gives length 3.
      copy = new char[size + 1]();
      std::memcpy(copy, text, size + 1);
      length = static_cast<std::int32_t>(size);
    }
  CloseClipboard();
  return copy;
}

// Stands in for GetClipboardText of the unit Tdsysfun until that unit is in: the clipboard's text
// as a new array that the caller frees, with its length; null and 0 without text.
#include <cstdint>
#include <cstring>

#include "platform/Clipbrd.h"

char* GetClipboardText(std::int32_t& length) {
  length = 0;
  if (!OpenClipboard(nullptr)) return nullptr;
  const auto* text = static_cast<const char*>(GetClipboardData(CF_TEXT));
  char* copy = nullptr;
  if (text) {
    length = static_cast<std::int32_t>(std::strlen(text));
    copy = new char[length + 1]();
    std::memcpy(copy, text, length + 1);
  }
  CloseClipboard();
  return copy;
}

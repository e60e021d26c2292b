#pragma once
#include <cstdint>

// A new zero-terminated copy of the clipboard's text (CF_TEXT), with the number of characters
// before the terminator in length; null and length 0 when the clipboard holds no text or cannot
// be opened. The caller frees the copy with delete[].
char* GetClipboardText(std::int32_t& length);

#pragma once
#include <functional>

#include "platform/Platformapi.h"
#include "platform/Windef.h"

// Beep (Winapi.h) plays its tone on the default sound output and returns when the tone has
// ended; with no sound output it waits the tone's duration all the same, through the current
// clock (Clock.h). A handler takes the tones instead (tests record them); empty: the sound again.
using TBeepHandler = std::function<void(DWORD frequency, DWORD durationMs)>;
PLATFORM_API void SetBeepHandler(TBeepHandler handler);

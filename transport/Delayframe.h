#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"

// What the two board setting frames share: the layout around their delay track bar and the
// storage of the delay in section APP of the settings file.
namespace delayframe {

// Design size 443 by 270, filling its parent, Courier New with 13-pixel characters.
void LayOut(TFrame* frame);
// A label of the frame, in the frame's font.
TLabel* NewLabel(TFrame* frame, const char* name, int left, int top, int width, int height,
                 const std::string& caption = "");
// The label in Courier New with characters of that height, in that colour.
void Highlight(TLabel* label, int pixels, TColor color);
// The delay track bar at that top: 1 (fastest) to 50, at 1, ticks below. The change handler is
// hooked last, so that building the track bar runs nothing.
TTrackBar* NewTrackBar(TFrame* frame, const char* name, int top, TNotifyEvent onChange);

// The delay stored under the key; 3 when the key is missing or holds no number.
std::int32_t ReadDelay(const char* key);
// Raises EIniFileException when the settings file refuses the write.
void WriteDelay(const char* key, std::int32_t delay);

}  // namespace delayframe

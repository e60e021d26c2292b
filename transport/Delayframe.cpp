/*
 * Builds the controls that the board setting frames have in common and keeps their delay in the
 * settings file. A frame is laid out first, then gets its labels and track bar, each placed on it
 * as parent. The delay functions keep no state: each opens the settings file anew and lets go of
 * it on return.
 */
#include "transport/Delayframe.h"

#include <memory>
#include <utility>

#include "utilities/Tulounit.h"

namespace delayframe {

namespace {
constexpr const char* FontName = "Courier New";
constexpr const char* Section = "APP";
constexpr std::int32_t DefaultDelay = 3;
}  // namespace

void LayOut(TFrame* frame) {
  frame->SetBounds(0, 0, 443, 270);
  frame->SetAlign(alClient);
  frame->Font()->Assign(FontName, 13);
}

TLabel* NewLabel(TFrame* frame, const char* name, int left, int top, int width, int height,
                 const std::string& caption) {
  auto* label = new TLabel(frame);
  label->SetName(name);
  label->SetBounds(left, top, width, height);
  label->SetCaption(caption);
  label->SetParent(frame);
  return label;
}

void Highlight(TLabel* label, int pixels, TColor color) { label->Font()->Assign(FontName, pixels, 0, color); }

TTrackBar* NewTrackBar(TFrame* frame, const char* name, int top, TNotifyEvent onChange) {
  auto* bar = new TTrackBar(frame);
  bar->SetName(name);
  bar->SetBounds(47, top, 290, 27);
  bar->SetOrientation(trHorizontal);
  bar->SetMax(50);
  bar->SetMin(1);
  bar->SetPosition(1);
  bar->SetPageSize(1);
  bar->SetFrequency(1);
  bar->SetTickMarks(tmBottomRight);
  bar->SetTickStyle(tsAuto);
  bar->SetParent(frame);
  bar->OnChange = std::move(onChange);
  return bar;
}

// The number comes back as stored and is not limited to the track bar's range of 1 to 50: a stored
// 80 is returned as 80.
std::int32_t ReadDelay(const char* key) {
  const std::unique_ptr<TIniFile> settings(OpenSettingsFile());
  return settings->ReadInteger(Section, key, DefaultDelay);
}

void WriteDelay(const char* key, std::int32_t delay) {
  const std::unique_ptr<TIniFile> settings(OpenSettingsFile());
  settings->WriteInteger(Section, key, delay);
}

}  // namespace delayframe

/*
 * Builds the parallel board's settings panel and keeps slider, caption and the board's delay in
 * step. The constructor applies the stored delay, slider moves reach the board through
 * TrackBar1Change, and WM_DESTROY writes the board's value back.
 */
#include "transport/SetPrintIOFrm.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "transport/Delayframe.h"
#include "transport/Paralleliicunit.h"

TSetPrintIOFrame* SetPrintIOFrame = nullptr;

namespace {
constexpr const char* DelayKey = "PARALLEL_IIC_DELAY";
const std::string DelayPrefix = "Parallel isp board Setting :";

// Upper-case hexadecimal of at least three digits: 888 gives 378.
std::string BaseAddressText(std::int32_t base) {
  // A 32-bit value has at most eight hex digits, so 16 bytes suffice.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03X", static_cast<unsigned>(base));
  return std::string("Parallel Base Address:0x") + digits;
}
}  // namespace

TSetPrintIOFrame::TSetPrintIOFrame(TComponent* owner, TIICBase* iic) : TFrame(owner), FIIC(iic) {
  delayframe::LayOut(this);
  Label2 = delayframe::NewLabel(this, "Label2", 12, 26, 32, 16, "Fast");
  TrackBar1 = delayframe::NewTrackBar(this, "TrackBar1", 21, [this](TObject* sender) { TrackBar1Change(sender); });
  Label1 = delayframe::NewLabel(this, "Label1", 339, 26, 32, 16, "Slow");
  Label3 = delayframe::NewLabel(this, "Label3", 72, 3, 234, 17);
  delayframe::Highlight(Label3, 15, clBlue);
  Label4 = delayframe::NewLabel(this, "Label4", 80, 50, 198, 17);
  delayframe::Highlight(Label4, 15, clBlue);

  // The cast is unchecked: iic must really be a TParallel_IIC_Base.
  Label4->SetCaption(BaseAddressText(static_cast<TParallel_IIC_Base*>(FIIC)->FBaseAddress));
  // Comes last because it uses TrackBar1 and Label3, directly and through the change handler.
  LoadSetting();
}

void TSetPrintIOFrame::LoadSetting() {
  const std::int32_t value = delayframe::ReadDelay(DelayKey);
  // Needed even though the handler also sets the delay: if the slider already stands at value, no
  // change event runs.
  FIIC->SetDelay(value);
  // Runs TrackBar1Change when the position moves, which limits a stored value above the range.
  TrackBar1->SetPosition(value);
  // Shows FDelay, not value, since the handler may have replaced it with the limited position.
  Label3->SetCaption(DelayPrefix + std::to_string(FIIC->FDelay));
}

void TSetPrintIOFrame::SaveSetting() { delayframe::WriteDelay(DelayKey, FIIC->FDelay); }

void TSetPrintIOFrame::TrackBar1Change(TObject*) {
  FIIC->SetDelay(TrackBar1->Position());
  Label3->SetCaption(DelayPrefix + std::to_string(FIIC->FDelay));
}

void TSetPrintIOFrame::WMDestroy(TMessage&) { SaveSetting(); }

void TSetPrintIOFrame::WndProc(TMessage& message) {
  if (message.Msg == WM_DESTROY)
    WMDestroy(message);
  else
    TFrame::WndProc(message);
}

#include "transport/SetCyUsbFrm.h"

#include <cstdint>
#include <string>

#include "transport/Cyusbiicunit.h"
#include "transport/Delayframe.h"

TSetCyUsbFrame* SetCyUsbFrame = nullptr;

namespace {
constexpr const char* DelayKey = "CY_IIC_DELAY";
const std::string DelayPrefix = "CyUSB isp board Setting :";

TCyUsbIIC_Base* UsbBoard(TIICBase* iic) { return static_cast<TCyUsbIIC_Base*>(iic); }
}  // namespace

TSetCyUsbFrame::TSetCyUsbFrame(TComponent* owner, TIICBase* iic) : TFrame(owner), FIIC(iic) {
  delayframe::LayOut(this);
  Label1 = delayframe::NewLabel(this, "Label1", 88, 46, 184, 16);
  delayframe::Highlight(Label1, 13, clRed);
  Label3 = delayframe::NewLabel(this, "Label3", 64, 2, 207, 17);
  delayframe::Highlight(Label3, 15, clBlue);
  Label2 = delayframe::NewLabel(this, "Label2", 12, 23, 32, 16, "Fast");
  Label4 = delayframe::NewLabel(this, "Label4", 339, 23, 32, 16, "Slow");
  TrackBar1 = delayframe::NewTrackBar(this, "TrackBar1", 18, [this](TObject* sender) { TrackBar1Change(sender); });

  LoadSetting();
  if (FIIC->FReady)
    DeviceAttached();
  else
    DeviceRemoved();
  // Hooked only now, so that nothing fires into a frame still being built.
  UsbBoard(FIIC)->OnAttach = [this] { DeviceAttached(); };
  UsbBoard(FIIC)->OnDetach = [this] { DeviceRemoved(); };
}

void TSetCyUsbFrame::LoadSetting() {
  const std::int32_t value = delayframe::ReadDelay(DelayKey);
  FIIC->SetDelay(value);
  // Runs TrackBar1Change when the position moves, which limits a stored value above the range.
  TrackBar1->SetPosition(value);
  Label3->SetCaption(DelayPrefix + std::to_string(value));
}

void TSetCyUsbFrame::SaveSetting() { delayframe::WriteDelay(DelayKey, FIIC->FDelay); }

void TSetCyUsbFrame::TrackBar1Change(TObject*) {
  FIIC->SetDelay(TrackBar1->Position());
  Label3->SetCaption(DelayPrefix + std::to_string(FIIC->FDelay));
}

void TSetCyUsbFrame::DeviceAttached() { Label1->SetCaption(""); }

void TSetCyUsbFrame::DeviceRemoved() { Label1->SetCaption("Not found cyusb device."); }

void TSetCyUsbFrame::WMDestroy(TMessage&) {
  // The board outlives the frame: its events must not point here afterwards, even when the
  // settings file refuses the delay.
  struct TUnhook {
    TCyUsbIIC_Base* Board;
    ~TUnhook() {
      Board->OnAttach = nullptr;
      Board->OnDetach = nullptr;
    }
  } unhook{UsbBoard(FIIC)};
  SaveSetting();
}

void TSetCyUsbFrame::WndProc(TMessage& message) {
  if (message.Msg == WM_DESTROY)
    WMDestroy(message);
  else
    TFrame::WndProc(message);
}

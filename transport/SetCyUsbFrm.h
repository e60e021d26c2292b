#pragma once
#include "platform/Messages.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "transport/Iicunit.h"

// The USB board's settings: its bus delay on a track bar, stored in the settings file when the
// frame's window is destroyed, and whether a board device is open, followed live through the
// board's OnAttach and OnDetach events for as long as the frame exists.
class TSetCyUsbFrame : public TFrame {
public:
  // iic is the current USB board object (a TCyUsbIIC_Base); the frame borrows it, applies the
  // stored delay and hooks the board's events.
  TSetCyUsbFrame(TComponent* owner, TIICBase* iic);

  TLabel* Label1;
  TLabel* Label3;
  TLabel* Label2;
  TLabel* Label4;
  TTrackBar* TrackBar1;

  void TrackBar1Change(TObject* sender);
  void DeviceAttached();
  void DeviceRemoved();
  // WM_DESTROY goes to WMDestroy and stops there; everything else to the inherited handling.
  void WndProc(TMessage& message) override;

private:
  void WMDestroy(TMessage& message);
  void LoadSetting();
  void SaveSetting();

  TIICBase* FIIC;
};

// The live USB frame; set and cleared by the board manager.
extern TSetCyUsbFrame* SetCyUsbFrame;

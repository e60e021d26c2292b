#pragma once
#include "platform/Messages.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "transport/Iicunit.h"

// The parallel-port board's settings: its bus delay on a track bar, stored in the settings file
// when the frame's window is destroyed, and the port's base address.
class TSetPrintIOFrame : public TFrame {
public:
  // iic is the current parallel board object; the frame borrows it and applies the stored delay.
  TSetPrintIOFrame(TComponent* owner, TIICBase* iic);

  TLabel* Label2;
  TTrackBar* TrackBar1;
  TLabel* Label1;
  TLabel* Label3;
  TLabel* Label4;

  void TrackBar1Change(TObject* sender);
  // WM_DESTROY goes to WMDestroy and stops there; everything else to the inherited handling.
  void WndProc(TMessage& message) override;

private:
  void WMDestroy(TMessage& message);
  void LoadSetting();
  void SaveSetting();

  TIICBase* FIIC;
};

// The live parallel frame; set and cleared by the board manager.
extern TSetPrintIOFrame* SetPrintIOFrame;

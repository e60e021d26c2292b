#pragma once
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// The program's own About window, shown modally by the main window.
class TAboutForm : public TForm {
public:
  explicit TAboutForm(TComponent* owner);

  TLabel* Label1;
  TButton* Button1;

  void Button1Click(TObject* sender);
};

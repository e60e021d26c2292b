/*
 * Builds the About window in code, a dialog of fixed size with a title label and a button whose
 * handler closes it.
 */
#include "host/AboutFrm.h"

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
  SetCaption("About...");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(377);
  SetClientHeight(151);
  Font()->Assign("MS Sans Serif", 11);

  // The form passed to the constructor owns the control and frees it; the parent set below is
  // where it shows.
  Label1 = new TLabel(this);
  Label1->SetCaption("Zel Tavlik Tool ");
  Label1->SetBounds(105, 18, 167, 22);
  Label1->Font()->Assign("MS Reference Sans Serif", 19, fsBold);
  Label1->SetParent(this);

  Button1 = new TButton(this);
  Button1->SetCaption("Close");
  Button1->SetBounds(124, 112, 129, 25);
  Button1->Font()->Assign("MS Sans Serif", 13);
  Button1->SetTabOrder(0);
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
  Button1->SetParent(this);
}

void TAboutForm::Button1Click(TObject*) { Close(); }

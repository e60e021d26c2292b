/*
 * Builds the About window in code and runs it modally. ShowAboutForm creates the form, whose
 * constructor places the controls, fills the fixed texts and hooks the events. The flash names
 * join Memo1 only when OnShow fires, and the form is freed once ShowModal returns.
 */
#include "plugin/AboutFrm.h"

#include <memory>

#include "platform/Classes.h"
#include "platform/ui/StdCtrls.h"
#include "plugin/Flashtypeunit.h"

namespace {

// Must be UTF-8: the memo converts its lines with QString::fromStdString.
const char* const UpdateList[] = {
    "Update List:",
    "1 V1.1 解决 W25X10 Erase 出错的问题",
    "2 V1.2 支持 QBN 格式文件",
    "3 V1.3 增加 Fast Isp,支持 Flash EN25P10",
    "4 V1.4 修改烧录失败还继续烧录的问题",
};

template <class T>
T* Place(TForm* form, int left, int top, int width, int height) {
  T* control = new T(form);
  control->SetBounds(left, top, width, height);
  control->SetParent(form);
  return control;
}

// Makes unique_ptr end the form through Free(), on the early return too.
struct TFreeForm {
  void operator()(TForm* form) const { form->Free(); }
};

}  // namespace

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
  SetCaption("About...");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu);
  SetClientWidth(377);
  SetClientHeight(375);
  Font()->Assign("MS Sans Serif", 11);

  Label1 = Place<TLabel>(this, 107, 20, 162, 22);
  Label1->SetCaption("HVZ3310 Isp V1.4");
  Label1->Font()->Assign("MS Reference Sans Serif", 19, fsBold);

  Label2 = Place<TLabel>(this, 116, 47, 144, 16);
  Label2->SetCaption("support@tavlik.example");
  Label2->Font()->Assign("MS Sans Serif", 13, 0, clBlue);

  Button1 = Place<TButton>(this, 124, 75, 129, 25);
  Button1->SetCaption("Close");
  Button1->Font()->Assign("MS Sans Serif", 13);
  Button1->SetTabOrder(0);
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

  Memo1 = Place<TMemo>(this, 12, 112, 353, 121);
  Memo1->Font()->Assign("Courier New", 13);
  // With no horizontal bar, long lines wrap at the memo's width.
  Memo1->SetScrollBars(ssVertical);
  Memo1->SetTabOrder(1);
  Memo1->Lines()->Add("Support Flash:");

  // Sets no font of its own, so it follows the form's 11-pixel one.
  Memo2 = Place<TMemo>(this, 12, 240, 353, 121);
  Memo2->SetScrollBars(ssVertical);
  Memo2->SetTabOrder(2);
  for (const char* line : UpdateList) Memo2->Lines()->Add(line);

  OnShow = [this](TObject* sender) { FormShow(sender); };
}

// Appends below the heading on each show, so a form shown twice would list the names twice;
// ShowAboutForm builds a new one per call.
void TAboutForm::FormShow(TObject*) { AddFlashNames(Memo1->Lines(), FlashTypes, FlashTypeCount); }

void TAboutForm::Button1Click(TObject*) { Close(); }

// With count 4 this adds rows 1, 2 and 3; with 0 or 1, nothing.
void AddFlashNames(TStrings* lines, const TFlashType* rows, std::uint8_t count) {
  for (int i = 1; i < count; ++i) lines->Add(rows[i].Name);
}

void ShowAboutForm(TForm* mainForm) {
  const std::unique_ptr<TAboutForm, TFreeForm> form(new TAboutForm(mainForm));
  // No Qt application in the process: there is nothing to show the window on, and no loop to run.
  if (!form->Widget()) return;
  // Centred as it shows, by halves rounded toward zero; left partly off the screen when the main
  // form is.
  form->SetPosition(mainForm ? poOwnerFormCenter : poScreenCenter);
  form->ShowModal();
}

#pragma once
#include <cstdint>

#include "platform/ui/Forms.h"

class TButton;
class TLabel;
class TMemo;
class TStrings;
struct TFlashType;

// The plug-in's About window: title and version, contact, the supported flash parts, the update
// history.
class TAboutForm : public TForm {
public:
  explicit TAboutForm(TComponent* owner);

  void FormShow(TObject* sender);
  void Button1Click(TObject* sender);

  TLabel* Label1;
  TLabel* Label2;
  TButton* Button1;
  TMemo* Memo1;
  TMemo* Memo2;
};

// Appends the names of rows 1 to count - 1; row 0 stands for no known part.
void AddFlashNames(TStrings* lines, const TFlashType* rows, std::uint8_t count);

// Shows a fresh About window modally, centred over the main form (over the screen without one),
// and deletes it when it closes. Without a window system it shows nothing.
void ShowAboutForm(TForm* mainForm);

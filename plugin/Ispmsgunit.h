#pragma once

class TForm;

// Keeps the host's main window: the target of the progress messages.
class TIspMsgUnit {
public:
  TIspMsgUnit() = default;
  void SetMainForm(TForm* form) { FMainForm = form; }
  TForm* GetMainForm() const { return FMainForm; }

private:
  TForm* FMainForm = nullptr;
};

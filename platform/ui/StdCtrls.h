#pragma once
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/ui/Controls.h"

// Its text shows whole: the widget grows to the text where the designed size is smaller.
class PLATFORM_API TLabel : public TControl {
public:
  explicit TLabel(TComponent* owner);
  void SetCaption(const std::string& caption) override;
};

class PLATFORM_API TButton : public TWinControl {
public:
  explicit TButton(TComponent* owner);
  // As a user's click: runs OnClick.
  void Click();
};

// SetChecked runs OnClick when the state changes, as a click does, and nothing when it does not.
class PLATFORM_API TCheckBox : public TWinControl {
public:
  explicit TCheckBox(TComponent* owner);
  bool Checked() const { return FChecked; }
  void SetChecked(bool checked);

private:
  bool FChecked = false;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// Items shows in the list at once. SetItemIndex runs nothing; only the user's pick runs OnChange.
class PLATFORM_API TComboBox : public TWinControl {
public:
  explicit TComboBox(TComponent* owner);
  ~TComboBox() override;
  TStrings* Items() { return FItems.get(); }
  int ItemIndex() const;
  void SetItemIndex(int index);  // -1 selects nothing
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle style);
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int height);

  TNotifyEvent OnChange;

private:
  std::unique_ptr<TStrings> FItems;
  TComboBoxStyle FStyle = csDropDown;
  int FItemHeight = 13;
  int FItemIndex = -1;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Lines is the memo's text: a line added through it shows in the widget at once.
class PLATFORM_API TMemo : public TWinControl {
public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  TStrings* Lines() { return FLines.get(); }
  void Clear() { FLines->Clear(); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle style);

private:
  std::unique_ptr<TStrings> FLines;
  bool FReadOnly = false;
  TScrollStyle FScrollBars = ssNone;
};

// While disabled, no control inside it takes input.
class PLATFORM_API TGroupBox : public TWinControl {
public:
  explicit TGroupBox(TComponent* owner);
};

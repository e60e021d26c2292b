#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/ui/Controls.h"

class TPopupMenu;

class PLATFORM_API TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  // As the user's pick: runs OnClick.
  void Click();
  TNotifyEvent OnClick;

private:
  friend class TPopupMenu;
  std::string FCaption;
  TPopupMenu* FMenu = nullptr;
};

// A menu that pops up at a point of the screen. Popup returns when the menu has closed; the
// picked item's OnClick has run by then.
class PLATFORM_API TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  void Add(TMenuItem* item);
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const;  // null out of range
  // Removes every item and frees it.
  void Clear();
  void Popup(int screenX, int screenY);

private:
  friend class TMenuItem;
  void Remove(TMenuItem* item);
  std::vector<TMenuItem*> FItems;
};

// What Popup does instead of showing the menu (tests pick an item or record the point); empty: show.
using TPopupHandler = std::function<void(TPopupMenu& menu, int screenX, int screenY)>;
PLATFORM_API void SetPopupHandler(TPopupHandler handler);

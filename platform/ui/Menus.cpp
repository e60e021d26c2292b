#include "platform/ui/Menus.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "platform/ui/Widgetlink.h"

namespace {
TPopupHandler PopupHandler;
}  // namespace

void SetPopupHandler(TPopupHandler handler) { PopupHandler = std::move(handler); }

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  if (FMenu) FMenu->Remove(this);
}

void TMenuItem::SetCaption(const std::string& caption) { FCaption = caption; }

void TMenuItem::Click() {
  // A copy: the handler may free its item (a menu that rebuilds itself) and still use what it holds.
  if (const TNotifyEvent handler = OnClick) handler(this);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {}

TPopupMenu::~TPopupMenu() {
  for (TMenuItem* item : FItems) item->FMenu = nullptr;
}

void TPopupMenu::Add(TMenuItem* item) {
  if (!item || item->FMenu == this) return;
  if (item->FMenu) item->FMenu->Remove(item);
  FItems.push_back(item);
  item->FMenu = this;
}

TMenuItem* TPopupMenu::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

void TPopupMenu::Clear() {
  while (!FItems.empty()) FItems.back()->Free();  // each leaves the list as it goes
}

void TPopupMenu::Remove(TMenuItem* item) {
  std::erase(FItems, item);
  item->FMenu = nullptr;
}

void TPopupMenu::Popup(int screenX, int screenY) {
  if (PopupHandler) {
    PopupHandler(*this, screenX, screenY);
    return;
  }
  if (!uilayer::HasWidgets()) return;
  QMenu menu;
  std::vector<std::pair<QAction*, TMenuItem*>> actions;
  for (TMenuItem* item : FItems) {
    if (item->Caption() == "-")
      menu.addSeparator();
    else
      actions.emplace_back(menu.addAction(uilayer::ToQ(item->Caption())), item);
  }
  QAction* picked = menu.exec(QPoint(screenX, screenY));
  for (const auto& [action, item] : actions)
    if (action == picked) {
      // The menu may have changed while it was open; an item that has gone runs nothing.
      if (std::find(FItems.begin(), FItems.end(), item) != FItems.end()) item->Click();
      break;
    }
}

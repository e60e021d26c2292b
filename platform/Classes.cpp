/*
 * Implements string lists over a vector and a tree of components in which an owner deletes what it
 * owns, last created first. Destruction has two steps: BeforeDestruction runs first, then the
 * destructor empties the list and leaves the owner's. FDestroying and FDeleting keep either step
 * from starting twice on one component.
 */
#include "platform/Classes.h"

TStrings::~TStrings() = default;

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (Get(i) == s) return i;
  return -1;
}

std::string TStrings::Text() const {
  std::string text;
  for (int i = 0, n = Count(); i < n; ++i) text += Get(i) + "\n";
  return text;
}

int TStringList::Add(const std::string& s) {
  FItems.push_back(s);
  return static_cast<int>(FItems.size()) - 1;
}

void TStringList::Clear() { FItems.clear(); }

int TStringList::Count() const { return static_cast<int>(FItems.size()); }

std::string TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) return {};
  return FItems[static_cast<size_t>(index)];
}

void TStringList::Put(int index, const std::string& s) {
  if (index >= 0 && index < Count()) FItems[static_cast<size_t>(index)] = s;
}

void TStringList::Insert(int index, const std::string& s) {
  // An index equal to Count() appends: with 3 items, 3 adds at the end and 4 is ignored.
  if (index < 0 || index > Count()) return;
  FItems.insert(FItems.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

TObject::~TObject() = default;

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
  if (owner) owner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  FDeleting = true;
  // Does nothing after Free; on a plain delete the derived parts are already gone, so TComponent's
  // own BeforeDestruction runs.
  BeginDestruction(this);
  DestroyComponents();
  if (FOwner) std::erase(FOwner->FComponents, this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return FComponents[static_cast<size_t>(index)];
}

void TComponent::Free() {
  if (FDeleting) return;
  FDeleting = true;
  // Must precede the delete, while the virtual call still reaches the derived class.
  BeginDestruction(this);
  delete this;
}

void TComponent::BeginDestruction(TComponent* component) {
  if (component->FDestroying) return;
  component->FDestroying = true;
  component->BeforeDestruction();
}

void TComponent::DeleteComponent(TComponent* component) {
  if (component->FDeleting) return;
  component->FDeleting = true;
  delete component;
}

void TComponent::BeforeDestruction() { BeginDestructionOfEach(FComponents); }

void TComponent::DestroyComponents() {
  // The list is read afresh each round, since a deleted component's destructor erases it from
  // here.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    if (last->FDeleting) {  // already on its way out elsewhere: it only leaves the list
      FComponents.pop_back();
      // Without this, its destructor would later reach into an owner that no longer exists.
      last->FOwner = nullptr;
      continue;
    }
    DeleteComponent(last);
  }
}

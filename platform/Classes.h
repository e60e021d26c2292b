#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platformapi.h"

// An ordered list of text lines. The plug-in sees the host's log list only through this interface.
class PLATFORM_API TStrings {
public:
  virtual ~TStrings();
  virtual int Add(const std::string& s) = 0;  // returns the new line's index
  virtual void Clear() = 0;
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;  // "" for an index out of range
  virtual void Put(int index, const std::string& s) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;

  std::string operator[](int index) const { return Get(index); }
  int IndexOf(const std::string& s) const;  // exact match, -1 when absent
  std::string Text() const;                 // lines joined, each ending in "\n"
};

class PLATFORM_API TStringList : public TStrings {
public:
  int Add(const std::string& s) override;
  void Clear() override;
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;

private:
  std::vector<std::string> FItems;
};

// The root of the class tree; event handlers receive their sender as a TObject.
class PLATFORM_API TObject {
public:
  virtual ~TObject();
};

// A component belongs to its owner: deleting the owner deletes what it owns.
//
// Delete components through Free() (or FreeAndNil): it first destroys the component's window and
// those of its children, so that WM_DESTROY reaches each one's own handler while the whole object
// is still intact, then frees the controls it parents and the components it owns, then the object.
// An exception raised while a window is destroyed never leaves Free(): the application object
// shows it and the deletion goes on. A plain delete (a component on the stack) runs the same steps
// from the base destructor, when the derived parts are already gone.
class PLATFORM_API TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Does nothing while the component is already being deleted.
  void Free();

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  std::intptr_t Tag() const { return FTag; }
  void SetTag(std::intptr_t tag) { FTag = tag; }

protected:
  // The first step of a deletion, while the whole object is intact; windowed controls destroy
  // their windows here. The base starts the deletion of what the component owns.
  virtual void BeforeDestruction();
  // Runs the first step once, whichever way the deletion began.
  static void BeginDestruction(TComponent* component);
  // Runs the first step for each listed component that has not had it, looking again after each:
  // a window's WM_DESTROY handler may free or add some of them.
  template <class C>
  static void BeginDestructionOfEach(const std::vector<C*>& components) {
    for (;;) {
      const auto next = std::find_if(components.begin(), components.end(),
                                     [](const TComponent* c) { return !c->FDestroying; });
      if (next == components.end()) return;
      BeginDestruction(*next);
    }
  }
  // Deletes a component whose deletion the caller has begun (a parent freeing its controls).
  static void DeleteComponent(TComponent* component);
  // Frees what the component owns, last made first.
  void DestroyComponents();

private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::string FName;
  std::intptr_t FTag = 0;
  bool FDestroying = false;  // the first step has run or is running
  bool FDeleting = false;    // the object is on its way out
};

// Frees the component (when set) and clears the pointer first, as the globals that name
// frames and panels need.
template <class T>
void FreeAndNil(T*& component) {
  T* c = component;
  component = nullptr;
  if (c) c->Free();
}

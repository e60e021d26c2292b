/*
 * Keeps the open key as a path string and asks the classesroot functions about it on each
 * operation. OpenKey resolves a path and replaces the state only on success; WriteString splits
 * the stored path again. SetRootKey must come first, as the initial root opens no keys.
 */
#include "platform/Registry.h"

#include <optional>

#include "platform/Classesroot.h"

namespace {

// "a\b" gives two names and an empty path gives none, meaning the root itself; an empty name
// between separators gives nullopt.
std::optional<classesroot::TKeyPath> SplitPath(const std::string& path) {
  classesroot::TKeyPath names;
  if (path.empty()) return names;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = path.find('\\', start);
    std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty()) return std::nullopt;
    names.push_back(std::move(name));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

}  // namespace

TRegistry::TRegistry(DWORD access) : FAccess(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY key) {
  CloseKey();
  FRootKey = key;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string path = key;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  // With "txt" open, "shell" becomes "txt\shell", "\shell" becomes "shell", and "" stays at "txt".
  if (!path.empty() && path.front() == '\\')
    path.erase(0, 1);
  else if (FOpen && !FCurrentPath.empty())
    path = path.empty() ? FCurrentPath : FCurrentPath + "\\" + path;
  const auto names = SplitPath(path);
  if (!names || FRootKey != HKEY_CLASSES_ROOT) return false;
  // Without the right to create subkeys, canCreate is ignored and the key must exist.
  const bool opened = canCreate && (FAccess & KEY_CREATE_SUB_KEY) ? classesroot::CanHoldKey(*names)
                                                                   : classesroot::KeyExists(*names);
  if (!opened) return false;
  FOpen = true;
  FCurrentPath = path;
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FCurrentPath.clear();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // The dereference holds because OpenKey stores only paths that SplitPath accepted.
  const bool stored = FOpen && (FAccess & KEY_SET_VALUE) &&
                      classesroot::WriteValue(*SplitPath(FCurrentPath), name, value);
  if (!stored) throw ERegistryException("Failed to set data for '" + name + "'");
}

#pragma once
#include <cstdint>
#include <string>

#include "platform/Platformapi.h"
#include "platform/Sysutils.h"
#include "platform/Windef.h"

// The registry's root keys. HKEY_CLASSES_ROOT is kept in the files by which a Linux desktop types
// files and opens them with a program (Classesroot.h); the other roots hold nothing here.
using HKEY = std::uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// Access rights of an accessor.
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

// A value that could not be stored: "Failed to set data for '<value name>'".
class PLATFORM_API ERegistryException : public Exception {
public:
  using Exception::Exception;
};

// The registry accessor: one open key at a time below the root key. Key paths use '\' between
// their names; a path that starts with '\' is taken from the root, any other from the open key.
// Names compare without regard to case. The value named "" is the key's default value.
class PLATFORM_API TRegistry {
public:
  explicit TRegistry(DWORD access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY key);  // closes the open key
  // The open key's path from the root, "" while none is open.
  const std::string& CurrentPath() const { return FCurrentPath; }

  // Opens the key, creating it (and the keys on the way) when canCreate is set; false when it does
  // not exist or cannot be held, and the key open before stays open.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  // Raises ERegistryException when no key is open or the value cannot be stored.
  void WriteString(const std::string& name, const std::string& value);

private:
  DWORD FAccess;
  HKEY FRootKey = HKEY_CURRENT_USER;
  bool FOpen = false;
  std::string FCurrentPath;
};

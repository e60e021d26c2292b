#pragma once
#include <cstdint>
#include <string>

// Registers one file extension with the desktop: its files get the type FFileType, show the
// program's icon FIconIndex and open in the program FExeName. The caller sets the fields before
// each Register; one object serves for any number of extensions.
class TAssFile {
public:
  TAssFile() = default;

  // Writes the extension's type name, the type's icon and its open command below
  // HKEY_CLASSES_ROOT. A value that cannot be stored raises ERegistryException, and the values
  // written before it stay.
  void Register();

  std::string FExt;        // with its leading dot, for example ".qbn"
  std::string FFileType;   // the type name
  std::string FExeName;    // the program's full path
  std::int32_t FIconIndex = 0;  // 0 the application's icon, 1 the icon for its files
};

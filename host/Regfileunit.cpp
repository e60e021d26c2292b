#include "host/Regfileunit.h"

#include "platform/Registry.h"

void TAssFile::Register() {
  TRegistry registry(KEY_ALL_ACCESS);
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  // Each write raises by itself when its key could not be opened, so the results are not tested.
  registry.OpenKey(FExt, true);
  registry.WriteString("", FFileType);
  registry.CloseKey();
  registry.OpenKey(FFileType + "\\DefaultIcon", true);
  registry.WriteString("", FExeName + "," + std::to_string(FIconIndex));
  registry.CloseKey();
  registry.OpenKey(FFileType + "\\Shell\\Open\\Command", true);
  registry.WriteString("", "\"" + FExeName + "\" %1");
  registry.CloseKey();
}

#pragma once
#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "platform/Windef.h"

class TForm;
class TIICBase;

// Finds the chip plug-ins in mcu/ of the program folder and keeps exactly one of them mapped.
// Each wrapper calls its export when the mapped library has it and gives a fixed default when not.
// No selection, load or unload may run while an export call is in progress: it would release the
// code that is running. Keeping commands out during an operation is the main window's part.
class TDllManager {
public:
  // Every plug-in loaded is handed mainForm, the scan's candidates included.
  explicit TDllManager(TForm* mainForm);
  ~TDllManager();
  TDllManager(const TDllManager&) = delete;
  TDllManager& operator=(const TDllManager&) = delete;

  TStringList* GetDllFiles() const { return FDllFiles; }
  TStringList* GetMcuNames() const { return FMcuNames; }

  void UnloadDll();
  bool LoadDll(const std::string& path);
  bool SelectDll(std::int32_t index);

  std::string GetMcuName();
  void SetIICInterFace(TIICBase* iic);
  void SetMainFrm(TForm* form);
  bool SupportReset();
  bool SupportErase();
  bool SupportExtFunc();
  void About();
  void Setup();
  bool ExtFunc(const std::string& fileName);
  bool Write(const std::string& fileName);
  bool Erase();
  bool Reset();
  std::string GetIspFileExt();
  std::string GetExtFuncName();
  void SetInfoList(TStrings* list);

  // Index of the current plug-in in both lists, -1 for none; the main window reads it directly.
  std::int32_t FCurIndex = -1;
  // Outcome of the last load, or false after a refused selection.
  bool FLoaded = false;
  HMODULE FHandle = nullptr;

private:
  using TTextEntry = void (*)(char*);
  using TIICEntry = void (*)(TIICBase*);
  using TFormEntry = void (*)(TForm*);
  using TBoolEntry = bool (*)();
  using TProcEntry = void (*)();
  using TNameEntry = bool (*)(const char*);
  using TListEntry = void (*)(TStrings*);

  // The exports of the mapped library, null where it lacks one.
  struct TEntryPoints {
    TTextEntry SUMcuName = nullptr;
    TIICEntry SetIICInterFace = nullptr;
    TFormEntry SetMainFrm = nullptr;
    TBoolEntry SupportReset = nullptr;
    TBoolEntry SupportErase = nullptr;
    TBoolEntry SupportExtFunc = nullptr;
    TProcEntry About = nullptr;
    TProcEntry Setup = nullptr;
    TNameEntry ExtFunc = nullptr;
    TNameEntry Write = nullptr;
    TBoolEntry Erase = nullptr;
    TBoolEntry Reset = nullptr;
    TTextEntry SetIspFileExt = nullptr;
    TTextEntry ExtFuncName = nullptr;
    TListEntry SetInfoList = nullptr;
  };

  void SearchDll();
  void BindEntries();
  template <class F>
  void Bind(F& entry, const char* name);

  TForm* FMainForm;
  TStringList* FDllFiles;
  TStringList* FMcuNames;
  TEntryPoints FEntries;
};

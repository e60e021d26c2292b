/*
 * Scans the plug-in folder, maps one library at a time and forwards calls to the exports it has. A
 * candidate that loads enters two parallel lists, one of paths and one of names, so a single index
 * serves both. Loading fills the table of entry points and hands over the interface object and the
 * main form. Unloading clears the table, and the wrappers then fall back to their defaults.
 */
#include "host/Dllmanagerunit.h"

#include "platform/Winapi.h"
#include "transport/Iicunit.h"

namespace {

const char PluginFolder[] = "mcu/";
const char PluginPattern[] = "*.so";

// The plug-ins write their answers into a buffer of this size and are handed no size.
constexpr int TextBufferSize = 256;

// The fallback stands for a missing export only. An export that writes nothing leaves the zeroed
// buffer as it is and yields an empty text.
template <class F>
std::string CallText(F entry, const char* fallback) {
  if (!entry) return fallback;
  char buffer[TextBufferSize] = {};
  entry(buffer);
  buffer[TextBufferSize - 1] = '\0';  // an answer that overruns its terminator still ends here
  return buffer;
}

template <class F, class... A>
bool CallBool(F entry, A... args) {
  return entry ? entry(args...) : false;
}

template <class F, class... A>
void CallProc(F entry, A... args) {
  if (entry) entry(args...);
}

}  // namespace

TDllManager::TDllManager(TForm* mainForm)
    : FMainForm(mainForm), FDllFiles(new TStringList), FMcuNames(new TStringList) {
  SearchDll();
}

TDllManager::~TDllManager() {
  UnloadDll();
  delete FDllFiles;
  delete FMcuNames;
}

void TDllManager::SearchDll() {
  const std::string folder = GetProgramFolder() + PluginFolder;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + PluginPattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string path = folder + entry.cFileName;
    if (LoadDll(path)) {
      // The count before the two Add calls is the index this plug-in is about to get: 0 for the
      // first one found.
      FCurIndex = FDllFiles->Count();
      // The name has to be asked for now, while this library is mapped; the next candidate's load
      // releases it.
      FMcuNames->Add(GetMcuName());
      FDllFiles->Add(path);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  // The last candidate was no plug-in: map the last one that was.
  if (!FLoaded && FCurIndex >= 0) LoadDll(FDllFiles->Get(FCurIndex));
}

// May be called with nothing mapped. FLoaded and FCurIndex stay as they are; LoadDll sets the
// first, SearchDll and SelectDll the second.
void TDllManager::UnloadDll() {
  if (FHandle) FreeLibrary(FHandle);
  FHandle = nullptr;
  // The old pointers lead into code that is no longer mapped, and the wrappers test for null only.
  FEntries = {};
}

template <class F>
void TDllManager::Bind(F& entry, const char* name) {
  // A name the library lacks gives null. The cast checks nothing, so the types in TEntryPoints
  // must match the signatures the plug-ins export.
  entry = reinterpret_cast<F>(GetProcAddress(FHandle, name));
}

void TDllManager::BindEntries() {
  Bind(FEntries.SUMcuName, "SUMcuName");
  Bind(FEntries.SetIICInterFace, "SetIICInterFace");
  Bind(FEntries.SetMainFrm, "SetMainFrm");
  Bind(FEntries.SupportReset, "SupportReset");
  Bind(FEntries.SupportErase, "SupportErase");
  Bind(FEntries.SupportExtFunc, "SupportExtFunc");
  Bind(FEntries.About, "About");
  Bind(FEntries.Setup, "Setup");
  Bind(FEntries.ExtFunc, "ExtFunc");
  Bind(FEntries.Write, "Write");
  Bind(FEntries.Erase, "Erase");
  Bind(FEntries.Reset, "Reset");
  Bind(FEntries.SetIspFileExt, "SetIspFileExt");
  Bind(FEntries.ExtFuncName, "ExtFuncName");
  Bind(FEntries.SetInfoList, "SetInfoList");
}

bool TDllManager::LoadDll(const std::string& path) {
  // Always released first, the same file too: a plug-in mapped again starts afresh.
  UnloadDll();
  FLoaded = false;
  FHandle = LoadLibraryA(path.c_str());
  if (!FHandle) return false;
  BindEntries();
  // This export is what marks a library as a plug-in; any of the others may be missing.
  if (!FEntries.SUMcuName) {
    UnloadDll();
    return false;
  }
  // A freshly mapped library knows neither object, so both are handed over on each load.
  SetIICInterFace(CurrentIIC);
  SetMainFrm(FMainForm);
  FLoaded = true;
  return true;
}

// An index outside the list, -1 included, is refused and leaves the mapped plug-in and FCurIndex
// alone. The current index is not loaded a second time.
bool TDllManager::SelectDll(std::int32_t index) {
  if (index < 0 || index >= FDllFiles->Count()) {
    FLoaded = false;
    return false;
  }
  if (index == FCurIndex) return FLoaded;
  if (LoadDll(FDllFiles->Get(index))) {
    // Moved only after a successful load, so that the fallback below still finds the previous
    // plug-in.
    FCurIndex = index;
    return true;
  }
  // The file is gone or broken since the scan: the previous plug-in comes back.
  return FCurIndex >= 0 && LoadDll(FDllFiles->Get(FCurIndex));
}

std::string TDllManager::GetMcuName() { return CallText(FEntries.SUMcuName, "NONE"); }

void TDllManager::SetIICInterFace(TIICBase* iic) { CallProc(FEntries.SetIICInterFace, iic); }

void TDllManager::SetMainFrm(TForm* form) { CallProc(FEntries.SetMainFrm, form); }

bool TDllManager::SupportReset() { return CallBool(FEntries.SupportReset); }

bool TDllManager::SupportErase() { return CallBool(FEntries.SupportErase); }

bool TDllManager::SupportExtFunc() { return CallBool(FEntries.SupportExtFunc); }

void TDllManager::About() { CallProc(FEntries.About); }

void TDllManager::Setup() { CallProc(FEntries.Setup); }

// c_str() hands an empty name over as a lone terminator, never as null.
bool TDllManager::ExtFunc(const std::string& fileName) { return CallBool(FEntries.ExtFunc, fileName.c_str()); }

bool TDllManager::Write(const std::string& fileName) { return CallBool(FEntries.Write, fileName.c_str()); }

bool TDllManager::Erase() { return CallBool(FEntries.Erase); }

bool TDllManager::Reset() { return CallBool(FEntries.Reset); }

// In spite of its name the export is a query: it writes its text into the buffer it is given.
std::string TDllManager::GetIspFileExt() { return CallText(FEntries.SetIspFileExt, ""); }

std::string TDllManager::GetExtFuncName() { return CallText(FEntries.ExtFuncName, ""); }

void TDllManager::SetInfoList(TStrings* list) { CallProc(FEntries.SetInfoList, list); }

// The plug-in's boundary: library load and unload, and the fifteen exports the host binds by name.
#include <cstring>

#include "plugin/AboutFrm.h"
#include "plugin/Fastunit.h"
#include "plugin/Flowunit.h"
#include "plugin/Ispunit.h"

class TStrings;
class TIICBase;

#define HVZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char McuName[] = "HVZ3310";
const char ExtName[] = "Fast ISP";
const char FileFilter[] = "(*.qbn;*.hex;*.bin;*.h00;*.b00)|*.qbn;*.hex;*.bin;*.h00;*.b00";

// Message pumping during programming can bring a second operation in; it must find the chip busy.
bool OperationRunning = false;

template <class F>
bool RunOperation(F operation) {
  if (OperationRunning || !IspUnit) return false;
  OperationRunning = true;
  bool result = false;
  try {
    result = operation();
  } catch (...) {
    result = false;  // nothing may cross the boundary
  }
  OperationRunning = false;
  return result;
}

void CopyText(char* buffer, const char* text) {
  if (buffer) std::memcpy(buffer, text, std::strlen(text) + 1);
}

// A null name is the host's empty text.
const char* NameOf(const char* fileName) { return fileName ? fileName : ""; }

__attribute__((constructor)) void Load() {
  try {
    LibraryAttach();
  } catch (...) {
  }
}

__attribute__((destructor)) void Unload() { LibraryDetach(); }

}  // namespace

HVZ_EXPORT void SUMcuName(char* buffer) { CopyText(buffer, McuName); }

HVZ_EXPORT void SetIICInterFace(TIICBase* iic) {
  if (IspUnit) IspUnit->SetIIC(iic);
}

HVZ_EXPORT void SetMainFrm(TForm* form) {
  if (IspUnit) IspUnit->SetMainForm(form);
}

HVZ_EXPORT bool SupportReset() { return true; }
HVZ_EXPORT bool SupportErase() { return true; }
HVZ_EXPORT bool SupportExtFunc() { return true; }

HVZ_EXPORT void About() {
  try {
    ShowAboutForm(IspUnit ? IspUnit->GetMainForm() : nullptr);
  } catch (...) {
    // nothing may cross the boundary
  }
}

HVZ_EXPORT void Setup() {}

HVZ_EXPORT bool Write(const char* fileName) {
  return RunOperation([&] { return RunWrite(NameOf(fileName)); });
}

HVZ_EXPORT bool ExtFunc(const char* fileName) {
  return RunOperation([&] { return RunExtFunc(NameOf(fileName)); });
}

HVZ_EXPORT bool Erase() { return RunOperation([] { return RunErase(); }); }

HVZ_EXPORT bool Reset() { return RunOperation([] { return RunReset(); }); }

HVZ_EXPORT void ExtFuncName(char* buffer) { CopyText(buffer, ExtName); }

HVZ_EXPORT void SetInfoList(TStrings* list) {
  if (IspUnit) IspUnit->SetList(list);
}

HVZ_EXPORT void SetIspFileExt(char* buffer) { CopyText(buffer, FileFilter); }

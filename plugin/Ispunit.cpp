#include "plugin/Ispunit.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Classes.h"
#include "platform/Winapi.h"

TIspUnit* IspUnit = nullptr;
std::FILE* ErrorLog = nullptr;
std::FILE* IspUnitLog = nullptr;

std::FILE* OpenDebugFile(const char* name) {
  const std::string path = GetProgramFolder() + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (!file) close(fd);
  return file;
}

TIspUnit::TIspUnit() { IspUnitLog = OpenDebugFile("1.txt"); }

TIspUnit::~TIspUnit() {
  if (IspUnitLog) std::fclose(IspUnitLog);
  IspUnitLog = nullptr;
}

void LibraryAttach() {
  ErrorLog = OpenDebugFile("error.txt");
  IspUnit = new TIspUnit;
}

void LibraryDetach() {
  delete IspUnit;
  IspUnit = nullptr;
  if (ErrorLog) std::fclose(ErrorLog);
  ErrorLog = nullptr;
}

void AddInfo(std::string line) {
  if (IspUnit && IspUnit->GetList()) IspUnit->GetList()->Add(line);
}

void ClearInfo() {
  if (IspUnit && IspUnit->GetList()) IspUnit->GetList()->Clear();
}

TIICBase* GetIIC() { return IspUnit ? IspUnit->GetIIC() : nullptr; }

#pragma once
#include <cstdio>
#include <string>

#include "plugin/Ispmsgunit.h"

class TStrings;
class TIICBase;

// What the host lends the plug-in: its log list and the interface object of its board.
class TIspUnit : public TIspMsgUnit {
public:
  TIspUnit();
  ~TIspUnit();
  TIspUnit(const TIspUnit&) = delete;
  TIspUnit& operator=(const TIspUnit&) = delete;

  void SetList(TStrings* list) { FInfoList = list; }
  TStrings* GetList() const { return FInfoList; }
  void SetIIC(TIICBase* iic) { FIICInterFace = iic; }
  TIICBase* GetIIC() const { return FIICInterFace; }

private:
  TStrings* FInfoList = nullptr;
  TIICBase* FIICInterFace = nullptr;
};

extern TIspUnit* IspUnit;
// The trace file of fast programming; null when it could not be created.
extern std::FILE* ErrorLog;
extern std::FILE* IspUnitLog;

// Library load and unload: the debug files are emptied and the state object made anew.
void LibraryAttach();
void LibraryDetach();

void AddInfo(std::string line);
void ClearInfo();
// The current interface object; fetched anew for every bus transfer.
TIICBase* GetIIC();

// A debug file of the program folder, created or emptied; never through a symbolic link.
std::FILE* OpenDebugFile(const char* name);

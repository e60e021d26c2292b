#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "plugin/Ispmsgunit.h"

class TStrings;
class TStringList;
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

// A debug file of the program folder, created or emptied; never through a symbolic link, and
// null unless it is a regular file.
std::FILE* OpenDebugFile(const char* name);

// Image loading. The image is new[]-allocated and belongs to the caller (delete[]); every byte
// that no file supplied is 0xFF. Null when a file cannot be loaded whole, after the lines
// "Load file:" (or "LoadFile:" for QBN) with the name, "File format error." and the reason (in a
// series of several files, with the name of the one that failed).
// A ".qbn" name (in any letter case) is a QBN image of 0x20000 bytes; every other name is loaded
// as a numbered series of HEX and binary files, one 64 KB bank each. name may be null (empty).
std::uint8_t* LoadIspFile(const char* name, std::uint32_t& length);
std::uint8_t* LoadQbnFile(const char* name, std::uint32_t& length);
std::uint8_t* LoadMultiFile(const char* name, std::uint32_t& length);
// Appends the siblings of name: the existing names made by counting its last digit upwards, up to
// the first one missing or the digit 9.
void FindFileSeries(TStringList& list, const char* name);
// Loads file i of the list into the bank at buffer + i * 64 KB with the reader its extension
// selects ('h...' HEX, 'b...' binary, none otherwise) and keeps a copy of the image as test1.bin;
// returns the image length (0 when no file selects a reader), or -1 when a file cannot be read
// whole.
std::int32_t LoadBankFiles(TStringList& list, std::uint8_t* buffer);
// The debug file name of the program folder holds exactly the first length bytes of the buffer;
// nothing is written when it cannot be created.
void SaveBufToFile(const char* name, const std::uint8_t* buffer, std::uint32_t length);

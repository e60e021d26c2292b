#include "plugin/Ispunit.h"

#include <fcntl.h>

#include <cstring>

#include "platform/Classes.h"
#include "platform/Winapi.h"
#include "plugin/Qbnunit.h"
#include "plugin/Tulounit.h"

TIspUnit* IspUnit = nullptr;
std::FILE* ErrorLog = nullptr;
std::FILE* IspUnitLog = nullptr;

std::FILE* OpenDebugFile(const char* name) {
  std::string reason;  // nobody asked for these files: one that cannot be had is skipped
  return OpenRegularFile(GetProgramFolder() + name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, reason);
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
  // Cleared so that later calls find null instead of the deleted object.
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

namespace {

// The text from the last '.' of the file name part, dot included, lower-cased; "" without one.
std::string LowerFileExt(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of('/');
  // A dot in a folder name does not count: "dir.v2/image" has no extension, while "a/B.HEX" gives
  // ".hex".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string SizeLine(std::uint32_t high) {
  char text[16];
  std::snprintf(text, sizeof text, "Size:%06X", static_cast<unsigned>(high));
  return text;
}

}  // namespace

std::uint8_t* LoadIspFile(const char* name, std::uint32_t& length) {
  if (!name) name = "";
  if (LowerFileExt(name) == ".qbn") return LoadQbnFile(name, length);
  return LoadMultiFile(name, length);
}

std::uint8_t* LoadQbnFile(const char* name, std::uint32_t& length) {
  auto* buffer = new std::uint8_t[QbnImageSize];
  length = QbnImageSize;
  AddInfo(std::string("LoadFile:") + name);
  std::string reason;
  if (ReadQbnFile(name, buffer, reason)) return buffer;
  AddInfo("File format error.");
  AddInfo(reason);
  delete[] buffer;
  return nullptr;
}

std::uint8_t* LoadMultiFile(const char* name, std::uint32_t& length) {
  TStringList list;
  // The first name goes in unchecked. An empty one selects no reader and yields a buffer with
  // length 0, which EnterForProgramming turns away.
  list.Add(name);
  FindFileSeries(list, name);
  const std::size_t size = static_cast<std::size_t>(list.Count()) * BankSize;
  auto* buffer = new std::uint8_t[size];
  std::memset(buffer, 0xFF, size);
  const std::int32_t loaded = LoadBankFiles(list, buffer);
  if (loaded == ReadFailed) {
    delete[] buffer;
    length = 0;
    return nullptr;
  }
  length = static_cast<std::uint32_t>(loaded);
  return buffer;
}

void FindFileSeries(TStringList& list, const char* name) {
  std::string sibling = name;
  if (sibling.empty()) return;
  // This is a reference into sibling, so counting it up changes the name: "fw.h00" leads to
  // "fw.h01", "fw.h02" and so on, while "fw.hex" ends in no digit and gets no siblings.
  char& digit = sibling.back();
  while (digit >= '0' && digit <= '8') {
    ++digit;
    if (!FileExists(sibling)) return;
    list.Add(sibling);
  }
}

std::int32_t LoadBankFiles(TStringList& list, std::uint8_t* buffer) {
  std::uint32_t low = NoLowMark;
  std::uint32_t high = 0;
  bool read = false;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string name = list.Get(i);
    std::uint8_t* bank = buffer + static_cast<std::size_t>(i) * BankSize;
    const std::string ext = LowerFileExt(name);
    const char reader = ext.size() > 1 ? ext[1] : '\0';
    std::int32_t result = 0;
    std::string reason;
    if (reader == 'b') result = LoadBinFile(name.c_str(), bank, low, high, reason);
    if (reader == 'h') result = LoadHexFile(name.c_str(), bank, low, high, reason);
    read = read || reader == 'b' || reader == 'h';
    AddInfo("Load file:" + name);
    if (result == ReadFailed) {
      AddInfo("File format error.");
      AddInfo(list.Count() > 1 ? FileNamePart(name) + " (file " + std::to_string(i + 1) +
                                     " of the series): " + reason
                               : reason);
      return ReadFailed;
    }
    AddInfo(SizeLine(high));
  }
  // Banks that no reader filled are no image: a series of them must not program a blank chip.
  const std::int32_t length =
      read ? (list.Count() - 1) * static_cast<std::int32_t>(BankSize) +
                 static_cast<std::int32_t>(high)
           : 0;
  SaveBufToFile("test1.bin", buffer, static_cast<std::uint32_t>(length));
  return length;
}

void SaveBufToFile(const char* name, const std::uint8_t* buffer, std::uint32_t length) {
  std::FILE* file = OpenDebugFile(name);
  if (!file) return;
  std::fwrite(buffer, 1, length, file);
  std::fclose(file);
}

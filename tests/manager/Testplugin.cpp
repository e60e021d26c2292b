// A stand-in chip plug-in that writes down every call it receives. Its MCU name is its own file
// name without ".so", so one build copied under several names makes several plug-ins; its link
// decides which entries it exports.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Winapi.h"
#include "tests/manager/Testplugin.h"

// Appends one line per call to a text file in the program folder and answers with true or with a
// text made from the library's own file name. OwnName() is the root of both: it selects the record
// file and supplies the name, so copies do not mix. Loading and unloading are recorded too,
// through the constructor and destructor functions. The objects handed in are noted as addresses
// and never used, which is why these declarations are enough.
class TForm;
class TIICBase;
class TStrings;

// C linkage keeps the plain name, so the host can look an entry up by its text.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Internal linkage ties this address to the copy it sits in, so dladdr() finds that copy's file.
const int Anchor = 0;

std::string OwnName() {
  Dl_info info{};
  if (!dladdr(&Anchor, &info) || !info.dli_fname) return "unknown";
  std::string name = info.dli_fname;
  // "/x/mcu/A.so" becomes "A.so" and then "A". Without a slash, npos + 1 is 0 and the whole text
  // stays.
  name = name.substr(name.rfind('/') + 1);
  return name.substr(0, name.rfind(".so"));
}

void Record(const std::string& line) {
  // Opened and closed for each line, so a test can read the record while the library is still
  // mapped.
  std::FILE* file = std::fopen(testplugin::RecordPath(GetProgramFolder(), OwnName()).c_str(), "a");
  if (!file) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

// Copies the ending zero too; the buffer must hold size + 1 bytes, 256 for the filter text.
void CopyText(char* buffer, const std::string& text) { std::memcpy(buffer, text.c_str(), text.size() + 1); }

// Keeps a null pointer apart from an empty name, which gives [].
std::string NameText(const char* name) { return name ? "[" + std::string(name) + "]" : "null"; }

bool RecordTrue(const char* line) {
  Record(line);
  return true;
}

__attribute__((constructor)) void Attach() { Record("attach"); }

__attribute__((destructor)) void Detach() { Record("detach"); }

}  // namespace

TEST_EXPORT void SUMcuName(char* buffer) {
  Record("SUMcuName");
  CopyText(buffer, OwnName());
}

TEST_EXPORT void SetIICInterFace(TIICBase* iic) { Record("SetIICInterFace " + testplugin::PointerText(iic)); }

TEST_EXPORT void SetMainFrm(TForm* form) { Record("SetMainFrm " + testplugin::PointerText(form)); }

TEST_EXPORT bool SupportReset() { return RecordTrue("SupportReset"); }
TEST_EXPORT bool SupportErase() { return RecordTrue("SupportErase"); }
TEST_EXPORT bool SupportExtFunc() { return RecordTrue("SupportExtFunc"); }

TEST_EXPORT void About() { Record("About"); }
TEST_EXPORT void Setup() { Record("Setup"); }

TEST_EXPORT bool ExtFunc(const char* name) {
  Record("ExtFunc " + NameText(name));
  return true;
}

TEST_EXPORT bool Write(const char* name) {
  Record("Write " + NameText(name));
  return true;
}

TEST_EXPORT bool Erase() { return RecordTrue("Erase"); }
TEST_EXPORT bool Reset() { return RecordTrue("Reset"); }

TEST_EXPORT void SetIspFileExt(char* buffer) {
  Record("SetIspFileExt");
  CopyText(buffer, testplugin::FilterText(OwnName()));
}

TEST_EXPORT void ExtFuncName(char* buffer) {
  Record("ExtFuncName");
  CopyText(buffer, testplugin::ExtFuncText(OwnName()));
}

TEST_EXPORT void SetInfoList(TStrings* list) { Record("SetInfoList " + testplugin::PointerText(list)); }

// The HEX series loader on any input: the input's NUL bytes split it into up to three bank files
// fw.h00 to fw.h02. No read or write outside a buffer, and a loaded image never longer than its
// buffer; a file that fails ends the log with "File format error." and a reason, one sentence.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Winapi.h"
#include "plugin/Ispunit.h"
#include "tests/support/Testsupport.h"

namespace {

constexpr std::size_t MaxFiles = 3;

struct TSession {
  TSession() {
    SetProgramFolderForTesting(Folder.Path());
    LibraryAttach();
    IspUnit->SetList(&Log);
  }
  ~TSession() { LibraryDetach(); }
  std::string Name(std::size_t i) const { return Folder / ("fw.h0" + std::to_string(i)); }
  testsupport::TTempFolder Folder;
  TStringList Log;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TSession session;
  const std::uint8_t* const end = data + size;
  const std::uint8_t* start = data;
  std::size_t files = 0;
  while (true) {
    const std::uint8_t* stop = files + 1 < MaxFiles ? std::find(start, end, 0) : end;
    testsupport::WriteFileBytes(session.Name(files++), testsupport::Bytes(start, stop));
    if (stop == end) break;
    start = stop + 1;
  }
  for (std::size_t i = files; i < MaxFiles; ++i) std::remove(session.Name(i).c_str());
  session.Log.Clear();
  std::uint32_t length = 0;
  const std::unique_ptr<std::uint8_t[]> image(LoadIspFile(session.Name(0).c_str(), length));
  const int count = session.Log.Count();
  const std::string reason = session.Log.Get(count - 1);
  const bool explained = count >= 2 && session.Log.Get(count - 2) == "File format error." &&
                         reason.size() > 1 && reason.back() == '.';
  if (image ? length > files * 0x10000 : !explained) std::abort();
  return 0;
}

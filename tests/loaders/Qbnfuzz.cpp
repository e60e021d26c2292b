// The QBN loader on any payload. The first input byte chooses whether a valid header goes in
// front (bit 0) and whether a run of erased bytes, which decodes into 128 KB of 0, goes behind
// (bit 1), so that both the rejecting and the loading paths run. No read or write outside a
// buffer; a loaded image is always exactly 128 KB.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Winapi.h"
#include "plugin/Ispunit.h"
#include "tests/support/Testsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const testsupport::TTempFolder folder;
  static const std::string name = folder / "fw.qbn";
  testsupport::Bytes file;
  const std::uint8_t mode = size ? data[0] : 0;
  if (mode & 1) {
    const std::string magic = "Zel QBN V1.0";
    file.assign(magic.begin(), magic.end());
    file.resize(256, 0);
  }
  if (size) file.insert(file.end(), data + 1, data + size);
  if (mode & 2) file.resize(file.size() + 0x8100, 0xFF);
  testsupport::WriteFileBytes(name, file);
  std::uint32_t length = 0;
  const std::unique_ptr<std::uint8_t[]> image(LoadIspFile(name.c_str(), length));
  if (image && length != 0x20000) std::abort();
  if (!image && (mode & 3) == 3) std::abort();
  return 0;
}

/*
 * Reprograms only the 4 KB sectors that differ from the last saved image, or erases and programs
 * the whole chip when that shortcut does not apply. RunExtFunc drives the sequence: load, enter
 * ISP mode, compare, unprotect, write, finish. CheckFastWrite marks sectors in an array that
 * FastWrite then reads, so both must get the same length and an array of SectorCount(length)
 * entries.
 */
#include "plugin/Fastunit.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "plugin/Chipunit.h"
#include "plugin/Flashtypeunit.h"
#include "plugin/Flowunit.h"
#include "plugin/Ispunit.h"
#include "plugin/Programunit.h"

namespace {

constexpr std::uint32_t SectorBytes = 0x1000;
constexpr std::uint32_t PageBytes = 0x100;
constexpr std::int32_t FastWriteLimit = 8;

// The decision trace; flushed line by line so that it survives a crash of the host.
__attribute__((format(printf, 1, 2))) void Trace(const char* format, ...) {
  if (!ErrorLog) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(ErrorLog, format, args);
  va_end(args);
  std::fflush(ErrorLog);
}

}  // namespace

std::uint32_t SectorCount(std::uint32_t length) {
  // A remainder adds one sector: 0x12345 bytes give 0x12 + 1 = 0x13.
  return length / SectorBytes + (length % SectorBytes != 0 ? 1 : 0);
}

bool CheckFastWrite(const std::uint8_t* image, std::int32_t* changed, std::uint32_t length) {
  std::int32_t count = 0;
  bool result = true;
  std::uint32_t backLength = 0;
  const auto back = LoadBackFile(backLength);
  Trace("dwBackFileSize:%x\n", backLength);
  if (!back) return false;
  Trace("Check Fast write info.\n");
  std::uint32_t offset = 0;
  while (offset < length) {
    // Bytes beyond the back file count as changed: with 0x1800 bytes saved and an otherwise equal
    // image of 0x3000, sectors 1 and 2 are marked.
    if (offset < backLength && back[offset] == image[offset]) {
      ++offset;
      continue;
    }
    // The rest of a changed sector need not be compared.
    const std::uint32_t sector = offset >> 12;
    changed[sector] = 1;
    Trace("Fnd Address:%x\n", offset);
    Trace("Fnd Sector:%x\n", sector);
    offset = (sector + 1) * SectorBytes;
    // The ninth changed sector ends the scan and leaves later ones unmarked, so the array is
    // complete only when the result is true.
    if (++count > FastWriteLimit) {
      result = false;
      break;
    }
  }
  Trace("iFntCount:%d\n", count);
  Trace("CheckFastWrite fRT:%d\n", result ? 1 : 0);
  return result;
}

// The flash may have changed since the back file was saved (an erase, a failed write, another
// tool), so the whole length is verified even when no sector was rewritten.
bool FastWrite(const std::uint8_t* image, const std::int32_t* changed, std::uint32_t length) {
  const std::uint32_t count = SectorCount(length);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!changed[i]) continue;
    const std::uint32_t address = i * SectorBytes;
    char line[32];
    std::snprintf(line, sizeof line, "Write sector :%08X", address);
    AddInfo(line);
    // WriteSector reads a full 4 KB from here, so the image must be padded to whole sectors even
    // where length ends inside one.
    if (!WriteSector(image + address, address)) return false;
  }
  return CheckChipCrc(image, length);
}

bool WriteSector(const std::uint8_t* data, std::uint32_t address) {
  // Erasing comes first because ProgramPage leaves out blank runs and relies on them being erased
  // already.
  if (EraseSector(address) == IspFailed) return false;
  for (std::uint32_t page = 0; page < SectorBytes; page += PageBytes)
    if (ProgramPage(address + page, data + page) == IspFailed) return false;
  return true;
}

bool RunExtFunc(const char* fileName) {
  const bool ready = BeginFlow();
  Trace("Begin...\n");
  if (!ready) return false;
  LogTimeOfDay();
  std::uint32_t length = 0;
  const auto loaded = LoadImage(fileName, length);
  Trace("dwLoadSize:%x\n", length);
  if (!loaded) return false;
  std::int32_t status = EnterForProgramming(length);
  Trace("Enter Isp ...\n");
  Trace("New dwLoadSize:%x\n", length);
  // Sized after EnterForProgramming has cut length to the flash, and zeroed because CheckFastWrite
  // sets marks but does not clear them.
  std::vector<std::int32_t> iChangedArray(SectorCount(length), 0);
  Trace("iChangedArray Count:%d\n", static_cast<int>(iChangedArray.size()));
  if (status == IspFailed) return false;

  const std::vector<std::uint8_t> image = SectorImage(loaded.get(), length);
  bool fast = false;
  if (FlashTypes[FlashIndex].SectorSize == SectorBytes) {
    AddInfo("Check ...");
    Trace("Check ...\n");
    fast = CheckFastWrite(image.data(), iChangedArray.data(), length);
  }
  UnprotectFlash();
  // An image equal to the back file also comes here: no sector is marked and only the CRC check
  // runs.
  if (fast) {
    Trace("Fast Write ...\n");
    status = FastWrite(image.data(), iChangedArray.data(), length) ? IspDone : IspFailed;
  } else {
    Trace("Full Write ...\n");
    AddInfo("Full write ...");
    status = EraseAndProgram(image.data(), length);
  }
  return FinishProgramming(status, image.data(), length);
}

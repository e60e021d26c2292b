#include "plugin/Flowunit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include "platform/Winapi.h"
#include "plugin/Chipunit.h"
#include "plugin/Flashtypeunit.h"
#include "plugin/Ispunit.h"
#include "plugin/Programunit.h"
#include "plugin/Tulounit.h"

namespace {

constexpr std::uint32_t SectorBytes = 0x1000;

// Beside the plug-ins, in the folder that the host scans for them.
std::string BackFilePath() { return GetProgramFolder() + "mcu/fr.b"; }

bool WriteAll(int fd, const std::uint8_t* data, std::uint32_t length) {
  while (length > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was taken; an
    // interrupted call is repeated.
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::uint32_t>(n);
  }
  return true;
}

std::int32_t LeaveIsp() {
  AddInfo("Reset ...");
  return ExitIsp();
}

}  // namespace

std::unique_ptr<std::uint8_t[]> LoadBackFile(std::uint32_t& length) {
  std::string reason;  // a back file that cannot be read counts as none
  std::FILE* file = OpenRegularFile(BackFilePath(), O_RDONLY, reason);
  if (!file) return nullptr;
  const long size = StreamLength(file);
  if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max()) {
    std::fclose(file);
    return nullptr;
  }
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(size)]());
  // A short read leaves the rest zero.
  [[maybe_unused]] const std::size_t read =
      std::fread(buffer.get(), 1, static_cast<std::size_t>(size), file);
  std::fclose(file);
  length = static_cast<std::uint32_t>(size);
  return buffer;
}

// The fast path trusts the back file to match the flash, so it is never left half written: the
// bytes go to a temporary file beside it, which then replaces it in one step.
void SaveBackFile(const std::uint8_t* image, std::uint32_t length) {
  const std::string path = BackFilePath();
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  // mkostemp creates the file for its owner alone, hence fchmod. fsync comes before the rename so
  // that the new name does not refer to data that has yet to reach the disk.
  bool ok = WriteAll(fd, image, length) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

bool BeginFlow() {
  ClearInfo();
  AddInfo("Begin ...");
  return GetIIC() != nullptr;
}

void LogTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = "";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%X", &local);
  AddInfo(text);
}

std::unique_ptr<std::uint8_t[]> LoadImage(const char* fileName, std::uint32_t& length) {
  length = 0;
  // A failed QBN load leaves length at the full image size, so callers must test the pointer, not
  // the length.
  return std::unique_ptr<std::uint8_t[]>(LoadIspFile(fileName, length));
}

std::int32_t EnterForProgramming(std::uint32_t& length) {
  AddInfo("Enter Isp ...");
  const std::int32_t status = EnterIsp();
  // An image of 0x20000 bytes on a flash of 0x10000 is cut to 0x10000, without a line in the log.
  length = std::min(length, FlashTypes[FlashIndex].Size);
  if (status == IspFailed) return IspFailed;
  // An unknown flash (size 0) or an empty image: erasing would only destroy what the chip holds.
  if (length == 0) {
    AddInfo("Nothing to program.");
    return IspFailed;
  }
  return status;
}

std::vector<std::uint8_t> SectorImage(const std::uint8_t* loaded, std::uint32_t length) {
  // Rounds up to whole sectors: 0x1234 bytes give 0x2000, with 0xFF from 0x1234 on.
  std::vector<std::uint8_t> image((length + SectorBytes - 1) / SectorBytes * SectorBytes, 0xFF);
  std::copy(loaded, loaded + length, image.begin());
  return image;
}

std::int32_t EraseAndProgram(const std::uint8_t* image, std::uint32_t length) {
  AddInfo("Erase ...");
  if (ChipErase() == IspFailed) return IspFailed;
  AddInfo("Write ...");
  return WriteAndVerify(image, length) ? IspDone : IspFailed;
}

bool FinishProgramming(std::int32_t status, const std::uint8_t* image, std::uint32_t length) {
  if (status != IspFailed) {
    AddInfo("Protect ...");
    ProtectFlash();
    AddInfo("Write Disable ...");
    WriteDisable();
    // The result of leaving ISP mode replaces the status, so a failed exit also keeps the image
    // from becoming the back file.
    status = LeaveIsp();
  }
  if (status == IspDone) SaveBackFile(image, length);
  return status != IspFailed;
}

bool RunWrite(const char* fileName) {
  if (!BeginFlow()) return false;
  LogTimeOfDay();
  std::uint32_t length = 0;
  const auto loaded = LoadImage(fileName, length);
  if (!loaded) return false;
  if (EnterForProgramming(length) == IspFailed) return false;
  const std::vector<std::uint8_t> image = SectorImage(loaded.get(), length);
  UnprotectFlash();
  return FinishProgramming(EraseAndProgram(image.data(), length), image.data(), length);
}

bool RunErase() {
  if (!BeginFlow() || EnterIsp() == IspFailed) return false;
  AddInfo("Erase ...");
  UnprotectFlash();
  if (ChipErase() == IspFailed) return false;
  return LeaveIsp() != IspFailed;
}

bool RunReset() {
  // There is no separate reset step: entering ISP mode and leaving it again is the whole
  // operation.
  if (!BeginFlow() || EnterIsp() == IspFailed) return false;
  return LeaveIsp() != IspFailed;
}

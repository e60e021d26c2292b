/*
 * Writes an image into the flash through the chip's registers and checks the result by comparing
 * CRCs. WriteAndVerify calls ProgramImage, which splits the image into pages; ProgramPage trims
 * erased bytes off the ends, and ProgramBurst sends what is left and waits for the chip. NextAddr
 * and LastLen carry state from burst to burst, so code that moves the chip's address by other
 * means must call DropBurstCache. Nothing here erases: the target range has to be erased
 * beforehand.
 */
#include "plugin/Programunit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ui/Forms.h"
#include "platform/Messages.h"
#include "plugin/Chipunit.h"
#include "plugin/Flashtypeunit.h"
#include "plugin/Ispunit.h"
#include "utilities/Ispmessages.h"

std::uint32_t NextAddr = 0xFFFFFFFF;
std::uint16_t LastLen = 0xFFFF;

namespace {

constexpr std::uint8_t RegProgramData = 0x70;
constexpr std::uint8_t RegBurstLength = 0x71;
constexpr std::uint8_t RegCrcEnd = 0x72;
constexpr std::uint8_t RegCrc = 0x75;
constexpr std::uint8_t BurstAccepted = 0x10;
constexpr std::uint8_t Programming = 0x20;
constexpr std::uint8_t CrcBusy = 0x04;
constexpr std::uint32_t PollTries = 200;

constexpr std::uint32_t PageSize = 256;
constexpr std::uint32_t MinSkippedRun = 16;
constexpr std::uint8_t Erased = 0xFF;

// Each entry is its index taken through eight shift steps: 0x01 reaches 0x80 after seven, and the
// eighth gives 0x100 ^ 0x07, cut to 0x07.
constexpr std::array<std::uint8_t, 256> MakeCrcTable() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
    table[i] = std::uint8_t(c);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> CrcTable = MakeCrcTable();

// Runs shorter than this are cheaper to program than to skip.
std::uint32_t SkippedRun(std::uint32_t run) { return run < MinSkippedRun ? 0 : run; }

void ReportProgress(std::uint32_t percent) {
  if (TForm* form = IspUnit ? IspUnit->GetMainForm() : nullptr)
    PostMessageA(form->Handle(), WM_ISP_PROGRESS, percent, 0);
  Application->ProcessMessages();
}

}  // namespace

void DropBurstCache() {
  NextAddr = 0xFFFFFFFF;
  LastLen = 0xFFFF;
}

std::int32_t ProgramBurst(std::uint32_t address, std::uint16_t length, const std::uint8_t* data) {
  if (length == 0) return IspDone;
  if (length > PageSize) return IspFailed;  // more than the chip's program buffer holds
  if (WaitRegBits(RegIspControl, BurstAccepted, true, PollTries) == IspFailed) {
    DropBurstCache();
    return IspFailed;
  }
  if (length != LastLen) {
    // The register takes the length less one, so 256 still fits in a byte, as 0xFF.
    WriteReg(RegBurstLength, std::uint8_t(length - 1));
    LastLen = length;
  }
  // A full page at 0x0000 sets NextAddr to 0x0100, so a full page that follows there skips both
  // register writes.
  if (address != NextAddr) WriteAddress(RegAddress, address);
  NextAddr = address + length;
  std::array<std::uint8_t, PageSize + 1> burst;
  burst[0] = RegProgramData;
  std::memcpy(burst.data() + 1, data, length);
  BusWrite(ChipRegs, length + 1, burst.data());
  WriteReg(RegIspControl, FlashTypes[FlashIndex].Flags & 0x01 ? 0xE0 : 0xA0);
  const std::int32_t result = WaitRegBits(RegIspControl, Programming, false, PollTries);
  // Where an unfinished burst leaves the chip's address is not known.
  if (result == IspFailed) DropBurstCache();
  return result;
}

std::int32_t ProgramPage(std::uint32_t address, const std::uint8_t* page) {
  const std::uint8_t* end = page + PageSize;
  const std::uint32_t lead =
      SkippedRun(std::uint32_t(std::find_if(page, end, [](std::uint8_t b) { return b != Erased; }) - page));
  if (lead == PageSize) return IspDone;
  // The loop below needs no bound: a page of 256 erased bytes has already returned.
  std::uint32_t trail = 0;
  while (page[PageSize - 1 - trail] == Erased) ++trail;
  trail = SkippedRun(trail);
  // With data from 0x20 to 0xF9, lead is 32 and the 6 erased bytes at the end are too few to skip,
  // so 224 bytes go to address + 0x20.
  return ProgramBurst(address + lead, std::uint16_t(PageSize - lead - trail), page + lead);
}

std::int32_t ProgramImage(const std::uint8_t* image, std::uint32_t length) {
  if (length == 0) return IspDone;
  length = std::min(length, FlashTypes[FlashIndex].Size);
  const std::uint32_t pages = length / PageSize;
  std::uint32_t address = 0;
  for (std::uint32_t i = 0; i < pages; ++i) {
    if (ProgramPage(address, image + address) == IspFailed) return IspFailed;
    address += PageSize;
    // The factor 25600 is the page size times 100: at i = 128 a 65536-byte image reports 50.
    ReportProgress(i * 25600 / length);
  }
  ReportProgress(100);
  if (length % PageSize) {
    // The image ends inside this page; the rest of the page stays erased.
    std::array<std::uint8_t, PageSize> last;
    last.fill(Erased);
    std::memcpy(last.data(), image + address, length - address);
    if (ProgramPage(address, last.data()) == IspFailed) return IspFailed;
  }
  return IspDone;
}

std::int32_t ReadChipCrc(std::uint32_t start, std::uint32_t end) {
  WriteAddress(RegAddress, start);
  // The CRC start goes into the same address register that the bursts use, so the cached address
  // no longer holds.
  DropBurstCache();
  WriteAddress(RegCrcEnd, end);
  WriteReg(RegIspControl, 0x84);
  if (WaitRegBits(RegIspControl, CrcBusy, false, PollTries) == IspFailed) return IspFailed;
  return ReadReg(RegCrc);
}

std::uint8_t CalcCrc8(const std::uint8_t* data, std::uint32_t length) {
  std::uint8_t crc = 0;
  // For the bytes 01 00 the value goes from 0 to CrcTable[1] = 0x07, then to CrcTable[7] = 0x15.
  for (std::uint32_t i = 0; i < length; ++i) crc = CrcTable[crc ^ data[i]];
  return crc;
}

bool CheckChipCrc(const std::uint8_t* image, std::uint32_t length) {
  // A CRC over no bytes would span the whole chip and prove nothing.
  if (length == 0) return false;
  const std::int32_t chip = ReadChipCrc(0, length - 1);
  if (chip == IspFailed || chip != CalcCrc8(image, length)) {
    AddInfo("CRC Error ...");
    return false;
  }
  return true;
}

bool WriteAndVerify(const std::uint8_t* image, std::uint32_t length) {
  // ProgramImage cuts only its own copy of length, so the caller must pass one that already fits
  // the flash, as EnterForProgramming arranges. A failed write skips the CRC check.
  return ProgramImage(image, length) != IspFailed && CheckChipCrc(image, length);
}

#include "plugin/Chipunit.h"

#include <cstdio>
#include <string>

#include "platform/Winapi.h"
#include "plugin/Flashtypeunit.h"
#include "plugin/Ispunit.h"
#include "plugin/Programunit.h"
#include "transport/Iicunit.h"

std::uint8_t FlashIndex = 0;
std::uint32_t FlashId = 0;

namespace {

// Registers of the chip.
constexpr std::uint8_t RegCommand = 0x60;
constexpr std::uint8_t RegOpcode = 0x61;
constexpr std::uint8_t RegWrenOp = 0x62;
constexpr std::uint8_t RegEwsrOp = 0x63;
constexpr std::uint8_t RegResult = 0x67;
constexpr std::uint8_t RegReadOp = 0x6A;
constexpr std::uint8_t RegFastReadOp = 0x6B;
constexpr std::uint8_t RegProgramOp = 0x6D;
constexpr std::uint8_t RegRdsrOp = 0x6E;
constexpr std::uint8_t RegExit = 0xEE;
constexpr std::uint8_t CommandBusy = 0x01;
constexpr std::uint8_t IspReady = 0x80;

constexpr std::uint32_t CommandTries = 200;
constexpr std::uint32_t EraseTries = 2000;
constexpr std::uint32_t EntryTries = 30;

const TFlashType& Row() { return FlashTypes[FlashIndex]; }

// Loads a flash command, starts it and waits until the chip has relayed it.
std::int32_t RunCommand(std::uint8_t control, std::uint8_t opcode, std::uint32_t tries) {
  WriteReg(RegCommand, control);
  WriteReg(RegOpcode, opcode);
  WriteReg(RegCommand, control | CommandBusy);
  return WaitRegBits(RegCommand, CommandBusy, false, tries);
}

// An id command at flash address 0, then its result bytes, first byte high. A read that fails
// leaves the buffer as the result register's number and zeros, which matches no part.
std::int32_t ReadId(std::uint8_t control, std::uint8_t opcode, std::int32_t bytes) {
  WriteAddress(RegAddress, 0);
  DropBurstCache();
  if (RunCommand(control, opcode, CommandTries) == IspFailed) return IspFailed;
  std::uint8_t buffer[4] = {RegResult, 0, 0, 0};
  BusWrite(ChipRegs, 1, buffer);
  BusRead(ChipData, bytes, buffer);
  FlashId = 0;
  for (std::int32_t i = 0; i < bytes; ++i) FlashId = FlashId << 8 | buffer[i];
  return IspDone;
}

// The 2-byte id is shared by some parts; their 3-byte id tells them apart. Only rows that ask
// for it take part, so that an id of 0 cannot pick a row whose 3-byte id is merely unset.
void SelectByJedecId() {
  for (std::uint8_t row = 0; row < FlashTypeCount; ++row)
    if (FlashTypes[row].UseJedecId && FlashTypes[row].JedecId == FlashId) FlashIndex = row;
}

}  // namespace

void BusWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) {
  if (TIICBase* iic = GetIIC()) iic->IICWrite(address, length, data);
}

void BusRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) {
  if (TIICBase* iic = GetIIC()) iic->IICRead(address, length, buffer);
}

void WriteAddress(std::uint8_t reg, std::uint32_t address) {
  const std::uint8_t form[4] = {reg, std::uint8_t(address >> 16), std::uint8_t(address >> 8),
                                std::uint8_t(address)};
  BusWrite(ChipData, 4, form);
}

std::uint8_t ReadReg(std::uint8_t reg) {
  std::uint8_t value = 0x00;
  BusWrite(ChipRegs, 1, &reg);
  BusRead(ChipRegsRead, 1, &value);
  return value;
}

void WriteReg(std::uint8_t reg, std::uint8_t value) {
  const std::uint8_t form[2] = {reg, value};
  BusWrite(ChipRegs, 2, form);
}

std::int32_t WaitRegBits(std::uint8_t reg, std::uint8_t mask, bool wantSet, std::uint32_t tries) {
  BusWrite(ChipRegs, 1, &reg);
  for (std::uint32_t i = 0; i < tries; ++i) {
    // A read that fails keeps the value that does not end the wait.
    std::uint8_t value = wantSet ? 0x00 : 0xFF;
    BusRead(ChipRegs, 1, &value);
    if (((value & mask) == mask) == wantSet) return IspDone;
    Sleep(1);
  }
  return IspFailed;
}

std::int32_t WriteStatusReg(std::uint8_t value) {
  const std::uint8_t control = (Row().Flags & 0x02 ? 0x80 : 0x60) | 0x08;
  WriteReg(RegCommand, control);
  WriteReg(RegOpcode, Row().WrsrOp);
  // The status byte shares its register with the top byte of the program address.
  WriteReg(RegAddress, value);
  DropBurstCache();
  WriteReg(RegCommand, control | CommandBusy);
  return WaitRegBits(RegCommand, CommandBusy, false, CommandTries);
}

std::int32_t UnprotectFlash() { return WriteStatusReg(Row().UnprotectValue); }

std::int32_t ProtectFlash() { return WriteStatusReg(Row().ProtectValue); }

std::int32_t ChipErase() { return RunCommand(0xA0, Row().ChipEraseOp, EraseTries); }

std::int32_t SectorCommand(std::uint32_t address, std::uint8_t opcode) {
  WriteAddress(RegAddress, address);
  DropBurstCache();
  return RunCommand(0xB8, opcode, CommandTries);
}

std::int32_t EraseSector(std::uint32_t address) {
  return SectorCommand(address, Row().SectorEraseOp);
}

std::int32_t WriteDisable() { return RunCommand(0x20, Row().WrdiOp, CommandTries); }

std::int32_t ReadFlashId() { return ReadId(0x5C, 0xAB, 2); }

std::int32_t ReadJedecId() { return ReadId(0x46, Row().JedecIdOp, 3); }

std::int32_t SetFlashOpcodes() {
  WriteReg(RegWrenOp, Row().WrenOp);
  WriteReg(RegEwsrOp, Row().EwsrOp);
  WriteReg(RegReadOp, Row().ReadOp);
  WriteReg(RegFastReadOp, Row().FastReadOp);
  WriteReg(RegProgramOp, Row().ProgramOp);
  WriteReg(RegRdsrOp, Row().RdsrOp);
  return IspDone;
}

std::int32_t EnterIsp() {
  FlashIndex = 0;
  // The chip may have been reset since the last burst; nothing of it is known any more.
  DropBurstCache();
  WriteReg(RegIspControl, IspReady);
  Sleep(10);
  if (WaitRegBits(RegIspControl, IspReady, true, EntryTries) == IspFailed) return IspFailed;
  if (ReadFlashId() == IspFailed) return IspFailed;
  Sleep(100);
  for (std::uint8_t row = 0; row < FlashTypeCount; ++row) {
    if (FlashTypes[row].Id != FlashId) continue;
    FlashIndex = row;
    if (Row().UseJedecId) {
      ReadJedecId();
      SelectByJedecId();
    }
    AddInfo(std::string("Flash Type:") + Row().Name);
    SetFlashOpcodes();
    return IspDone;
  }
  char id[16];
  std::snprintf(id, sizeof id, "%04X", unsigned(FlashId));
  AddInfo("Unkown Flash.");
  AddInfo(std::string("Flash ID:") + id);
  return IspFailed;
}

std::int32_t ExitIsp() {
  Sleep(50);
  WriteReg(RegExit, 0x02);
  Sleep(500);
  WriteReg(RegIspControl, 0x01);
  Sleep(50);
  FlashIndex = 0;
  return IspDone;
}

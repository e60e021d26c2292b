#include "sim/Simchip.h"

#include <algorithm>

namespace sim {

namespace {

enum : std::uint8_t {
  RegControl = 0x60,
  RegOpcode = 0x61,
  RegWren = 0x62,
  RegEwsr = 0x63,
  RegAddress = 0x64,  // also the data byte of a status write
  RegResult = 0x67,
  RegRead = 0x6A,
  RegProgram = 0x6D,
  RegRdsr = 0x6E,
  RegIsp = 0x6F,
  RegFifo = 0x70,
  RegLength = 0x71,
  RegEnd = 0x72,
  RegCrc = 0x75,
  RegExitKey = 0xEE,
};

enum : std::uint8_t {
  IspEnter = 0x80,
  IspLeave = 0x01,
  IspProgramPage = 0xA0,
  IspProgramBytes = 0xE0,
  IspCrc = 0x84,
  ExitKey = 0x02,
};

enum : std::uint8_t {
  StatusIsp = 0x80,
  StatusProgramBusy = 0x20,
  StatusBurstReady = 0x10,
  StatusCrcBusy = 0x04,
};

constexpr std::uint32_t FifoSize = 256;

// The flash commands that the command engine runs from 0x60 (start bit clear). Before a write the
// chip sends the opcode held in Enable, afterwards it reads the part's status with 0x6E and stays
// busy for as long as the part does. Result bytes appear in 0x67.. when the command finishes.
struct TControl {
  std::uint8_t Control;
  TCommandKind Kind;
  std::uint8_t Enable;       // register holding the opcode sent first; 0: none
  std::uint8_t Address;      // 1: the 24-bit address of 0x64-0x66 follows the opcode
  std::uint8_t Data;         // 1: the byte of 0x64 follows the opcode
  std::uint8_t ResultBytes;  // bytes read back into 0x67..
  bool Erase;                // busy for the erase time
};

// clang-format off
const TControl Controls[] = {
  // Control Kind                         Enable    Address Data Result Erase
  {0x5C, TCommandKind::ReadId,        0,        1,      0,   2,     false},
  {0x46, TCommandKind::ReadJedecId,   0,        0,      0,   3,     false},
  {0x68, TCommandKind::WriteStatus,   RegWren,  0,      1,   0,     false},
  {0x88, TCommandKind::WriteStatus,   RegEwsr,  0,      1,   0,     false},
  {0xA0, TCommandKind::ChipErase,     RegWren,  0,      0,   0,     true},
  {0xB8, TCommandKind::SectorCommand, RegWren,  1,      0,   0,     true},
  {0x20, TCommandKind::WriteDisable,  0,        0,      0,   0,     false},
};
// clang-format on

const TControl* FindControl(std::uint8_t control) {
  for (const TControl& c : Controls) {
    if (c.Control == control) return &c;
  }
  return nullptr;
}

std::uint8_t Crc8(const std::uint8_t* data, std::size_t length) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = std::uint8_t(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  }
  return crc;
}

void PushAddress(std::vector<std::uint8_t>& out, std::uint32_t address) {
  out.insert(out.end(), {std::uint8_t(address >> 16), std::uint8_t(address >> 8), std::uint8_t(address)});
}

void Count(TTraffic& traffic, std::uint64_t transactions, std::uint64_t bytes) {
  traffic.Transactions += transactions;
  traffic.Bytes += bytes;
}

}  // namespace

TChip::TChip(const TChipConfig& config)
    : FConfig(config), FFlash(config.Part, config.CustomId, config.CustomJedecId) {}

void TChip::ResetCounters() {
  FCounters = {};
  FCommands.clear();
}

void TChip::SetPowered(bool powered) {
  if (!powered) PowerOnReset();
  FPowered = powered;
}

// Everything but the flash array and the part's protect bits is lost.
void TChip::PowerOnReset() {
  FIsp = false;
  FIspEntry = FCommand = FProgram = FCrc = {};
  FCommandHeld = false;
  std::fill(std::begin(FRegs), std::end(FRegs), std::uint8_t(0));
  FFifo.clear();
  FProgramAddress = 0;
  FCrcResult = 0;
  FResult.clear();
  FBus = TBus::Idle;
  FPointer = FCursor = 0;
  FFlash.PowerOff();
}

// The chip restarts its program; the ISP block keeps its opcode registers.
void TChip::LeaveIsp() {
  FIsp = false;
  FIspEntry = FCommand = FProgram = FCrc = {};
  FCommandHeld = false;
  FRegs[RegControl] = 0;
  FRegs[RegExitKey] = 0;
  FFifo.clear();
  if (FConfig.ResetClearsProgramState) {
    FRegs[RegLength] = 0;
    FProgramAddress = 0;
  }
}

// Entering ISP mode drops whatever the command engine and the FIFO held.
void TChip::IspReached() {
  FIsp = true;
  FCommand = {};
  FCommandHeld = false;
  FRegs[RegControl] = 0;
  FFifo.clear();
}

bool TChip::Start(std::uint8_t addressByte) {
  const std::uint64_t transfer = FCounters.Transfers++;
  if (FFaults.RemovedAfterTransfers >= 0 && transfer >= std::uint64_t(FFaults.RemovedAfterTransfers))
    SetPowered(false);
  FBus = TBus::Ignored;
  if (!FPowered || (addressByte & 0xFC) != 0x94) return false;
  if (FFaults.NoAckFromTransfer >= 0 && transfer >= std::uint64_t(FFaults.NoAckFromTransfer))
    return false;
  const bool read = addressByte & 0x01;
  if (read && FFaults.IdReadFails && FPointer >= RegResult && FPointer < RegResult + 3) return false;
  FAddress = addressByte;
  if (read) {
    FBus = TBus::Reading;
    FCursor = FPointer;
    Count(FCounters.Read, 1, 0);
    Count(FCounters.ReadFrom[addressByte], 1, 0);
    Count(FCounters.RegisterReads[FPointer], 1, 0);
  } else {
    FBus = TBus::Writing;
    FPointerSet = false;
    FCorrupting = false;
    Count(FCounters.Written, 1, 0);
    Count(FCounters.WrittenTo[addressByte], 1, 0);
  }
  return true;
}

bool TChip::WriteByte(std::uint8_t value) {
  if (FBus != TBus::Writing) return false;
  if (!FPointerSet) {
    if (value == RegFifo) {
      const std::uint64_t burst = FCounters.Bursts++;
      if (FFaults.DropBurst >= 0 && burst == std::uint64_t(FFaults.DropBurst)) {
        FBus = TBus::Ignored;
        return false;
      }
      FCorrupting = FFaults.CorruptBurst >= 0 && burst == std::uint64_t(FFaults.CorruptBurst);
    }
    FPointer = FCursor = value;
    FPointerSet = true;
    Count(FCounters.RegisterWrites[value], 1, 0);
  } else {
    const std::uint8_t reg = BlockPort() ? FCursor++ : FPointer;
    WriteRegister(reg, FCorrupting && reg == RegFifo ? std::uint8_t(~value) : value);
    Count(FCounters.RegisterWrites[FPointer], 0, 1);
  }
  Count(FCounters.Written, 0, 1);
  Count(FCounters.WrittenTo[FAddress], 0, 1);
  return true;
}

std::uint8_t TChip::ReadByte() {
  if (FBus != TBus::Reading) return 0xFF;
  const std::uint8_t value = ReadRegister(BlockPort() ? FCursor++ : FPointer);
  Count(FCounters.Read, 0, 1);
  Count(FCounters.ReadFrom[FAddress], 0, 1);
  Count(FCounters.RegisterReads[FPointer], 0, 1);
  return value;
}

void TChip::Stop() { FBus = TBus::Idle; }

bool TChip::Write(std::uint8_t addressByte, const std::uint8_t* data, int length) {
  bool ok = Start(addressByte & 0xFE);
  for (int i = 0; ok && i < length; ++i) ok = WriteByte(data[i]);
  Stop();
  return ok;
}

bool TChip::Read(std::uint8_t addressByte, std::uint8_t* data, int length) {
  if (!Start(addressByte | 0x01)) {
    Stop();
    return false;
  }
  std::vector<std::uint8_t> bytes(std::size_t(std::max(length, 0)));
  for (std::uint8_t& b : bytes) b = ReadByte();
  Stop();
  std::copy(bytes.begin(), bytes.end(), data);
  return true;
}

// A status read is the chip's clock: every running job moves one read on.
void TChip::Tick() {
  auto step = [](TBusy& busy) {
    if (!busy.Running || busy.Forever) return false;
    if (busy.Reads > 0) {
      --busy.Reads;
      return false;
    }
    busy.Running = false;
    return true;
  };
  if (step(FIspEntry)) IspReached();
  if (step(FCommand)) std::copy(FResult.begin(), FResult.end(), FRegs + RegResult);
  step(FProgram);
  if (step(FCrc)) FRegs[RegCrc] = FCrcResult;
  if (FCommandHeld && !SpiBusy()) {
    FCommandHeld = false;
    StartCommand(FRegs[RegControl] & 0xFE);
  }
}

void TChip::Begin(TBusy& busy, int reads, bool forever) {
  busy.Running = true;
  busy.Reads = std::max(reads, 0);
  busy.Forever = forever;
}

std::uint8_t TChip::ReadRegister(std::uint8_t reg) {
  if (reg == RegControl) {
    Tick();
    return std::uint8_t((FRegs[RegControl] & 0xFE) | (FCommand.Running || FCommandHeld ? 0x01 : 0x00));
  }
  if (reg == RegIsp) {
    Tick();
    const bool idle = FIsp && !SpiBusy();
    return std::uint8_t((FIsp ? StatusIsp : 0) | (FProgram.Running ? StatusProgramBusy : 0) |
                        (idle ? StatusBurstReady : 0) | (FCrc.Running ? StatusCrcBusy : 0));
  }
  return FRegs[reg];
}

void TChip::WriteRegister(std::uint8_t reg, std::uint8_t value) {
  switch (reg) {
    case RegControl:
      FRegs[reg] = value;
      if (value & 0x01) StartCommand(value & 0xFE);
      return;
    case RegIsp:
      WriteIspControl(value);
      return;
    case RegFifo:
      if (FIsp && FFifo.size() < FifoSize) FFifo.push_back(value);
      return;
    case RegResult:
    case RegResult + 1:
    case RegResult + 2:
    case RegCrc:
      return;
    default:
      FRegs[reg] = value;
      // Only the block port's address form moves the program address, not a status data byte.
      if (BlockPort() && reg >= RegAddress && reg < RegAddress + 3) FProgramAddress = Address24(RegAddress);
  }
}

// 0x01 restarts the chip only when 0xEE holds its key; a wrong start value is ignored.
void TChip::WriteIspControl(std::uint8_t value) {
  switch (value) {
    case IspEnter:
      if (!FIsp && !FIspEntry.Running) Begin(FIspEntry, FConfig.IspEntryReads, FFaults.IspNeverReached);
      break;
    case IspLeave:
      if (FRegs[RegExitKey] == ExitKey) LeaveIsp();
      break;
    case IspProgramPage:
    case IspProgramBytes:
      StartProgram(value);
      break;
    case IspCrc:
      StartCrc();
      break;
    default:
      break;
  }
}

bool TChip::PartReady() {
  bool accepted = false;
  return !(FFlash.Frame({FRegs[RegRdsr]}, 2, accepted)[1] & 0x01);
}

// Outside ISP mode the engine does not run: the start bit stays set. While the flash side is busy
// the start bit stays set too, so a command is never seen finished before it ran.
void TChip::StartCommand(std::uint8_t control) {
  if (SpiBusy()) {
    FCommandHeld = true;
    return;
  }
  if (!FIsp) {
    Begin(FCommand, 0, true);
    return;
  }
  const std::uint8_t opcode = FRegs[RegOpcode];
  const TControl* c = FindControl(control);
  FResult.clear();
  if (!c) {
    Log(TCommandKind::Unknown, control, opcode, 0, 0, false);
    Begin(FCommand, FConfig.CommandBusyReads, FFaults.CommandNeverFinishes);
    return;
  }
  bool accepted = false;
  if (c->Enable) FFlash.Frame({FRegs[c->Enable]}, 1, accepted);
  const std::uint32_t address = c->Address ? Address24(RegAddress) : 0;
  std::vector<std::uint8_t> out{opcode};
  if (c->Address) PushAddress(out, address);
  if (c->Data) out.push_back(FRegs[RegAddress]);
  const std::vector<std::uint8_t> in = FFlash.Frame(out, std::uint32_t(out.size() + c->ResultBytes), accepted);
  FResult.assign(in.begin() + std::ptrdiff_t(out.size()), in.end());
  const bool forever = FFaults.CommandNeverFinishes || (c->Enable && !PartReady());
  Log(c->Kind, control, opcode, address, 0, accepted);
  Begin(FCommand, c->Erase ? FConfig.EraseBusyReads : FConfig.CommandBusyReads, forever);
}

// 0xA0 sends the burst as one page-program frame, 0xE0 one frame a byte (each after its own
// write enable). The chip does not know the part: a start that does not suit it programs what
// the part makes of those frames. Missing FIFO bytes are 0xFF, which programs nothing.
void TChip::StartProgram(std::uint8_t start) {
  if (!FIsp || SpiBusy()) return;
  const std::uint32_t length = FRegs[RegLength] + 1u;
  std::vector<std::uint8_t> data(FFifo.begin(), FFifo.begin() + std::min<std::size_t>(FFifo.size(), length));
  data.resize(length, 0xFF);
  FFifo.clear();
  const std::uint32_t address = FProgramAddress;
  const std::uint8_t opcode = FRegs[RegProgram];
  auto frame = [&](std::uint32_t at, const std::uint8_t* bytes, std::uint32_t count) {
    bool accepted = false;
    FFlash.Frame({FRegs[RegWren]}, 1, accepted);
    std::vector<std::uint8_t> out{opcode};
    PushAddress(out, at & 0xFFFFFF);
    out.insert(out.end(), bytes, bytes + count);
    FFlash.Frame(out, std::uint32_t(out.size()), accepted);
    return accepted;
  };
  bool accepted = true;
  if (start == IspProgramPage) {
    accepted = frame(address, data.data(), length);
  } else {
    for (std::uint32_t i = 0; i < length; ++i) accepted = frame(address + i, &data[i], 1) && accepted;
  }
  FProgramAddress = (address + length) & 0xFFFFFF;
  Log(TCommandKind::Program, start, opcode, address, length, accepted);
  Begin(FProgram, FConfig.ProgramBusyReads, FFaults.ProgramNeverFinishes || !PartReady());
}

// The range is inclusive and counted in the 24-bit address space, so an end below the start wraps.
void TChip::StartCrc() {
  if (!FIsp || SpiBusy()) return;
  const std::uint32_t start = Address24(RegAddress);
  const std::uint32_t length = ((Address24(RegEnd) - start) & 0xFFFFFF) + 1;
  std::vector<std::uint8_t> out{FRegs[RegRead]};
  PushAddress(out, start);
  bool accepted = false;
  const std::vector<std::uint8_t> in = FFlash.Frame(out, std::uint32_t(out.size()) + length, accepted);
  FCrcResult = Crc8(in.data() + out.size(), length);
  if (FFaults.WrongCrc) FCrcResult ^= 0x01;
  Log(TCommandKind::Crc, IspCrc, FRegs[RegRead], start, length, accepted);
  Begin(FCrc, FConfig.CrcBusyReads, FFaults.CrcNeverFinishes);
}

std::uint32_t TChip::Address24(std::uint8_t firstReg) const {
  return std::uint32_t(FRegs[firstReg]) << 16 | std::uint32_t(FRegs[firstReg + 1]) << 8 | FRegs[firstReg + 2];
}

void TChip::Log(TCommandKind kind, std::uint8_t control, std::uint8_t opcode, std::uint32_t address,
                std::uint32_t length, bool accepted) {
  FCommands.push_back({kind, control, opcode, address, length, accepted});
}

}  // namespace sim

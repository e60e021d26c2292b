#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/Simflash.h"
#include "sim/Simparts.h"

namespace sim {

// Time inside the chip is counted in status reads: a busy bit reads set for that many reads of a
// status register (0x60 or 0x6F), then clear.
struct TChipConfig {
  const TFlashPart* Part = nullptr;  // nullptr: nothing answers on the flash side
  std::int32_t CustomId = -1;        // answer to 0xAB in place of the part's, -1: the part's own
  std::int32_t CustomJedecId = -1;   // answer to the 3-byte id command, -1: the part's own
  int IspEntryReads = 2;
  int CommandBusyReads = 1;
  int EraseBusyReads = 3;
  int ProgramBusyReads = 1;
  int CrcBusyReads = 2;
  bool ResetClearsProgramState = false;  // leaving ISP mode clears 0x71 and the program address
};

// Transfers and bursts count from 0 since construction or ResetCounters; -1 / false: off. A job's
// fault is looked at when the job starts.
struct TFaults {
  int NoAckFromTransfer = -1;      // this transfer and all later ones are not acknowledged
  int RemovedAfterTransfers = -1;  // after this many transfers the target is gone (powered off)
  bool CommandNeverFinishes = false;
  bool ProgramNeverFinishes = false;
  bool CrcNeverFinishes = false;
  bool IspNeverReached = false;
  int CorruptBurst = -1;  // this burst's data arrives with every bit flipped
  int DropBurst = -1;     // this burst is not acknowledged and its data is lost
  bool WrongCrc = false;
  bool IdReadFails = false;  // a read of the result bytes is not acknowledged
};

struct TTraffic {
  std::uint64_t Transactions = 0;
  std::uint64_t Bytes = 0;  // data bytes, the register byte of a write included
};

// Acknowledged traffic. By register: the register a transaction starts at, data bytes after the
// register byte.
struct TCounters {
  std::uint64_t Transfers = 0;  // every start condition, acknowledged or not
  std::uint64_t Bursts = 0;     // writes of program data to 0x70
  TTraffic Written;
  TTraffic Read;
  std::map<std::uint8_t, TTraffic> WrittenTo;  // by address byte (0x94, 0x96)
  std::map<std::uint8_t, TTraffic> ReadFrom;   // by address byte (0x95, 0x97)
  std::map<std::uint8_t, TTraffic> RegisterWrites;
  std::map<std::uint8_t, TTraffic> RegisterReads;
};

enum class TCommandKind : std::uint8_t {
  ReadId,
  ReadJedecId,
  WriteStatus,
  ChipErase,
  SectorCommand,
  WriteDisable,
  Program,
  Crc,
  Unknown,  // a control value the chip does not know
};

struct TCommandRecord {
  TCommandKind Kind;
  std::uint8_t Control;  // 0x60 value without the start bit, or the 0x6F value that started it
  std::uint8_t Opcode;   // the flash opcode sent (0x61, or 0x6D for programming)
  std::uint32_t Address;
  std::uint32_t Length;  // bytes programmed or covered by the CRC; 0 otherwise
  bool Accepted;         // the part carried it out (known opcode, enabled, not protected)
};

// The HVZ3310 as seen on I2C: device 0x94/0x95 is the register port, 0x96/0x97 the block port.
// The first byte of a write sets the register pointer, shared by both ports. On the register port
// every further byte goes to, or comes from, that one register (0x70 is a FIFO); on the block port
// they go to consecutive registers (0x64-0x66, 0x72-0x74, results 0x67-0x69). The pointer itself
// stays where the first byte put it, so repeated reads poll the same register.
class TChip {
public:
  explicit TChip(const TChipConfig& config = {});

  // Whole transactions as a USB board runs them; false when a byte is not acknowledged (Read
  // leaves the buffer untouched then). The direction bit of the address byte is the call's.
  bool Write(std::uint8_t addressByte, const std::uint8_t* data, int length);
  bool Read(std::uint8_t addressByte, std::uint8_t* data, int length);

  // Byte level, as a target decoding the bus lines sees it.
  bool Start(std::uint8_t addressByte);
  bool WriteByte(std::uint8_t value);
  std::uint8_t ReadByte();
  void Stop();

  std::vector<std::uint8_t>& Flash() { return FFlash.Array(); }
  std::uint8_t StatusRegister() const { return FFlash.Status(); }
  bool InIsp() const { return FIsp; }
  void SetPowered(bool powered);
  bool Powered() const { return FPowered; }
  std::uint8_t Register(std::uint8_t reg) const { return FRegs[reg]; }
  std::uint32_t ProgramAddress() const { return FProgramAddress; }

  TChipConfig& Config() { return FConfig; }  // busy times may change; the part may not
  TFaults& Faults() { return FFaults; }
  const TCounters& Counters() const { return FCounters; }
  const std::vector<TCommandRecord>& Commands() const { return FCommands; }
  void ResetCounters();

private:
  enum class TBus : std::uint8_t { Idle, Ignored, Writing, Reading };
  struct TBusy {
    int Reads = 0;  // status reads left while the bit is set
    bool Running = false;
    bool Forever = false;
  };

  void PowerOnReset();
  void LeaveIsp();
  void IspReached();
  bool BlockPort() const { return (FAddress & 0xFE) == 0x96; }
  // One job at a time on the flash side: commands, programming and the CRC share it.
  bool SpiBusy() const { return FCommand.Running || FProgram.Running || FCrc.Running; }
  std::uint8_t ReadRegister(std::uint8_t reg);
  void WriteRegister(std::uint8_t reg, std::uint8_t value);
  void WriteIspControl(std::uint8_t value);
  void StartCommand(std::uint8_t control);
  void StartProgram(std::uint8_t start);
  void StartCrc();
  void Tick();
  bool PartReady();
  void Begin(TBusy& busy, int reads, bool forever);
  std::uint32_t Address24(std::uint8_t firstReg) const;
  void Log(TCommandKind kind, std::uint8_t control, std::uint8_t opcode, std::uint32_t address,
           std::uint32_t length, bool accepted);

  TChipConfig FConfig;
  TFaults FFaults;
  TCounters FCounters;
  std::vector<TCommandRecord> FCommands;
  TFlashDevice FFlash;

  bool FPowered = true;
  bool FIsp = false;
  TBusy FIspEntry;
  TBusy FCommand;
  TBusy FProgram;
  TBusy FCrc;
  bool FCommandHeld = false;  // started while the flash side was busy: runs when it is free
  std::uint8_t FRegs[256] = {};
  std::vector<std::uint8_t> FFifo;
  std::uint32_t FProgramAddress = 0;

  TBus FBus = TBus::Idle;
  std::uint8_t FAddress = 0;
  std::uint8_t FPointer = 0;
  std::uint8_t FCursor = 0;
  bool FPointerSet = false;
  bool FCorrupting = false;
  std::uint8_t FCrcResult = 0;           // lands in 0x75 when the CRC finishes
  std::vector<std::uint8_t> FResult;     // lands in 0x67.. when the command finishes
};

}  // namespace sim

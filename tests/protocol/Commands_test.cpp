// The register protocol and the flash commands against the simulated chip.
#include <cstdio>
#include <vector>

#include "plugin/Flashtypeunit.h"
#include "tests/protocol/Protocoltest.h"

using protocoltest::Lines;
using protocoltest::ProtocolTest;

namespace {

// Passes every transfer on to the simulated board and notes it: "W94 60 88" for a write with its
// bytes, "R95 #1" for a read of one byte.
class TRecordingIIC final : public TIICBase {
public:
  // Sits between the ISP code and the simulated board, so a test can compare the exact bus traffic
  // while the chip still reacts to it. The board must outlive this object.
  explicit TRecordingIIC(TIICBase& board) : FBoard(board) {}
  bool IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) override {
    std::string entry = Hex('W', address);
    for (std::int32_t i = 0; i < length; ++i) entry += Hex(' ', data[i]);
    // Noted before it is passed on, so a transfer that the board refuses is in the list as well.
    Transfers.push_back(entry);
    return FBoard.IICWrite(address, length, data);
  }
  bool IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) override {
    Transfers.push_back(Hex('R', address) + " #" + std::to_string(length));
    return FBoard.IICRead(address, length, buffer);
  }
  Lines Transfers;

private:
  static std::string Hex(char lead, std::uint8_t value) {
    // Room for the lead character, two hex digits and the ending zero; a byte never needs more
    // digits.
    char text[4];
    std::snprintf(text, sizeof text, "%c%02X", lead, value);
    return text;
  }
  TIICBase& FBoard;
};

class Commands : public ProtocolTest {
protected:
  // The chip's busy bits stay set for this many status reads.
  static sim::TChipConfig Busy(int reads) {
    sim::TChipConfig config;
    config.IspEntryReads = reads;
    config.CommandBusyReads = reads;
    return config;
  }
  TRecordingIIC& Record() {
    // Needs an attached adapter and takes over as the board from here on. Called after EnterIsp()
    // it leaves the entry traffic out; called before, it includes it.
    Recorder = std::make_unique<TRecordingIIC>(*Adapter);
    IspUnit->SetIIC(Recorder.get());
    return *Recorder;
  }
  std::unique_ptr<TRecordingIIC> Recorder;
};

// The reads of a register poll that sees the bit change after `busy` reads.
void Poll(Lines& lines, int busy) { lines.insert(lines.end(), busy + 1, "R94 #1"); }

// Works on a copy and returns it, so the caller has to assign the result back.
Lines Then(Lines lines, std::initializer_list<std::string> more) {
  lines.insert(lines.end(), more);
  return lines;
}

}  // namespace

TEST_F(Commands, StatusWriteSendsControlOpcodeValueStartThenPolls) {
  struct Case {
    const char* part;
    std::int32_t (*command)();
    std::uint8_t control;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"SSTVF020", ProtectFlash, 0x88, 0x1C},
      {"PS25LV010", ProtectFlash, 0x68, 0x0C},
      {"W25X40", UnprotectFlash, 0x68, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    // Two busy reads make three reads in the expected list: two that still see the bit and one
    // that sees it cleared.
    sim::TChip& chip = Attach(c.part, Busy(2));
    ASSERT_EQ(EnterIsp(), IspDone);
    TRecordingIIC& bus = Record();
    EXPECT_EQ(c.command(), IspDone);
    char control[8], start[8], status[8];
    std::snprintf(control, sizeof control, "%02X", c.control);
    // The same control value with bit 0 set starts the command, for example 0x88 and then 0x89.
    // The last "W94 60" writes no value; it selects the register that the poll then reads.
    std::snprintf(start, sizeof start, "%02X", c.control | 1);
    std::snprintf(status, sizeof status, "%02X", c.status);
    Lines expected = {std::string("W94 60 ") + control, "W94 61 01", std::string("W94 64 ") + status,
                      std::string("W94 60 ") + start, "W94 60"};
    Poll(expected, 2);
    EXPECT_EQ(bus.Transfers, expected);
    // Compares bits 2 to 4 only; the other status bits are not part of this check.
    EXPECT_EQ(chip.StatusRegister() & 0x1C, c.status & 0x1C);
    ASSERT_FALSE(chip.Commands().empty());
    EXPECT_EQ(chip.Commands().back().Kind, sim::TCommandKind::WriteStatus);
    EXPECT_TRUE(chip.Commands().back().Accepted);
  }
}

TEST_F(Commands, EnterAndExitIspSequences) {
  Attach("W25X40", Busy(1));
  TRecordingIIC& bus = Record();
  const std::uint64_t start = Clock.SleptMs();
  ASSERT_EQ(EnterIsp(), IspDone);
  Lines expected = {"W94 6F 80", "W94 6F"};
  Poll(expected, 1);
  // Both id commands follow the same pattern of control, opcode, control with bit 0 set, poll. The
  // first fetches two bytes and the second three.
  expected = Then(expected, {"W96 64 00 00 00", "W94 60 5C", "W94 61 AB", "W94 60 5D", "W94 60"});
  Poll(expected, 1);
  expected = Then(expected, {"W94 67", "R96 #2", "W96 64 00 00 00", "W94 60 46", "W94 61 9F",
                             "W94 60 47", "W94 60"});
  Poll(expected, 1);
  expected = Then(expected, {"W94 67", "R96 #3", "W94 62 06", "W94 63 50", "W94 6A 03", "W94 6B 0B",
                             "W94 6D 02", "W94 6E 05"});
  EXPECT_EQ(bus.Transfers, expected);
  // 10 ms after the entry command, 100 ms after the id, 1 ms per missed poll.
  EXPECT_EQ(Clock.SleptMs() - start, 113u);

  bus.Transfers.clear();
  const std::uint64_t exitStart = Clock.SleptMs();
  EXPECT_EQ(ExitIsp(), IspDone);
  EXPECT_EQ(bus.Transfers, (Lines{"W94 EE 02", "W94 6F 01"}));
  EXPECT_GE(Clock.SleptMs() - exitStart, 600u);
}

TEST_F(Commands, EachCommandReachesTheFlashWithTheRowsOpcode) {
  struct Case {
    const char* part;
    std::int32_t (*command)();
    sim::TCommandKind kind;
    std::uint8_t control;
    std::uint8_t opcode;
    std::uint32_t address;
  };
  // The same function must send a different opcode for a different part: ChipErase gives 0xC7 on
  // one and 0x60 on another, EraseSector 0x20 or 0xD7.
  const Case cases[] = {
      {"W25X40", ChipErase, sim::TCommandKind::ChipErase, 0xA0, 0xC7, 0},
      {"SSTVF010", ChipErase, sim::TCommandKind::ChipErase, 0xA0, 0x60, 0},
      {"W25X40", [] { return EraseSector(0x3000); }, sim::TCommandKind::SectorCommand, 0xB8, 0x20, 0x3000},
      {"PS25LV020", [] { return EraseSector(0x1000); }, sim::TCommandKind::SectorCommand, 0xB8, 0xD7, 0x1000},
      {"W25X40", WriteDisable, sim::TCommandKind::WriteDisable, 0x20, 0x04, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    sim::TChip& chip = Attach(c.part);
    ASSERT_EQ(EnterIsp(), IspDone);
    // Clears the protection first, so that the erases are accepted. It leaves a record of its own,
    // and the check of Kind below makes sure the last one belongs to the command under test.
    ASSERT_EQ(UnprotectFlash(), IspDone);
    EXPECT_EQ(c.command(), IspDone);
    ASSERT_FALSE(chip.Commands().empty());
    const sim::TCommandRecord& done = chip.Commands().back();
    EXPECT_EQ(done.Kind, c.kind);
    EXPECT_EQ(done.Control, c.control);
    EXPECT_EQ(done.Opcode, c.opcode);
    // The other commands carry no address; the 0 in their rows is a filler.
    if (c.kind == sim::TCommandKind::SectorCommand) {
      EXPECT_EQ(done.Address, c.address);
    }
    EXPECT_TRUE(done.Accepted);
  }
}

TEST_F(Commands, ACommandThatNeverFinishesFailsAfterItsTries) {
  struct Case {
    const char* what;
    std::int32_t (*command)();
    std::uint64_t tries;
  };
  const Case cases[] = {
      {"status write", UnprotectFlash, 200},
      {"chip erase", ChipErase, 2000},
      {"sector erase", [] { return EraseSector(0); }, 200},
      {"write disable", WriteDisable, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TChip& chip = Attach("W25X20");
    ASSERT_EQ(EnterIsp(), IspDone);
    // Set after EnterIsp(), which waits for commands of its own and would fail otherwise.
    chip.Faults().CommandNeverFinishes = true;
    const std::uint64_t start = Clock.SleptMs();
    EXPECT_EQ(c.command(), IspFailed);
    EXPECT_EQ(Clock.SleptMs() - start, c.tries);  // 1 ms after every missed poll
  }
}

TEST_F(Commands, ABoardThatAnswersNothingNeverEndsAPoll) {
  struct Case {
    std::uint8_t reg;
    std::uint8_t mask;
    bool wantSet;
  };
  // Polls for a set and for a cleared bit are both needed. ReadReg() gives 0x00 when nothing
  // answers, which looks like a cleared bit, so the last two rows would succeed at once if a
  // failed read counted as a value.
  const Case cases[] = {{0x6F, 0x80, true}, {0x6F, 0x10, true}, {0x60, 0x01, false}, {0x6F, 0x20, false}};
  sim::TChip& chip = Attach("W25X40");
  ASSERT_EQ(EnterIsp(), IspDone);
  chip.ResetCounters();
  chip.Faults().NoAckFromTransfer = 0;
  for (const bool withBoard : {true, false}) {
    // The second round has no board at all and must end the same way as a board that does not
    // acknowledge.
    IspUnit->SetIIC(withBoard ? static_cast<TIICBase*>(Adapter.get()) : nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "board " << withBoard << " register " << std::hex << int(c.reg));
      EXPECT_EQ(WaitRegBits(c.reg, c.mask, c.wantSet, 7), IspFailed);
    }
    EXPECT_EQ(ReadReg(0x75), 0x00);
  }
}

/*
 * Runs a simulated chip through a register-level driver and compares the driver's answers with the
 * chip's flash array, registers, command log and traffic counters. The fixture pairs one chip with
 * one driver and brings them into ISP mode. Parameterised tests walk the part table by index, the
 * others choose parts by name or build a chip of their own. Erased flash reads 0xFF, so tests put
 * 0x00 wherever an erase has to show. The driver reports only that a command finished, so whether
 * the part took it is read from the last log entry.
 */
#include <algorithm>
#include <string>

#include "sim/Simchip.h"
#include "tests/sim/Simdriver.h"
#include "tests/support/Testsupport.h"

using simtest::Bytes;
using simtest::TDriver;

namespace {

// Nine ASCII digits, the usual check input for CRCs, which lets the expected value be compared
// with published CRC-8 results.
const Bytes Check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr std::uint8_t CheckCrc = 0xF4;  // CRC-8, polynomial 0x07, of "123456789"

// Neighbouring bytes differ by 7 modulo 256, so a burst that lands shifted or repeated does not
// match. With seed 0x11 the bytes run 0x11, 0x18, 0x1F. As 7 is odd, no value repeats within 256
// bytes.
Bytes Pattern(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = std::uint8_t(seed + i * 7);
  return bytes;
}

// Copies straight from the array, without going through the chip's ports. The address is not
// wrapped here, so address plus length must stay within the flash.
Bytes FlashAt(sim::TChip& chip, std::uint32_t address, std::size_t length) {
  const auto first = chip.Flash().begin() + std::ptrdiff_t(address);
  return Bytes(first, first + std::ptrdiff_t(length));
}

// Chooses the start value written to register 0x6F: 0xE0 for parts flagged for it, 0xA0 for the
// rest.
std::uint8_t StartFor(const sim::TFlashPart& part) { return part.Flags & sim::FlagProgramE0 ? 0xE0 : 0xA0; }

// The lookup result is dereferenced at once, so the name must be one from the part table.
const sim::TFlashPart& Part(const char* name) { return *sim::FindPart(name); }

// A chip with one part behind it, in ISP mode with the part's opcodes loaded.
class SimChip : public testsupport::ProgramFolderTest {
protected:
  // Each call builds a new chip and driver, so loops that call it per case begin with erased flash
  // and an empty command log. The config keeps a pointer to the part, which therefore has to
  // outlive the chip; table entries do.
  void Open(const sim::TFlashPart& part, sim::TChipConfig config = {}) {
    config.Part = &part;
    Chip = std::make_unique<sim::TChip>(config);
    Driver = std::make_unique<TDriver>(*Chip);
    ASSERT_TRUE(Driver->EnterIspFor(part));
  }
  // Needs at least one logged command. The reference points into the chip's log, so use it before
  // sending more commands.
  const sim::TCommandRecord& LastCommand() const { return Chip->Commands().back(); }

  std::unique_ptr<sim::TChip> Chip;
  std::unique_ptr<TDriver> Driver;
};

class SimEveryPart : public SimChip, public ::testing::WithParamInterface<int> {
protected:
  const sim::TFlashPart& P() const { return sim::Parts[GetParam()]; }
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
std::string PartName(const ::testing::TestParamInfo<int>& info) { return sim::Parts[info.param].Name; }

}  // namespace

// The range excludes its upper end, so the indexes run from 0 to PartCount - 1.
INSTANTIATE_TEST_SUITE_P(Parts, SimEveryPart, ::testing::Range(0, sim::PartCount), PartName);

TEST_P(SimEveryPart, AnswersItsIdsAsTheDetectionReadsThem) {
  sim::TChip chip({.Part = &P()});
  TDriver driver(chip);
  // Plain EnterIsp leaves the part's opcodes unloaded, because a detection cannot know them before
  // it has read the ids.
  ASSERT_TRUE(driver.EnterIsp());
  EXPECT_EQ(driver.ReadId(), P().Id);
  // A part without a 3-byte id leaves the line undriven.
  EXPECT_EQ(driver.ReadJedecId(), P().JedecId ? P().JedecId : 0xFFFFFFu);
  ASSERT_EQ(chip.Commands().size(), 2u);
  EXPECT_EQ(chip.Commands()[0].Kind, sim::TCommandKind::ReadId);
  // The log holds the control value without its start bit: the driver writes 0x5C first and 0x5D
  // to start.
  EXPECT_EQ(chip.Commands()[0].Control, 0x5C);
  EXPECT_EQ(chip.Commands()[0].Opcode, 0xAB);
  EXPECT_EQ(chip.Commands()[1].Kind, sim::TCommandKind::ReadJedecId);
  EXPECT_EQ(chip.Commands()[1].Accepted, P().JedecId != 0);
}

TEST_P(SimEveryPart, ProtectBitsBlockEraseAndProgramUntilCleared) {
  Open(P());
  // A programmed byte away from address 0 shows whether an erase ran: it stays 0x00 while
  // protected and becomes 0xFF once an erase is taken.
  Chip->Flash()[0x100] = 0x00;
  ASSERT_TRUE(Driver->WriteStatus(P(), 0xFF));
  EXPECT_EQ(Chip->StatusRegister(), P().ProtectMask);  // only the protect bits are writable

  // The command itself still finishes and returns true when the part refuses it, so the refusal
  // has to be read from the log.
  EXPECT_TRUE(Driver->Command(0xA0, P().ChipEraseOp));
  EXPECT_FALSE(LastCommand().Accepted);
  EXPECT_TRUE(Driver->SectorCommand(0, P().SectorEraseOp));
  EXPECT_FALSE(LastCommand().Accepted);
  EXPECT_TRUE(Driver->Burst(StartFor(P()), {0x12}, true, true, 0));
  EXPECT_FALSE(LastCommand().Accepted);
  EXPECT_EQ(Chip->Flash()[0x100], 0x00);
  // The blocked burst would have left 0x12 here.
  EXPECT_EQ(Chip->Flash()[0], 0xFF);

  ASSERT_TRUE(Driver->WriteStatus(P(), 0x00));
  EXPECT_EQ(Chip->StatusRegister(), 0x00);
  EXPECT_TRUE(Driver->Command(0xA0, P().ChipEraseOp));
  EXPECT_TRUE(LastCommand().Accepted);
  EXPECT_EQ(Chip->Flash()[0x100], 0xFF);
  EXPECT_TRUE(Driver->Command(0x20, P().WrdiOp));
  EXPECT_EQ(LastCommand().Kind, sim::TCommandKind::WriteDisable);
  EXPECT_TRUE(LastCommand().Accepted);
}

TEST_P(SimEveryPart, TakesAStatusWriteOnlyWithItsOwnEnableOrder) {
  Open(P());
  const bool ewsr = P().Flags & sim::FlagStatusEwsr;
  // Sends the other family's control value first: 0x68 to a part flagged for EWSR, 0x88 to one
  // that is not. The opcode and data are right, so the enable order alone causes the refusal.
  ASSERT_TRUE(Driver->WriteStatus(ewsr ? 0x68 : 0x88, P().WrsrOp, P().ProtectMask));
  EXPECT_FALSE(LastCommand().Accepted);
  EXPECT_EQ(Chip->StatusRegister(), 0x00);
  ASSERT_TRUE(Driver->WriteStatus(ewsr ? 0x88 : 0x68, P().WrsrOp, P().ProtectMask));
  EXPECT_TRUE(LastCommand().Accepted);
  EXPECT_EQ(Chip->StatusRegister(), P().ProtectMask);
}

TEST_P(SimEveryPart, ChipEraseClearsTheWholeArray) {
  Open(P());
  // A new array is already all 0xFF, so without this fill the test would pass even if nothing were
  // erased.
  std::fill(Chip->Flash().begin(), Chip->Flash().end(), std::uint8_t(0x00));
  ASSERT_TRUE(Driver->Command(0xA0, P().ChipEraseOp));
  EXPECT_EQ(LastCommand().Kind, sim::TCommandKind::ChipErase);
  EXPECT_TRUE(std::all_of(Chip->Flash().begin(), Chip->Flash().end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// Each erase hits the unit holding the address, taken modulo the size; unknown opcodes do nothing.
TEST_P(SimEveryPart, SectorCommandsEraseTheirUnitOnly) {
  // First and Size give the range expected to be erased; a Size of 0 marks an opcode the part must
  // refuse.
  struct TCase {
    std::uint8_t Opcode;
    std::uint32_t Address;
    std::uint32_t First;
    std::uint32_t Size;
  };
  const std::uint32_t sector = P().SectorSize;
  const std::uint32_t block = P().BlockSize;
  // With a sector of 0x1000, the first case sends 0x1005 and expects 0x1000 to 0x1FFF erased. The
  // second lies one whole part size higher and must come back to sector 2. The third names the
  // last byte of the array and expects the last block.
  const TCase cases[] = {
      {P().SectorEraseOp, sector + 5, sector, sector},
      {P().SectorEraseOp, P().Size + sector * 2 + 1, sector * 2, sector},
      {P().BlockEraseOp, P().Size - 1, P().Size - block, block},
      {0x5A, 0, 0, 0},
  };
  Open(P());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Address);
    std::fill(Chip->Flash().begin(), Chip->Flash().end(), std::uint8_t(0x00));
    ASSERT_TRUE(Driver->SectorCommand(c.Address, c.Opcode));
    EXPECT_EQ(LastCommand().Kind, sim::TCommandKind::SectorCommand);
    // The log keeps the 24-bit address as sent, before it is reduced to the part's size.
    EXPECT_EQ(LastCommand().Address, c.Address & 0xFFFFFF);
    EXPECT_EQ(LastCommand().Accepted, c.Size != 0);
    // Looks at one byte in each 256. The assertion stops at the first mismatch, which avoids a
    // failure message for each wrong sample.
    for (std::uint32_t a = 0; a < P().Size; a += 0x100) {
      const bool erased = a >= c.First && a < c.First + c.Size;
      ASSERT_EQ(Chip->Flash()[a], erased ? 0xFF : 0x00) << a;
    }
  }
}

// Erase and status-write opcodes count only in a frame of their own length: sent by a command of
// another shape (the address form, a data byte) they change nothing.
TEST_P(SimEveryPart, WriteOpcodesInFramesOfAnotherLengthChangeNothing) {
  struct TCase {
    std::uint8_t Control;
    std::uint8_t Opcode;
  };
  // This is the part's own correct status-write control, so the erase opcodes sent with it fail
  // because of the frame's shape and not the enable order.
  const std::uint8_t status = P().Flags & sim::FlagStatusEwsr ? 0x88 : 0x68;
  const TCase cases[] = {
      {0xB8, P().ChipEraseOp}, {0xB8, P().WrsrOp},        {status, P().ChipEraseOp},
      {status, P().SectorEraseOp}, {0xA0, P().SectorEraseOp}, {0xA0, P().WrsrOp},
  };
  Open(P());
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Control) + " " + std::to_string(c.Opcode));
    std::fill(Chip->Flash().begin(), Chip->Flash().end(), std::uint8_t(0x00));
    // The shift puts the protect mask in register 0x64, the first of the three address bytes. A
    // mask of 0x1C gives address 0x1C0000. A status write wrongly taken would then set bits that
    // the register check below sees.
    ASSERT_TRUE(Driver->SetAddress(0x64, std::uint32_t(P().ProtectMask) << 16));  // 0x64 also the data byte
    ASSERT_TRUE(Driver->Command(c.Control, c.Opcode));
    EXPECT_FALSE(LastCommand().Accepted);
    EXPECT_EQ(Chip->StatusRegister(), 0x00);
    EXPECT_TRUE(std::all_of(Chip->Flash().begin(), Chip->Flash().end(), [](std::uint8_t b) { return b == 0x00; }));
  }
}

// Bursts are sent the way a caching programmer does: the length only when it changes, the
// address only when asked, relying on the chip to advance its program address.
TEST_F(SimChip, BurstSequencesLandWhereTheProgramAddressPoints) {
  struct TCase {
    const char* Part;
    std::uint32_t Address;
    std::vector<std::uint32_t> Lengths;
    bool AddressEveryBurst;
  };
  // The lengths of each case add up to 256, and each start address is a multiple of 256, so no
  // burst crosses a page end. In the second case the length is sent for the first, third and
  // fourth bursts only.
  const TCase cases[] = {
      {"W25X10", 0x1000, {64, 64, 64, 64}, false},
      {"W25X10", 0x2000, {16, 16, 32, 192}, false},
      {"PS25LV010", 0x3000, {100, 100, 56}, true},
      {"SSTVF010", 0x4000, {64, 64, 128}, false},
      {"PS25LV512", 0xFF00, {256}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Part) + " " + std::to_string(c.Address));
    Open(Part(c.Part));
    // Makes the busy bit read set for two reads after each burst, so the sequence also depends on
    // the driver waiting.
    Chip->Config().ProgramBusyReads = 2;
    const Bytes data = Pattern(256, std::uint8_t(c.Address >> 8));
    std::uint32_t offset = 0;
    // No burst has length 0, so the first one sends its length.
    std::uint32_t lastLength = 0;
    for (std::uint32_t length : c.Lengths) {
      const Bytes burst(data.begin() + offset, data.begin() + offset + length);
      ASSERT_TRUE(Driver->Burst(StartFor(Part(c.Part)), burst, length != lastLength,
                                c.AddressEveryBurst || offset == 0, c.Address + offset));
      // For the 100, 100, 56 case the logged addresses are 0x3000, 0x3064 and 0x30C8.
      EXPECT_EQ(LastCommand().Address, c.Address + offset);
      EXPECT_EQ(LastCommand().Length, length);
      EXPECT_TRUE(LastCommand().Accepted);
      offset += length;
      lastLength = length;
    }
    EXPECT_EQ(FlashAt(*Chip, c.Address, 256), data);
    // The program address wraps at 24 bits and not at the part's size: after the burst at 0xFF00
    // it reads 0x10000.
    EXPECT_EQ(Chip->ProgramAddress(), (c.Address + 256) & 0xFFFFFF);
    EXPECT_EQ(Chip->Flash()[c.Address - 1], 0xFF);
    // The last case fills the array to its end, so there is no following byte to look at.
    if (c.Address + 256 < Chip->Flash().size()) {
      EXPECT_EQ(Chip->Flash()[c.Address + 256], 0xFF);
    }
  }
}

// The chip does not know the part: a byte-wise part started with 0xA0 takes only the first byte
// of each burst, while a page part programs correctly byte by byte.
TEST_F(SimChip, AStartThatDoesNotSuitThePartProgramsWhatThePartMakesOfIt) {
  struct TCase {
    const char* Part;
    std::uint8_t Start;
    std::size_t Landed;
  };
  // Landed is how many of the 32 bytes reach the array. Only the byte-wise part started with 0xA0
  // loses data, keeping 1 byte.
  const TCase cases[] = {{"SSTVF512", 0xA0, 1}, {"SSTVF512", 0xE0, 32}, {"W25X20", 0xE0, 32}, {"W25X20", 0xA0, 32}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Part) + " " + std::to_string(c.Start));
    Open(Part(c.Part));
    const Bytes data = Pattern(32, 0x11);
    ASSERT_TRUE(Driver->Burst(c.Start, data, true, true, 0x200));
    Bytes expected(32, 0xFF);
    std::copy_n(data.begin(), c.Landed, expected.begin());
    EXPECT_EQ(FlashAt(*Chip, 0x200, 32), expected);
    // The chip advances by the full burst length, 0x200 + 32 = 0x220, even when the part kept a
    // single byte.
    EXPECT_EQ(Chip->ProgramAddress(), 0x220u);
  }
}

TEST_F(SimChip, ProgrammingOnlyClearsBits) {
  Open(Part("W25X10"));
  // Programming ANDs the new byte into the old one: 0x0F and 0xF0 give 0x00. The second byte,
  // 0xFF, leaves its cell unchanged.
  Chip->Flash()[0x10] = 0x0F;
  ASSERT_TRUE(Driver->Burst(0xA0, {0xF0, 0xFF}, true, true, 0x10));
  EXPECT_EQ(FlashAt(*Chip, 0x10, 3), (Bytes{0x00, 0xFF, 0xFF}));
}

TEST_F(SimChip, APageProgramWrapsInsideItsPage) {
  Open(Part("W25X10"));
  const Bytes data = Pattern(32, 0x40);
  // The page runs from 0x100 to 0x1FF, so 16 bytes fit from 0x1F0 on and the other 16 continue at
  // 0x100. Address 0x200 must stay erased.
  ASSERT_TRUE(Driver->Burst(0xA0, data, true, true, 0x1F0));
  EXPECT_EQ(FlashAt(*Chip, 0x1F0, 16), Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(FlashAt(*Chip, 0x100, 16), Bytes(data.begin() + 16, data.end()));
  EXPECT_EQ(Chip->Flash()[0x200], 0xFF);
}

TEST_F(SimChip, AddressesWrapAtThePartsSize) {
  Open(Part("PS25LV512"));
  // The part holds 0x10000 bytes, so 0x10010 selects cell 0x10 for programming and for the CRC
  // alike.
  ASSERT_TRUE(Driver->Burst(0xA0, {0x5A}, true, true, 0x10010));
  EXPECT_EQ(Chip->Flash()[0x10], 0x5A);
  EXPECT_EQ(Driver->Crc(0x10010, 0x10010), Driver->Crc(0x10, 0x10));
}

TEST_F(SimChip, LeavingIspKeepsOrClearsTheBurstStateAsConfigured) {
  for (bool clears : {false, true}) {
    SCOPED_TRACE(clears);
    Open(Part("W25X10"), {.ResetClearsProgramState = clears});
    ASSERT_TRUE(Driver->Burst(0xA0, Pattern(16, 1), true, true, 0x500));
    ASSERT_TRUE(Driver->LeaveIsp());
    EXPECT_FALSE(Chip->InIsp());
    ASSERT_TRUE(Driver->EnterIsp());
    // Register 0x71 holds the burst length minus one, so 16 bytes read back as 0x0F. The address
    // has moved from 0x500 to 0x510. Re-entering ISP mode writes neither, so what is seen here is
    // what leaving it kept.
    EXPECT_EQ(Driver->ReadReg(0x71), clears ? 0x00 : 0x0F);
    EXPECT_EQ(Chip->ProgramAddress(), clears ? 0u : 0x510u);
  }
}

TEST_F(SimChip, CrcCoversTheInclusiveRangeOfTheFlash) {
  Open(Part("W25X40"));
  ASSERT_TRUE(Driver->Burst(0xA0, Check, true, true, 0x7FF00));
  EXPECT_EQ(Driver->Crc(0x7FF00, 0x7FF08), CheckCrc);
  EXPECT_EQ(LastCommand().Kind, sim::TCommandKind::Crc);
  EXPECT_EQ(LastCommand().Address, 0x7FF00u);
  EXPECT_EQ(LastCommand().Length, 9u);
  // Adding the part's size of 0x80000 reaches the same cells again.
  EXPECT_EQ(Driver->Crc(0x7FF00 + 0x80000, 0x7FF08 + 0x80000), CheckCrc);
  EXPECT_EQ(Driver->Crc(0, 0), 0xF3);  // one erased byte
  // Two equal runs show that a CRC starts afresh and does not continue from the previous result.
  EXPECT_EQ(Driver->Crc(0x7FF00, 0x7FF07), Driver->Crc(0x7FF00, 0x7FF07));
  // Ending one address earlier leaves out the '9', which proves that the end address is included.
  EXPECT_NE(Driver->Crc(0x7FF00, 0x7FF07), CheckCrc);
}

TEST_F(SimChip, ACrcRangeEndingBelowItsStartWrapsThroughTheAddressSpace) {
  Open(Part("PS25LV512"));
  // The driver returns -1 when the CRC does not finish, so any value from 0 up means it ran.
  ASSERT_GE(Driver->Crc(0, 0xFFFFFF), 0);
  EXPECT_EQ(LastCommand().Length, 0x1000000u);
  // The length is end - start + 1 modulo 2^24. Here that is 0, which stands for the full 0x1000000
  // bytes.
  ASSERT_GE(Driver->Crc(0x10, 0x0F), 0);
  EXPECT_EQ(LastCommand().Length, 0x1000000u);
}

// A busy bit reads set for the configured number of status reads.
TEST_F(SimChip, BusyBitsLastTheirConfiguredReads) {
  // Reads points at the config field that sets the delay; Register and Mask locate the busy bit.
  // Begin starts the job by bare register writes, because the driver's own commands would poll and
  // use up the reads being counted.
  struct TCase {
    const char* What;
    int sim::TChipConfig::*Reads;
    std::uint8_t Register;
    std::uint8_t Mask;
    bool (*Begin)(TDriver&);
  };
  const TCase cases[] = {
      {"id", &sim::TChipConfig::CommandBusyReads, 0x60, 0x01,
       [](TDriver& d) { return d.WriteReg(0x60, 0x5C) && d.WriteReg(0x61, 0xAB) && d.WriteReg(0x60, 0x5D); }},
      {"erase", &sim::TChipConfig::EraseBusyReads, 0x60, 0x01,
       [](TDriver& d) { return d.WriteReg(0x60, 0xA0) && d.WriteReg(0x61, 0xC7) && d.WriteReg(0x60, 0xA1); }},
      {"program", &sim::TChipConfig::ProgramBusyReads, 0x6F, 0x20,
       [](TDriver& d) { return d.WriteReg(0x71, 0) && d.WriteReg(0x70, 0) && d.WriteReg(0x6F, 0xA0); }},
      {"crc", &sim::TChipConfig::CrcBusyReads, 0x6F, 0x04, [](TDriver& d) { return d.WriteReg(0x6F, 0x84); }},
  };
  for (const TCase& c : cases) {
    for (int reads : {0, 1, 7}) {
      SCOPED_TRACE(std::string(c.What) + " " + std::to_string(reads));
      Open(Part("W25X10"));
      Chip->Config().*c.Reads = reads;
      ASSERT_TRUE(c.Begin(*Driver));
      if (reads > 0) {
        // Uses exactly the configured number of reads, each seeing the bit set. The single read
        // after it must then find the bit clear.
        EXPECT_FALSE(Driver->Poll(c.Register, c.Mask, false, reads));
      }
      EXPECT_TRUE(Driver->Poll(c.Register, c.Mask, false, 1));
    }
  }
}

TEST_F(SimChip, IspModeIsReachedAfterTheConfiguredReads) {
  for (int reads : {0, 1, 5}) {
    SCOPED_TRACE(reads);
    sim::TChip chip({.Part = &Part("W25X10"), .IspEntryReads = reads});
    TDriver driver(chip);
    ASSERT_TRUE(driver.WriteReg(0x6F, 0x80));
    if (reads > 0) {
      EXPECT_FALSE(driver.Poll(0x6F, 0x80, true, reads));
    }
    // Checks the mode only when a delay was configured; with 0 reads the chip may already be in
    // ISP mode here.
    EXPECT_FALSE(chip.InIsp() && reads > 0);
    EXPECT_TRUE(driver.Poll(0x6F, 0x80, true, 1));
    EXPECT_TRUE(chip.InIsp());
    EXPECT_EQ(driver.ReadReg(0x6F), 0x90);  // ISP mode, ready for a burst
  }
}

TEST_F(SimChip, OutsideIspModeNothingReachesTheFlash) {
  sim::TChip chip({.Part = &Part("W25X10")});
  TDriver driver(chip);
  // With the opcodes loaded, the missing ISP mode is the only thing left to stop the erase.
  driver.LoadOpcodes(Part("W25X10"));
  chip.Flash()[0] = 0x00;
  EXPECT_FALSE(driver.Command(0xA0, 0xC7));  // the start bit stays set
  EXPECT_FALSE(driver.Burst(0xA0, {0x00}, true, true, 0x10));
  // The driver's burst gives up while waiting for the ready bit and sends no data, so the start
  // value is also written directly.
  ASSERT_TRUE(driver.WriteReg(0x6F, 0xA0));
  EXPECT_EQ(chip.Flash()[0], 0x00);
  EXPECT_EQ(chip.Flash()[0x10], 0xFF);
  EXPECT_TRUE(chip.Commands().empty());
}

TEST_F(SimChip, WithoutThePartsOpcodesTheChipCannotErase) {
  sim::TChip chip({.Part = &Part("W25X10")});
  TDriver driver(chip);
  // Opcodes are left out on purpose; a chip opened through the fixture would have them.
  ASSERT_TRUE(driver.EnterIsp());
  chip.Flash()[0] = 0x00;
  EXPECT_FALSE(driver.Command(0xA0, 0xC7));  // no status answer: the chip waits for ever
  EXPECT_FALSE(chip.Commands().back().Accepted);
  EXPECT_EQ(chip.Flash()[0], 0x00);
}

TEST_F(SimChip, LeavingIspNeedsTheExitKeyFirst) {
  Open(Part("W25X10"));
  // The exit value alone has no effect; LeaveIsp writes 0x02 to register 0xEE before it.
  ASSERT_TRUE(Driver->WriteReg(0x6F, 0x01));
  EXPECT_TRUE(Chip->InIsp());
  ASSERT_TRUE(Driver->LeaveIsp());
  EXPECT_FALSE(Chip->InIsp());
  EXPECT_EQ(Driver->ReadReg(0x6F), 0x00);
}

TEST_F(SimChip, WithNothingBehindItTheFlashSideReadsAllOnes) {
  struct TCase {
    const char* Part;
    std::int32_t Id;
    std::int32_t JedecId;
    std::uint32_t ExpectId;
    std::uint32_t ExpectJedecId;
  };
  // An id of -1 means no override. The two ids are independent: the third case replaces only the
  // 3-byte one and keeps the part's own 0x1010.
  const TCase cases[] = {
      {nullptr, -1, -1, 0xFFFF, 0xFFFFFF},
      {nullptr, 0x6700, 0x123456, 0x6700, 0x123456},
      {"W25X10", -1, 0x1C2011, 0x1010, 0x1C2011},
      {"PS25LV020", 0x1111, -1, 0x1111, 0xFFFFFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ExpectId);
    sim::TChip chip({.Part = c.Part ? &Part(c.Part) : nullptr, .CustomId = c.Id, .CustomJedecId = c.JedecId});
    TDriver driver(chip);
    ASSERT_TRUE(driver.EnterIsp());
    EXPECT_EQ(driver.ReadId(), c.ExpectId);
    EXPECT_EQ(driver.ReadJedecId(), c.ExpectJedecId);
  }
}

TEST_F(SimChip, ThePortsShareOnePointerThatOnlyTheBlockPortAdvances) {
  Open(Part("W25X10"));
  // The first byte sets the pointer. Through 0x94 the pointer then stays put, so 1, 2 and 3 all go
  // to register 0x72 and the last one remains.
  const Bytes toRegisterPort = {0x72, 1, 2, 3};
  ASSERT_TRUE(Chip->Write(0x94, toRegisterPort.data(), 4));
  EXPECT_EQ(Chip->Register(0x72), 3);
  EXPECT_EQ(Chip->Register(0x73), 0);
  const Bytes toBlockPort = {0x72, 4, 5, 6};
  ASSERT_TRUE(Chip->Write(0x96, toBlockPort.data(), 4));
  EXPECT_EQ(Chip->Register(0x72), 4);
  EXPECT_EQ(Chip->Register(0x74), 6);
  Bytes in(3);
  // The second pass returns the same bytes, so the advance lasts for one transfer and the pointer
  // is back at 0x72 for the next.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Chip->Read(0x97, in.data(), 3));
    EXPECT_EQ(in, (Bytes{4, 5, 6}));
  }
  ASSERT_TRUE(Chip->Read(0x95, in.data(), 3));
  EXPECT_EQ(in, (Bytes{4, 4, 4}));
  // A status data byte through the register port leaves the program address alone.
  ASSERT_TRUE(Driver->SetAddress(0x64, 0x012345));
  // Status writes use 0x64 for their data byte, so this keeps them from moving a burst sequence
  // that relies on the advancing address.
  ASSERT_TRUE(Driver->WriteReg(0x64, 0x1C));
  EXPECT_EQ(Chip->ProgramAddress(), 0x012345u);
}

TEST_F(SimChip, ByteLevelAndTransactionLevelAgree) {
  Open(Part("W25X20"));
  ASSERT_TRUE(Chip->Start(0x94));
  ASSERT_TRUE(Chip->WriteByte(0x71));
  ASSERT_TRUE(Chip->WriteByte(0x42));
  Chip->Stop();
  EXPECT_EQ(Driver->ReadReg(0x71), 0x42);
  EXPECT_FALSE(Chip->WriteByte(0x00));  // no transaction open
  // No register is sent here: the pointer is still at 0x71 from the ReadReg above.
  ASSERT_TRUE(Chip->Start(0x95));
  EXPECT_EQ(Chip->ReadByte(), 0x42);
  EXPECT_FALSE(Chip->WriteByte(0x00));  // a read transaction takes no data
  Chip->Stop();
  // None of these is one of the chip's four addresses, 0x94 to 0x97, so each start must be
  // refused.
  for (std::uint8_t address : {0x00, 0x90, 0x92, 0x98, 0xA0, 0xFF}) EXPECT_FALSE(Chip->Start(address)) << int(address);
  Chip->Stop();
}

TEST_F(SimChip, APoweredOffTargetAcknowledgesNothingAndForgetsItsRegisters) {
  Open(Part("W25X10"));
  ASSERT_TRUE(Driver->WriteStatus(Part("W25X10"), 0x1C));
  ASSERT_TRUE(Driver->WriteReg(0x71, 0x33));
  Chip->Flash()[7] = 0x07;
  Chip->SetPowered(false);
  const std::uint8_t reg = 0x71;
  std::uint8_t in = 0xA5;
  EXPECT_FALSE(Chip->Write(0x94, &reg, 1));
  EXPECT_FALSE(Chip->Read(0x95, &in, 1));
  // The preset value survives, so a refused read leaves the caller's buffer untouched.
  EXPECT_EQ(in, 0xA5);
  Chip->SetPowered(true);
  EXPECT_FALSE(Chip->InIsp());
  EXPECT_EQ(Driver->ReadReg(0x71), 0x00);
  EXPECT_EQ(Chip->Flash()[7], 0x07);
  EXPECT_EQ(Chip->StatusRegister(), 0x1C);  // the part's protect bits are not volatile
}

TEST_F(SimChip, CountsTrafficByAddressAndRegister) {
  Open(Part("W25X10"));
  // Entering ISP mode and loading the opcodes already caused traffic, which would otherwise be
  // counted below.
  Chip->ResetCounters();
  ASSERT_TRUE(Driver->WriteReg(0x71, 5));
  EXPECT_EQ(Driver->ReadReg(0x71), 5);
  ASSERT_TRUE(Driver->SetAddress(0x64, 0x10));
  EXPECT_EQ(Driver->ReadResult(3).size(), 3u);
  const sim::TCounters& n = Chip->Counters();
  // One transfer comes from WriteReg, two from ReadReg, one from SetAddress and two from
  // ReadResult, as both reads first write the register number.
  EXPECT_EQ(n.Transfers, 6u);
  EXPECT_EQ(n.Written.Transactions, 4u);
  EXPECT_EQ(n.Written.Bytes, 2u + 1u + 4u + 1u);
  EXPECT_EQ(n.Read.Transactions, 2u);
  EXPECT_EQ(n.Read.Bytes, 4u);
  EXPECT_EQ(n.WrittenTo.at(0x94).Transactions, 3u);
  EXPECT_EQ(n.WrittenTo.at(0x96).Bytes, 4u);
  EXPECT_EQ(n.ReadFrom.at(0x95).Bytes, 1u);
  EXPECT_EQ(n.ReadFrom.at(0x97).Bytes, 3u);
  // Selecting a register for reading counts as a write transaction without data, hence two
  // transactions but one byte.
  EXPECT_EQ(n.RegisterWrites.at(0x71).Transactions, 2u);
  EXPECT_EQ(n.RegisterWrites.at(0x71).Bytes, 1u);
  // A block transfer is booked under its first register, so all three address bytes count for
  // 0x64.
  EXPECT_EQ(n.RegisterWrites.at(0x64).Bytes, 3u);
  EXPECT_EQ(n.RegisterReads.at(0x67).Bytes, 3u);
  Chip->ResetCounters();
  EXPECT_EQ(Chip->Counters().Transfers, 0u);
  EXPECT_TRUE(Chip->Counters().WrittenTo.empty());
  EXPECT_TRUE(Chip->Commands().empty());
}

TEST_F(SimChip, TheFlashSideRunsOneJobAtATime) {
  Open(Part("W25X10"), {.EraseBusyReads = 5});
  // The erase is started by bare writes because the driver's Command would wait until it was over.
  ASSERT_TRUE(Driver->WriteReg(0x60, 0xA0));
  ASSERT_TRUE(Driver->WriteReg(0x61, 0xC7));
  ASSERT_TRUE(Driver->WriteReg(0x60, 0xA1));
  EXPECT_EQ(Driver->ReadReg(0x6F) & 0x10, 0);  // no burst taken while erasing
  ASSERT_TRUE(Driver->WriteReg(0x6F, 0x84));
  ASSERT_TRUE(Driver->WriteReg(0x6F, 0xA0));
  // The CRC and burst started during the erase are dropped, not queued: the log holds the erase
  // alone.
  EXPECT_EQ(Chip->Commands().size(), 1u);
  EXPECT_TRUE(Driver->Poll(0x60, 0x01, false));
  EXPECT_TRUE(Driver->Poll(0x6F, 0x10, true, 1));
}

// A command started while a burst is still programming waits for it; behind a burst that never
// finishes it never reads finished, and the flash keeps its bytes.
TEST_F(SimChip, ACommandStartedWhileProgrammingReadsBusyUntilItRan) {
  for (bool hung : {false, true}) {
    SCOPED_TRACE(hung);
    Open(Part("W25X10"), {.ProgramBusyReads = 3});
    Chip->Faults().ProgramNeverFinishes = hung;
    Chip->Flash()[0x1000] = 0x00;
    // Starts a one-byte burst without waiting for it; the driver's Burst would poll until it
    // finished.
    ASSERT_TRUE(Driver->WriteReg(0x71, 0));
    ASSERT_TRUE(Driver->WriteReg(0x70, 0x5A));
    ASSERT_TRUE(Driver->WriteReg(0x6F, 0xA0));
    EXPECT_EQ(Driver->SectorCommand(0x1000, 0x20), !hung);
    EXPECT_EQ(Chip->Flash()[0x1000], hung ? 0x00 : 0xFF);
    // A waiting command enters the log only when it runs, so behind the hung burst the last entry
    // is still the program.
    EXPECT_EQ(LastCommand().Kind, hung ? sim::TCommandKind::Program : sim::TCommandKind::SectorCommand);
  }
}

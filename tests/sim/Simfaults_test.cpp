/*
 * Runs one programming cycle in raw transactions against the simulated chip and checks at which
 * step an armed fault breaks it. RunCycle goes through entry, id, unprotect, erase, two bursts and
 * CRC in that order and stops at the first failure, so its return value locates the fault. A table
 * pairs faults with the step expected to fail, and a parameterised suite runs each entry on a
 * fresh chip. The other cases look closer at refused transfers, power loss, damaged bursts and a
 * failed read.
 */
#include <functional>
#include <string>

#include "sim/Simchip.h"
#include "tests/sim/Simdriver.h"
#include "tests/support/Testsupport.h"

using simtest::Bytes;
using simtest::TDriver;

namespace {

enum class TStep { Enter, Id, Unprotect, Erase, Burst, Crc, Done };

const Bytes Check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr std::uint8_t CheckCrc = 0xF4;

// Dereferenced during static initialisation: FindPart gives nullptr for an unknown name, so this
// name must stay in the part table.
const sim::TFlashPart& W25X10 = *sim::FindPart("W25X10");

// A whole programming cycle in raw transactions; returns the step that failed.
TStep RunCycle(sim::TChip& chip) {
  TDriver d(chip);
  if (!d.EnterIsp()) return TStep::Enter;
  if (d.ReadId() != W25X10.Id) return TStep::Id;
  d.LoadOpcodes(W25X10);
  if (!d.WriteStatus(W25X10, 0x00)) return TStep::Unprotect;
  if (!d.Command(0xA0, W25X10.ChipEraseOp)) return TStep::Erase;
  if (!d.Burst(0xA0, Bytes(Check.begin(), Check.begin() + 4), true, true, 0)) return TStep::Burst;
  // Sends a new length but no address: the remaining five bytes must continue at address 4, where
  // the first burst ended.
  if (!d.Burst(0xA0, Bytes(Check.begin() + 4, Check.end()), true, false)) return TStep::Burst;
  // The end address is inclusive, so 0 to 8 covers the nine bytes.
  if (d.Crc(0, 8) != CheckCrc) return TStep::Crc;
  return TStep::Done;
}

struct TFaultCase {
  const char* Name;
  std::function<void(sim::TFaults&)> Arm;
  TStep Fails;
};

// Burst numbers count from 0: CorruptBurst = 1 hits the second burst, DropBurst = 0 the first.
// Both are expected to show only at the CRC.
const TFaultCase FaultCases[] = {
    {"NoAckFromTransfer", [](sim::TFaults& f) { f.NoAckFromTransfer = 1; }, TStep::Enter},
    {"RemovedAfterTransfers", [](sim::TFaults& f) { f.RemovedAfterTransfers = 1; }, TStep::Enter},
    {"IspNeverReached", [](sim::TFaults& f) { f.IspNeverReached = true; }, TStep::Enter},
    {"CommandNeverFinishes", [](sim::TFaults& f) { f.CommandNeverFinishes = true; }, TStep::Id},
    {"IdReadFails", [](sim::TFaults& f) { f.IdReadFails = true; }, TStep::Id},
    {"ProgramNeverFinishes", [](sim::TFaults& f) { f.ProgramNeverFinishes = true; }, TStep::Burst},
    {"CorruptBurst", [](sim::TFaults& f) { f.CorruptBurst = 1; }, TStep::Crc},
    {"DropBurst", [](sim::TFaults& f) { f.DropBurst = 0; }, TStep::Crc},
    {"WrongCrc", [](sim::TFaults& f) { f.WrongCrc = true; }, TStep::Crc},
    {"CrcNeverFinishes", [](sim::TFaults& f) { f.CrcNeverFinishes = true; }, TStep::Crc},
};

class SimFault : public testsupport::ProgramFolderTest, public ::testing::WithParamInterface<int> {};

// GoogleTest takes only letters, digits and underscores here, and the names must be unique.
std::string FaultName(const ::testing::TestParamInfo<int>& info) { return FaultCases[info.param].Name; }

class SimFaults : public testsupport::ProgramFolderTest {};

}  // namespace

TEST_F(SimFaults, TheCycleSucceedsWithoutFaults) {
  sim::TChip chip({.Part = &W25X10});
  EXPECT_EQ(RunCycle(chip), TStep::Done);
  EXPECT_EQ(chip.Counters().Bursts, 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimFault, ::testing::Range(0, int(std::size(FaultCases))), FaultName);

TEST_P(SimFault, BreaksTheCycleAtItsStep) {
  const TFaultCase& c = FaultCases[GetParam()];
  sim::TChip chip({.Part = &W25X10});
  c.Arm(chip.Faults());
  EXPECT_EQ(RunCycle(chip), c.Fails);
}

TEST_F(SimFaults, TransfersFromTheNoAckOneOnAreRefusedWhileTheChipKeepsItsState) {
  sim::TChip chip({.Part = &W25X10});
  TDriver d(chip);
  ASSERT_TRUE(d.WriteReg(0x71, 0x10));
  // Transfers count from 0: 0x71 is number 0, 0x72 number 1, and 0x73 is the first one refused.
  // Refused transfers are counted too, hence 4 below.
  chip.Faults().NoAckFromTransfer = 2;
  EXPECT_TRUE(d.WriteReg(0x72, 0x20));
  EXPECT_FALSE(d.WriteReg(0x73, 0x30));
  EXPECT_FALSE(d.WriteReg(0x74, 0x40));
  EXPECT_EQ(chip.Register(0x72), 0x20);
  EXPECT_EQ(chip.Register(0x73), 0x00);
  EXPECT_EQ(chip.Counters().Transfers, 4u);
  chip.Faults().NoAckFromTransfer = -1;
  EXPECT_EQ(d.ReadReg(0x71), 0x10);
}

TEST_F(SimFaults, ARemovedTargetIsGoneUntilPoweredAgain) {
  sim::TChip chip({.Part = &W25X10});
  TDriver d(chip);
  ASSERT_TRUE(d.EnterIsp());
  // Restarts the count, so that the transfers of the ISP entry do not use up the single one
  // allowed below.
  chip.ResetCounters();
  chip.Faults().RemovedAfterTransfers = 1;
  EXPECT_TRUE(d.WriteReg(0x71, 0x10));
  EXPECT_FALSE(d.WriteReg(0x71, 0x20));
  EXPECT_FALSE(chip.Powered());
  EXPECT_FALSE(chip.InIsp());
  chip.Faults().RemovedAfterTransfers = -1;
  chip.SetPowered(true);
  EXPECT_EQ(d.ReadReg(0x71), 0x00);
}

TEST_F(SimFaults, ADroppedBurstIsNotAcknowledgedAndACorruptOneLandsInverted) {
  struct TCase {
    bool Drop;
    bool Acknowledged;
    std::uint8_t Landed;
  };
  for (const TCase& c : {TCase{true, false, 0xFF}, TCase{false, true, 0x5A}}) {
    SCOPED_TRACE(c.Drop);
    sim::TChip chip({.Part = &W25X10});
    TDriver d(chip);
    ASSERT_TRUE(d.EnterIspFor(W25X10));
    (c.Drop ? chip.Faults().DropBurst : chip.Faults().CorruptBurst) = 0;
    ASSERT_TRUE(d.Poll(0x6F, 0x10, true));
    ASSERT_TRUE(d.WriteReg(0x71, 0));
    const std::uint8_t burst[2] = {0x70, 0xA5};
    // Sent raw instead of through Burst, so that the acknowledgement itself can be checked. 0xA5
    // inverted is 0x5A; a dropped byte leaves the erased 0xFF.
    EXPECT_EQ(chip.Write(0x94, burst, 2), c.Acknowledged);
    ASSERT_TRUE(d.WriteReg(0x6F, 0xA0));
    ASSERT_TRUE(d.Poll(0x6F, 0x20, false));
    EXPECT_EQ(chip.Flash()[0], c.Landed);
  }
}

TEST_F(SimFaults, AFailedIdReadLeavesTheBufferUntouched) {
  sim::TChip chip({.Part = &W25X10});
  TDriver d(chip);
  ASSERT_TRUE(d.EnterIsp());
  chip.Faults().IdReadFails = true;
  ASSERT_TRUE(d.SetAddress(0x64, 0));
  ASSERT_TRUE(d.Command(0x5C, 0xAB));
  const std::uint8_t reg = 0x67;
  ASSERT_TRUE(chip.Write(0x94, &reg, 1));
  std::uint8_t in[2] = {0x67, 0x00};
  EXPECT_FALSE(chip.Read(0x97, in, 2));
  EXPECT_EQ(in[0], 0x67);
  EXPECT_EQ(in[1], 0x00);
}

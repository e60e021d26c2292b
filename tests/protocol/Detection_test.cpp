// ISP entry and flash detection against the simulated chip.
#include <vector>

#include "plugin/Flashtypeunit.h"
#include "tests/protocol/Protocoltest.h"

using protocoltest::Lines;
using protocoltest::ProtocolTest;

namespace {

// Attaches a simulated chip to the plug-in, has EnterIsp identify the flash and checks the outcome
// from both sides: the row, id and log lines the plug-in keeps, and the opcode registers and mode
// of the chip. FlashIndex and FlashId belong to the plug-in and not to the chip, so they outlive a
// new Attach. The log also collects lines across calls, which is why the loops clear it right
// before the EnterIsp they judge.
class Detection : public ProtocolTest {};

}  // namespace

TEST_F(Detection, EveryPartIsFoundByItsOwnIdsAndGetsItsOpcodes) {
  // Row 0 is left out because it is the row an unmatched chip ends up with, so no part can be
  // looked up under it.
  for (std::uint8_t row = 1; row < FlashTypeCount; ++row) {
    const TFlashType& type = FlashTypes[row];
    sim::TChip& chip = Attach(type.Name);
    Log.Clear();
    ASSERT_EQ(EnterIsp(), IspDone) << type.Name;
    EXPECT_EQ(FlashIndex, row) << type.Name;
    // The id kept depends on the row: the 3-byte id where UseJedecId is set, otherwise the shorter
    // one.
    EXPECT_EQ(FlashId, type.UseJedecId ? type.JedecId : type.Id) << type.Name;
    EXPECT_EQ(Logged(), Lines{std::string("Flash Type:") + type.Name});
    EXPECT_TRUE(chip.InIsp());
    EXPECT_EQ(chip.Register(0x62), type.WrenOp) << type.Name;
    EXPECT_EQ(chip.Register(0x63), type.EwsrOp) << type.Name;
    EXPECT_EQ(chip.Register(0x6A), type.ReadOp) << type.Name;
    EXPECT_EQ(chip.Register(0x6B), type.FastReadOp) << type.Name;
    EXPECT_EQ(chip.Register(0x6D), type.ProgramOp) << type.Name;
    EXPECT_EQ(chip.Register(0x6E), type.RdsrOp) << type.Name;
  }
}

TEST_F(Detection, IdsOutsideThePartsOwn) {
  struct Case {
    const char* what;
    const char* part;
    std::int32_t id;     // -1: the part's own
    std::int32_t jedec;  // -1: the part's own
    std::int32_t result;
    std::uint8_t row;
    Lines lines;
  };
  // W25X10 and EN25P10 answer with the same short id, so the 3-byte id decides: 0xEF3011 gives row
  // 2, 0x1C2011 row 1, and an unlisted 0x123456 falls back to row 1. W25X20 stays row 3 even with
  // 0xEF4018. Row 0 alone does not mean failure: id 0xFFFF ends there with IspDone, 0x1234 with
  // IspFailed.
  const Case cases[] = {
      {"shared id, EN25P10's 3-byte id", "W25X10", -1, 0x1C2011, IspDone, 1, {"Flash Type:EN25P10"}},
      {"shared id, W25X10's 3-byte id", "EN25P10", -1, 0xEF3011, IspDone, 2, {"Flash Type:W25X10"}},
      {"shared id, another 3-byte id", "EN25P10", -1, 0x123456, IspDone, 1, {"Flash Type:EN25P10"}},
      {"shared id, 3-byte id 0", "W25X10", -1, 0, IspDone, 1, {"Flash Type:EN25P10"}},
      {"W25X40, 3-byte id 0", "W25X40", -1, 0, IspDone, 4, {"Flash Type:W25X40"}},
      {"W25X20, another 3-byte id", "W25X20", -1, 0xEF4018, IspDone, 3, {"Flash Type:W25X20"}},
      {"erased id", "W25X40", 0xFFFF, -1, IspDone, 0, {"Flash Type:Unkown"}},
      {"unknown id", "W25X40", 0x1234, -1, IspFailed, 0, {"Unkown Flash.", "Flash ID:1234"}},
      {"short unknown id", "W25X40", 0x00AB, -1, IspFailed, 0, {"Unkown Flash.", "Flash ID:00AB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TChipConfig config;
    config.CustomId = c.id;
    config.CustomJedecId = c.jedec;
    Attach(c.part, config);
    Log.Clear();
    EXPECT_EQ(EnterIsp(), c.result);
    EXPECT_EQ(FlashIndex, c.row);
    EXPECT_EQ(Logged(), c.lines);
  }
}

TEST_F(Detection, FailuresBeforeAnIdLogNothingOrTheFailedRead) {
  struct Case {
    const char* what;
    void (*fault)(sim::TChip&);
    Lines lines;
  };
  const Case cases[] = {
      {"ISP mode never reached", [](sim::TChip& c) { c.Faults().IspNeverReached = true; }, {}},
      {"id command never finishes", [](sim::TChip& c) { c.Faults().CommandNeverFinishes = true; }, {}},
      {"board answers nothing", [](sim::TChip& c) {
         c.ResetCounters();
         c.Faults().NoAckFromTransfer = 0;
       }, {}},
      {"id bytes not read", [](sim::TChip& c) { c.Faults().IdReadFails = true; }, {"Unkown Flash.", "Flash ID:6700"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attach("W25X40");
    ASSERT_EQ(EnterIsp(), IspDone);  // a row found before must not carry over
    // A fresh chip takes the fault, while the plug-in still holds the row found on the line above.
    sim::TChip& chip = Attach("W25X40");
    c.fault(chip);
    Log.Clear();
    EXPECT_EQ(EnterIsp(), IspFailed);
    EXPECT_EQ(FlashIndex, 0);
    EXPECT_EQ(Logged(), c.lines);
  }
}

TEST_F(Detection, WithoutAnInterfaceObjectNothingIsFound) {
  IspUnit->SetIIC(nullptr);
  EXPECT_EQ(EnterIsp(), IspFailed);
  EXPECT_EQ(FlashIndex, 0);
  EXPECT_EQ(Log.Count(), 0);
}

TEST_F(Detection, LeavingIspModeResetsTheChipAndTheRow) {
  sim::TChip& chip = Attach("SSTVF010");
  ASSERT_EQ(EnterIsp(), IspDone);
  // Entering ISP mode may have slept as well, so only the difference counts for leaving it.
  const std::uint64_t before = Clock.SleptMs();
  EXPECT_EQ(ExitIsp(), IspDone);
  EXPECT_GE(Clock.SleptMs() - before, 600u);
  EXPECT_FALSE(chip.InIsp());
  EXPECT_EQ(FlashIndex, 0);
}

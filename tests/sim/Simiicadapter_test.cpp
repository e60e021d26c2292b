/*
 * Checks that the adapter hands writes and reads on to the simulated chip and reports its
 * refusals.
 */
#include "sim/Simiicadapter.h"
#include "tests/support/Testsupport.h"

namespace {

class SimIicAdapter : public testsupport::ProgramFolderTest {};

}  // namespace

TEST_F(SimIicAdapter, PassesTransfersToTheChipAsTheUsbBoardDoes) {
  sim::TChip chip({.Part = sim::FindPart("W25X10")});
  sim::IicAdapter adapter(chip);
  TIICBase& iic = adapter;
  const std::uint8_t write[4] = {0x72, 0x01, 0x02, 0x03};
  EXPECT_TRUE(iic.IICWrite(0x96, 4, write));
  // A lone byte selects register 0x72 and stores nothing, so both reads below start with its value
  // 0x01.
  EXPECT_TRUE(iic.IICWrite(0x94, 1, write));
  std::uint8_t in[3] = {};
  EXPECT_TRUE(iic.IICRead(0x96, 3, in));  // the read bit is set on the way
  EXPECT_EQ(in[2], 0x03);
  EXPECT_TRUE(iic.IICRead(0x94, 1, in));
  EXPECT_EQ(in[0], 0x01);
  EXPECT_EQ(chip.Counters().ReadFrom.at(0x97).Bytes, 3u);
  EXPECT_EQ(chip.Counters().ReadFrom.at(0x95).Bytes, 1u);
  EXPECT_EQ(chip.Counters().WrittenTo.at(0x96).Transactions, 1u);

  chip.SetPowered(false);
  // A marker that the refused read must leave in place.
  in[0] = 0xA5;
  EXPECT_FALSE(iic.IICWrite(0x94, 1, write));
  EXPECT_FALSE(iic.IICRead(0x94, 1, in));
  EXPECT_EQ(in[0], 0xA5);
}

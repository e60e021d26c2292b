// Full programming, erase and reset against the simulated chip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "plugin/Ispunit.h"
#include "tests/flows/Flowfixture.h"

namespace flowtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The end of the log after a successful write, from entering ISP to the reset. It names the part,
// so it fits only tests that keep the fixture's default chip.
const std::vector<std::string> ProgrammingLines = {
    "Enter Isp ...", "Flash Type:W25X40", "Erase ...", "Write ...", "Protect ...", "Write Disable ...",
    "Reset ..."};

// One image format for the write test: how to make its files, and how much the log grows while
// they are loaded.
struct TImageCase {
  const char* Name;
  // Makes the image file(s) in the folder; returns the name to program and the image it holds.
  std::string (*Make)(const testsupport::TTempFolder& folder, Bytes& image);
  // Log lines expected between the time line and the first programming line.
  std::size_t LoaderLines;
};
std::ostream& operator<<(std::ostream& os, const TImageCase& c) { return os << c.Name; }


std::string MakeQbn(const testsupport::TTempFolder& folder, Bytes& image) {
  image = PatternImage(QbnImageSize, 11);
  WriteQbnFile(folder / "fw.qbn", image);
  return folder / "fw.qbn";
}

std::string MakeHex(const testsupport::TTempFolder& folder, Bytes& image) {
  image = PatternImage(BankSize, 12);
  WriteHexFile(folder / "fw.hex", image);
  return folder / "fw.hex";
}

// Two banks, the second ending inside a page: its last page is programmed from the erased fill.
std::string MakeSeries(const testsupport::TTempFolder& folder, Bytes& image) {
  // The second bank holds 0x1234 bytes: 18 full pages of 256 bytes and 52 bytes of a nineteenth,
  // which leaves 204 bytes to the fill.
  image = PatternImage(BankSize + 0x1234, 13);
  WriteHexFile(folder / "fw.h00", Bytes(image.begin(), image.begin() + BankSize));
  WriteHexFile(folder / "fw.h01", Bytes(image.begin() + BankSize, image.end()));
  return folder / "fw.h00";
}

class WriteImage : public FlowTest, public ::testing::WithParamInterface<TImageCase> {};

// The file is made in the fixture's own folder, and Make also hands back the image, so the
// expected bytes never pass through the loader under test.
TEST_P(WriteImage, FlashAndBackFileHoldTheImage) {
  Bytes image;
  const std::string file = GetParam().Make(Folder, image);
  ASSERT_TRUE(Run(TFlow::Write, file));

  Bytes erased = image;
  // Padding with 0xFF up to the flash size makes the comparison cover the space behind the image
  // too, which must be erased. The back file is compared with the unpadded image, so it must not
  // carry the padding.
  erased.resize(Chip().Flash().size(), 0xFF);
  EXPECT_EQ(Chip().Flash(), erased);
  EXPECT_EQ(BackFile(), image);
  const std::vector<std::string> lines = Lines();
  // Two opening lines, the loader's lines and seven programming lines: 10 in all for Qbn, 11 for
  // Hex and 13 for Series.
  ASSERT_EQ(lines.size(), 2 + GetParam().LoaderLines + ProgrammingLines.size());
  EXPECT_EQ(lines[0], "Begin ...");
  // The second line is the time of day, so only its form can be checked.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << lines[1];
  EXPECT_THAT(LastLines(ProgrammingLines.size()), ElementsAreArray(ProgrammingLines));
  EXPECT_FALSE(Chip().InIsp());
  // Bits 2 to 4 must all be set once the chip has been protected; the mask ignores the other
  // status bits.
  EXPECT_EQ(Chip().StatusRegister() & 0x1C, 0x1C);
}

INSTANTIATE_TEST_SUITE_P(Images, WriteImage,
                         ::testing::Values(TImageCase{"Qbn", MakeQbn, 1}, TImageCase{"Hex", MakeHex, 2},
                                           TImageCase{"Series", MakeSeries, 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FlowTest, WriteCutsAnImageToTheFlash) {
  UsePart("PS25LV512");
  const Bytes image = PatternImage(QbnImageSize, 21);
  ASSERT_TRUE(Run(TFlow::Write, QbnFile(image)));
  // The image is 0x20000 bytes and this flash 0x10000, so the first half is programmed and the
  // second dropped. The back file must be cut in the same way, because it stands for what the chip
  // holds.
  EXPECT_EQ(Chip().Flash(), Bytes(image.begin(), image.begin() + 0x10000));
  EXPECT_EQ(BackFile(), Bytes(image.begin(), image.begin() + 0x10000));
  // One checksum command has to cover the whole programmed length, not the length of the file.
  const auto crcs = CommandsOf(sim::TCommandKind::Crc);
  ASSERT_EQ(crcs.size(), 1u);
  EXPECT_EQ(crcs[0].Length, 0x10000u);
}

TEST_F(FlowTest, WithoutTheMcuFolderWriteSucceedsAndSavesNothing) {
  // SetUp made this folder. With it gone, the write must still succeed and must not create it
  // again.
  std::filesystem::remove_all(InFolder("mcu"));
  EXPECT_TRUE(Run(TFlow::Write, QbnFile(PatternImage(QbnImageSize, 22))));
  EXPECT_FALSE(testsupport::PathExists(InFolder("mcu")));
}

TEST_F(FlowTest, ASavedBackFileLeavesNothingElseBehind) {
  // An older, shorter back file is already there, so the save has to replace it rather than find
  // an empty place. Listing the folder afterwards shows that no temporary file remains.
  PutBackFile(Bytes(100, 0x42));
  const Bytes image = PatternImage(QbnImageSize, 23);
  ASSERT_TRUE(Run(TFlow::Write, QbnFile(image)));
  EXPECT_EQ(BackFile(), image);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(InFolder("mcu")))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("fr.b"));
}

// Every operation needs an interface object; without one nothing may reach a bus.
TEST_F(FlowTest, WithoutAnInterfaceObjectEveryFlowFailsAtOnce) {
  const std::string file = QbnFile(PatternImage(QbnImageSize, 24));
  // Only the link to the chip is cut. The chip itself lives on, so its transfer counter can still
  // be read after the runs.
  IspUnit->SetIIC(nullptr);
  for (TFlow flow : {TFlow::Write, TFlow::ExtFunc, TFlow::Erase, TFlow::Reset}) {
    SCOPED_TRACE(FlowName(flow));
    EXPECT_FALSE(Run(flow, file));
    // An exact match on one line also shows that each run empties the log first; otherwise the
    // second flow would leave two.
    EXPECT_THAT(Lines(), ElementsAre("Begin ..."));
  }
  EXPECT_EQ(Chip().Counters().Transfers, 0u);
  EXPECT_FALSE(testsupport::PathExists(BackFilePath()));
}

// What the flash must hold after a run. Any leaves it unchecked, for an erase that was given up
// halfway.
enum class TFlashAfter { Kept, Erased, Any };

// One erase or reset run: the fault put into the chip beforehand, then the result, the complete
// log, the flash and the ISP state expected afterwards.
struct TEraseResetCase {
  const char* Name;
  TFlow Flow;
  void (*Fault)(sim::TChip& chip);
  bool Result;
  std::vector<std::string> Lines;
  TFlashAfter Flash;
  bool InIsp;
};
std::ostream& operator<<(std::ostream& os, const TEraseResetCase& c) { return os << c.Name; }


void NoFault(sim::TChip&) {}
void IspNeverReached(sim::TChip& chip) { chip.Faults().IspNeverReached = true; }
// Past the chip erase's 2000 polls; sector erases (200 polls) end sooner still.
void EraseTooSlow(sim::TChip& chip) { chip.Config().EraseBusyReads = 2500; }

class EraseReset : public FlowTest, public ::testing::WithParamInterface<TEraseResetCase> {};

TEST_P(EraseReset, LinesResultAndChip) {
  const TEraseResetCase& c = GetParam();
  const Bytes image = PatternImage(QbnImageSize, 31);
  Programmed(image);
  // The fault comes after the chip has been filled and just before the run, so it can affect only
  // the flow being tested.
  c.Fault(Chip());
  EXPECT_EQ(Run(c.Flow), c.Result);
  EXPECT_EQ(Lines(), c.Lines);
  // A timed-out erase ends without the reset step, so the chip is still in ISP; the other cases
  // end outside it.
  EXPECT_EQ(Chip().InIsp(), c.InIsp);
  if (c.Flash == TFlashAfter::Erased) {
    EXPECT_EQ(Chip().Flash(), Bytes(Chip().Flash().size(), 0xFF));
  } else if (c.Flash == TFlashAfter::Kept) {
    // Kept compares only the part that the image filled, while Erased checks the flash to its end.
    EXPECT_EQ(FlashHead(image.size()), image);
  }
  EXPECT_EQ(BackFile(), image);  // never read, written or deleted here
}

// The full log of a good erase. The cases that fail list just the lines up to the step where they
// stopped.
const std::vector<std::string> EraseLines = {"Begin ...", "Flash Type:W25X40", "Erase ...", "Reset ..."};

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseReset,
    ::testing::Values(
        // Name          Flow          Fault            Result Lines              Flash                InIsp
        TEraseResetCase{"Erase", TFlow::Erase, NoFault, true, EraseLines, TFlashAfter::Erased, false},
        TEraseResetCase{"EraseTimesOut", TFlow::Erase, EraseTooSlow, false,
                        {"Begin ...", "Flash Type:W25X40", "Erase ..."}, TFlashAfter::Any, true},
        TEraseResetCase{"EraseNoIsp", TFlow::Erase, IspNeverReached, false, {"Begin ..."}, TFlashAfter::Kept, false},
        TEraseResetCase{"Reset", TFlow::Reset, NoFault, true, {"Begin ...", "Flash Type:W25X40", "Reset ..."},
                        TFlashAfter::Kept, false},
        TEraseResetCase{"ResetNoIsp", TFlow::Reset, IspNeverReached, false, {"Begin ..."}, TFlashAfter::Kept, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace flowtest

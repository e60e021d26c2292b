// The extra function: which sectors it rewrites, when it falls back to the full path, its trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/flows/Flowfixture.h"

namespace flowtest {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Checks the extra function, which compares the new image with the back file and rewrites only the
// sectors that differ, or the whole chip when too many do. Each FastCases row gives the contents
// before the run, the image and the differences expected; one parameterised test then compares
// flash, back file, chip commands, log and trace. The single tests after it cover a missing back
// file, large sectors, a flash erased behind the back file's back, and an image that ends inside a
// sector.
const Bytes& ImageA() {
  static const Bytes image = PatternImage(QbnImageSize, 51);
  return image;
}

// Image A with the byte at each offset changed.
Bytes ChangedAt(const std::vector<std::uint32_t>& offsets) {
  Bytes image = ImageA();
  // XOR with a non-zero value is sure to change the byte, but an offset listed twice would restore
  // it.
  for (std::uint32_t at : offsets) image[at] ^= 0x5A;
  return image;
}

// One offset in each of eight different 4 KB sectors, the most that the fast path still takes;
// ascending, as the trace reports them.
const std::vector<std::uint32_t> EightOffsets = {0x123,  0x3123,  0x6123,  0x9123,
                                                 0xC123, 0xF123,  0x12123, 0x1F123};
// The same with 0x15123 added: the ninth changed sector forces the full path.
const std::vector<std::uint32_t> NineOffsets = {0x123,  0x3123,  0x6123,  0x9123, 0xC123,
                                                0xF123, 0x12123, 0x15123, 0x1F123};

Bytes Same() { return ImageA(); }
Bytes OneByte() { return ChangedAt({0x1F123}); }
Bytes EightSectors() { return ChangedAt(EightOffsets); }
Bytes NineSectors() { return ChangedAt(NineOffsets); }
Bytes HalfOfA() { return Bytes(ImageA().begin(), ImageA().begin() + 0x10000); }
// Twice the size of image A, with image A as its first half, so the compared part is equal.
Bytes AWithMore() {
  Bytes back = ImageA();
  const Bytes more = PatternImage(QbnImageSize, 52);
  back.insert(back.end(), more.begin(), more.end());
  return back;
}

struct TFastCase {
  const char* Name;
  Bytes (*Back)();   // flash and back file before the run
  Bytes (*Image)();  // the image programmed
  // In ascending order. The search ends at the ninth, so ShortBackFile lists nine although 16
  // sectors lie past its back file.
  std::vector<std::uint32_t> Found;  // the first differing offset of each changed sector
  bool Full;
};
std::ostream& operator<<(std::ostream& os, const TFastCase& c) { return os << c.Name; }

const TFastCase FastCases[] = {
    // Name           Back       Image         Found                                        Full
    {"SameImage",     Same,      Same,         {},                                          false},
    {"OneByte",       Same,      OneByte,      {0x1F123},                                   false},
    {"EightSectors",  Same,      EightSectors, EightOffsets,                                false},
    {"NineSectors",   Same,      NineSectors,  NineOffsets,                                 true},
    // Every sector past a shorter back file counts as changed: the ninth is at 0x18000.
    {"ShortBackFile", HalfOfA,   Same,         {0x10000, 0x11000, 0x12000, 0x13000, 0x14000,
                                                0x15000, 0x16000, 0x17000, 0x18000},        true},
    // Bytes past the image are not compared, and the flash keeps them.
    {"LongBackFile",  AWithMore, Same,         {},                                          false},
};

std::string FoundTrace(const std::vector<std::uint32_t>& found) {
  std::string text;
  char line[64];
  for (std::uint32_t at : found) {
    // 0x1F123 gives "Fnd Address:1f123" and "Fnd Sector:1f", since a shift by 12 divides by the 4
    // KB sector size.
    std::snprintf(line, sizeof line, "Fnd Address:%x\nFnd Sector:%x\n", at, at >> 12);
    text += line;
  }
  return text;
}

class FastPath : public FlowTest, public ::testing::WithParamInterface<TFastCase> {};

TEST_P(FastPath, RewritesOnlyTheChangedSectors) {
  const TFastCase& c = GetParam();
  const Bytes image = c.Image();
  Programmed(c.Back());
  // Taken after the preparation and before the run, to show later that the flash past the image
  // was left alone.
  const Bytes before = Chip().Flash();
  const std::string file = QbnFile(image);
  ASSERT_TRUE(Run(TFlow::ExtFunc, file));

  EXPECT_EQ(FlashHead(image.size()), image);
  EXPECT_EQ(BackFile(), image);
  EXPECT_EQ(CommandsOf(sim::TCommandKind::Crc).size(), 1u);  // verified in every case
  // The second log line is copied from the log itself, so its text is not checked here; the others
  // are.
  std::vector<std::string> expected = {"Begin ...", Log[1], "LoadFile:" + file, "Enter Isp ...",
                                       "Flash Type:W25X40", "Check ..."};
  if (c.Full) {
    EXPECT_EQ(CommandsOf(sim::TCommandKind::ChipErase).size(), 1u);
    EXPECT_TRUE(CommandsOf(sim::TCommandKind::SectorCommand).empty());
    expected.insert(expected.end(), {"Full write ...", "Erase ...", "Write ..."});
  } else {
    EXPECT_TRUE(CommandsOf(sim::TCommandKind::ChipErase).empty());
    std::vector<std::uint32_t> erased;
    for (const auto& command : CommandsOf(sim::TCommandKind::SectorCommand)) erased.push_back(command.Address);
    std::vector<std::uint32_t> wanted;
    // Clears the low 12 bits to get the sector's start: 0x1F123 becomes 0x1F000. The comparison
    // covers order and number too, so a sector erased twice would fail.
    for (std::uint32_t at : c.Found) wanted.push_back(at & ~0xFFFu);
    EXPECT_EQ(erased, wanted);
    for (std::uint32_t at : wanted) {
      char line[32];
      std::snprintf(line, sizeof line, "Write sector :%08X", at);
      expected.push_back(line);
    }
    // In LongBackFile this is the second half of the old contents, which a chip erase would have
    // wiped.
    EXPECT_EQ(Bytes(Chip().Flash().begin() + QbnImageSize, Chip().Flash().end()),
              Bytes(before.begin() + QbnImageSize, before.end()));
  }
  expected.insert(expected.end(), {"Protect ...", "Write Disable ...", "Reset ..."});
  EXPECT_EQ(Lines(), expected);

  char counts[96];
  std::snprintf(counts, sizeof counts, "iFntCount:%d\nCheckFastWrite fRT:%d\n%s",
                static_cast<int>(c.Found.size()), c.Full ? 0 : 1, c.Full ? "Full Write ...\n" : "Fast Write ...\n");
  char backSize[48];
  // Written in hex: 20000 for image A, 10000 for its half, 40000 for the doubled one.
  std::snprintf(backSize, sizeof backSize, "dwBackFileSize:%x\n", static_cast<unsigned>(c.Back().size()));
  // Only the end of the trace is compared. The count of 32 is the image's 0x20000 bytes in sectors
  // of 0x1000.
  EXPECT_THAT(Trace(), EndsWith(std::string("iChangedArray Count:32\nCheck ...\n") + backSize +
                                "Check Fast write info.\n" + FoundTrace(c.Found) +
                                counts));
  EXPECT_FALSE(Chip().InIsp());
  // Bits 2 to 4 must all be set again after the run, on the fast path as on the full one; the mask
  // ignores the rest.
  EXPECT_EQ(Chip().StatusRegister() & 0x1C, 0x1C);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastPath, ::testing::ValuesIn(FastCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Nothing is programmed beforehand, so the back file size is traced as 0 and the full path follows
// with no search for differences.
TEST_F(FlowTest, FirstFastRunWithoutBackFileProgramsEverything) {
  const std::string file = QbnFile(ImageA());
  ASSERT_TRUE(Run(TFlow::ExtFunc, file));
  EXPECT_EQ(FlashHead(QbnImageSize), ImageA());
  EXPECT_EQ(BackFile(), ImageA());
  EXPECT_EQ(Trace(),
            "Begin...\ndwLoadSize:20000\nEnter Isp ...\nNew dwLoadSize:20000\niChangedArray Count:32\n"
            "Check ...\ndwBackFileSize:0\nFull Write ...\n");
  EXPECT_THAT(LastLines(7), ::testing::ElementsAre("Check ...", "Full write ...", "Erase ...", "Write ...",
                                                   "Protect ...", "Write Disable ...", "Reset ..."));
}

// Sectors of 32 KB cannot be rewritten one by one.
TEST_F(FlowTest, FastRunOnLargeSectorsIsAlwaysFull) {
  UsePart("EN25P10");
  // Flash and back file already equal the image, so a comparison would find nothing to do; the
  // full run must come from the sector size alone.
  Programmed(ImageA());
  ASSERT_TRUE(Run(TFlow::ExtFunc, QbnFile(ImageA())));
  EXPECT_EQ(Log.IndexOf("Check ..."), -1);
  EXPECT_THAT(LastLines(7), ::testing::ElementsAre("Flash Type:EN25P10", "Full write ...", "Erase ...", "Write ...",
                                                   "Protect ...", "Write Disable ...", "Reset ..."));
  EXPECT_THAT(Trace(), EndsWith("iChangedArray Count:32\nFull Write ...\n"));
  EXPECT_EQ(CommandsOf(sim::TCommandKind::ChipErase).size(), 1u);
}

// After an erase the back file no longer matches the flash; the verification must see that.
TEST_F(FlowTest, FastRunAfterEraseFailsOnTheCrc) {
  const std::string file = QbnFile(ImageA());
  ASSERT_TRUE(Run(TFlow::Write, file));
  ASSERT_TRUE(Run(TFlow::Erase));
  // Back file and image agree, so no sector is rewritten and the blank flash is left for the CRC
  // to catch.
  EXPECT_FALSE(Run(TFlow::ExtFunc, file));
  EXPECT_THAT(LastLines(2), ::testing::ElementsAre("Check ...", "CRC Error ..."));
  EXPECT_EQ(BackFile(), ImageA());
}

// The last sector is only partly covered by the image; it is rewritten whole, erased beyond.
TEST_F(FlowTest, FastRunRewritesAPartlyCoveredLastSectorWhole) {
  Bytes image = PatternImage(BankSize + 0x1234, 53);
  // Captures the image by reference, so the second call writes the changed bytes. Run gets only
  // the .h00 name, and the check on the back file shows that .h01 was loaded as well.
  auto writeSeries = [&] {
    WriteHexFile(InFolder("fw.h00"), Bytes(image.begin(), image.begin() + BankSize));
    WriteHexFile(InFolder("fw.h01"), Bytes(image.begin() + BankSize, image.end()));
  };
  writeSeries();
  ASSERT_TRUE(Run(TFlow::Write, InFolder("fw.h00")));
  // Lies in the sector from 0x11000 to 0x11FFF, the last one that the image reaches.
  image[0x11200] ^= 0x5A;
  writeSeries();
  ASSERT_TRUE(Run(TFlow::ExtFunc, InFolder("fw.h00")));
  EXPECT_THAT(Log.Text(), HasSubstr("Write sector :00011000\n"));
  EXPECT_EQ(BackFile(), image);
  // Padded only after the back file check: that file keeps the image's true length, while the
  // flash reads 0xFF up to the sector's end at 0x12000.
  image.resize(0x12000, 0xFF);
  EXPECT_EQ(FlashHead(image.size()), image);
}

}  // namespace
}  // namespace flowtest

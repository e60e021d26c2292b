// Every way a programming run can fail: what it logs last, where it leaves the chip, and that the
// back file keeps the last image programmed with success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/flows/Flowfixture.h"

namespace flowtest {
namespace {

// The chip holds image A, which is also the back file.
const Bytes& ImageA() {
  static const Bytes image = PatternImage(QbnImageSize, 41);
  return image;
}

enum class TInput {
  Same,      // image A itself
  Other,     // another image: every sector differs, so the fast flow takes the full path
  OneByte,   // image A with the byte at 0x1F123 changed: one sector for the fast path
  BadQbn,    // a QBN name whose file is no container
  EmptyHex,  // a HEX file with no data record
};

enum class TChipAfter {
  Untouched,  // not one bus transfer
  NoIsp,      // ISP mode was asked for and never reached
  InIsp,      // still in ISP mode
};

struct TFailureCase {
  const char* Name;
  TFlow Flow;
  TInput Input;
  std::int32_t CustomId;  // -1: the part's own
  void (*Fault)(sim::TChip& chip);
  std::vector<std::string> Last;  // the last lines logged
  TChipAfter Chip;
  bool FlashKept;  // the flash still holds image A
};
std::ostream& operator<<(std::ostream& os, const TFailureCase& c) { return os << c.Name; }


void NoFault(sim::TChip&) {}
void IspNeverReached(sim::TChip& chip) { chip.Faults().IspNeverReached = true; }
void ChipEraseTooSlow(sim::TChip& chip) { chip.Config().EraseBusyReads = 2500; }
void SectorEraseTooSlow(sim::TChip& chip) { chip.Config().EraseBusyReads = 300; }
void ProgramNeverFinishes(sim::TChip& chip) { chip.Faults().ProgramNeverFinishes = true; }
void BurstCorrupted(sim::TChip& chip) { chip.Faults().CorruptBurst = 3; }
void WrongCrc(sim::TChip& chip) { chip.Faults().WrongCrc = true; }
void CrcNeverFinishes(sim::TChip& chip) { chip.Faults().CrcNeverFinishes = true; }

const std::vector<std::string> BadQbnLast = {
    "File format error.", "The file does not begin with the QBN header text Zel QBN V1.0."};
const std::vector<std::string> UnknownIdLast = {"Enter Isp ...", "Unkown Flash.", "Flash ID:6700"};
const std::vector<std::string> NothingLast = {"Enter Isp ...", "Flash Type:Unkown", "Nothing to program."};
const std::vector<std::string> EmptyLast = {"Enter Isp ...", "Flash Type:W25X40", "Nothing to program."};
const std::vector<std::string> CrcLast = {"Write ...", "CRC Error ..."};
const std::vector<std::string> FastCrcLast = {"Check ...", "CRC Error ..."};
const std::vector<std::string> FastSectorLast = {"Check ...", "Write sector :0001F000"};
const std::vector<std::string> FastSectorCrcLast = {"Write sector :0001F000", "CRC Error ..."};

using enum TFlow;
using enum TInput;
using enum TChipAfter;

const TFailureCase FailureCases[] = {
    // Name                  Flow     Input     Id      Fault                 Last               Chip       FlashKept
    {"BadQbn",               Write,   BadQbn,   -1,     NoFault,              BadQbnLast,        Untouched, true},
    {"FastBadQbn",           ExtFunc, BadQbn,   -1,     NoFault,              BadQbnLast,        Untouched, true},
    {"UnknownId",            Write,   Other,    0x6700, NoFault,              UnknownIdLast,     InIsp,     true},
    {"FastUnknownId",        ExtFunc, Other,    0x6700, NoFault,              UnknownIdLast,     InIsp,     true},
    {"IspNeverReached",      Write,   Other,    -1,     IspNeverReached,      {"Enter Isp ..."}, NoIsp,     true},
    {"FastIspNeverReached",  ExtFunc, Other,    -1,     IspNeverReached,      {"Enter Isp ..."}, NoIsp,     true},
    {"ChipEraseTimesOut",    Write,   Other,    -1,     ChipEraseTooSlow,     {"Erase ..."},     InIsp,     false},
    {"FastChipEraseTimesOut", ExtFunc, Other,   -1,     ChipEraseTooSlow,     {"Erase ..."},     InIsp,     false},
    {"PageTimesOut",         Write,   Other,    -1,     ProgramNeverFinishes, {"Write ..."},     InIsp,     false},
    {"FastPageTimesOut",     ExtFunc, Other,    -1,     ProgramNeverFinishes, {"Write ..."},     InIsp,     false},
    {"BurstCorrupted",       Write,   Other,    -1,     BurstCorrupted,       CrcLast,           InIsp,     false},
    {"CrcWrong",             Write,   Other,    -1,     WrongCrc,             CrcLast,           InIsp,     false},
    {"CrcNeverFinishes",     Write,   Other,    -1,     CrcNeverFinishes,     CrcLast,           InIsp,     false},
    {"SectorEraseTimesOut",  ExtFunc, OneByte,  -1,     SectorEraseTooSlow,   FastSectorLast,    InIsp,     false},
    {"SectorPageTimesOut",   ExtFunc, OneByte,  -1,     ProgramNeverFinishes, FastSectorLast,    InIsp,     false},
    {"FastCrcWrong",         ExtFunc, OneByte,  -1,     WrongCrc,             FastSectorCrcLast, InIsp,     false},
    {"FastCrcNeverFinishes", ExtFunc, OneByte,  -1,     CrcNeverFinishes,     FastSectorCrcLast, InIsp,     false},
    // No sector to rewrite, yet the chip's CRC is still read and compared.
    {"FastUnchangedCrcWrong", ExtFunc, Same,    -1,     WrongCrc,             FastCrcLast,       InIsp,     true},
    // An unknown part (id 0xFFFF) or an image without data: nothing is erased for nothing.
    {"NothingToProgram",     Write,   Other,    0xFFFF, NoFault,              NothingLast,       InIsp,     true},
    {"FastNothingToProgram", ExtFunc, Other,    0xFFFF, NoFault,              NothingLast,       InIsp,     true},
    {"EmptyImage",           Write,   EmptyHex, -1,     NoFault,              EmptyLast,         InIsp,     true},
    {"FastEmptyImage",       ExtFunc, EmptyHex, -1,     NoFault,              EmptyLast,         InIsp,     true},
};

class Failure : public FlowTest, public ::testing::WithParamInterface<TFailureCase> {
protected:
  std::string Input(TInput input) {
    switch (input) {
      case Same: return QbnFile(ImageA());
      case Other: return QbnFile(PatternImage(QbnImageSize, 42));
      case OneByte: {
        Bytes image = ImageA();
        image[0x1F123] ^= 0x5A;
        return QbnFile(image);
      }
      case BadQbn:
        testsupport::WriteTextFile(InFolder("bad.qbn"), std::string(300, 'x'));
        return InFolder("bad.qbn");
      case EmptyHex:
        testsupport::WriteTextFile(InFolder("empty.hex"), ":00000001FF\n");
        return InFolder("empty.hex");
    }
    return "";
  }
};

TEST_P(Failure, LogChipAndBackFile) {
  const TFailureCase& c = GetParam();
  if (c.CustomId >= 0) UsePart("W25X40", c.CustomId);
  Programmed(ImageA());
  const std::string file = Input(c.Input);
  c.Fault(Chip());

  EXPECT_FALSE(Run(c.Flow, file));
  EXPECT_EQ(LastLines(c.Last.size()), c.Last);
  EXPECT_EQ(BackFile(), ImageA());
  if (c.FlashKept) {
    EXPECT_EQ(FlashHead(QbnImageSize), ImageA());
    EXPECT_TRUE(CommandsOf(sim::TCommandKind::ChipErase).empty());
    EXPECT_TRUE(CommandsOf(sim::TCommandKind::SectorCommand).empty());
  }
  EXPECT_EQ(Chip().Counters().Transfers == 0, c.Chip == Untouched);
  EXPECT_EQ(Chip().InIsp(), c.Chip == InIsp);
  EXPECT_EQ(Chip().StatusRegister(), 0);  // never protected after the failure
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace flowtest

/*
 * Holds the simulator's flash part table against a second, hand-written copy and against rules
 * that any entry must meet. The first test compares field by field through FindPart, the next two
 * walk sim::Parts directly to check sizes and opcodes, and the last one pins down how names are
 * matched. A part added to the table needs a row in Expected as well, or the count check fails.
 */
#include <cstring>
#include <string>

#include "sim/Simparts.h"
#include "tests/support/Testsupport.h"

namespace {

struct TExpectedPart {
  const char* Name;
  std::uint32_t Size;
  std::uint16_t Id;
  std::uint32_t JedecId;
  std::uint8_t Flags;
  std::uint32_t SectorSize;
  std::uint8_t ProtectMask;
  std::uint8_t ProgramOp;
  std::uint8_t SectorEraseOp;
  std::uint8_t ChipEraseOp;
};

// clang-format off
const TExpectedPart Expected[] = {
  // Name         Size     Id      JedecId   Flags SectorSize Protect Prog  SecEr ChpEr
  {"EN25P10",   0x20000, 0x1010, 0x1C2011, 0,    0x8000,    0x0C,   0x02, 0xD8, 0xC7},
  {"W25X10",    0x20000, 0x1010, 0xEF3011, 0,    0x1000,    0x1C,   0x02, 0x20, 0xC7},
  {"W25X20",    0x40000, 0x1111, 0xEF3012, 0,    0x1000,    0x1C,   0x02, 0x20, 0xC7},
  {"W25X40",    0x80000, 0x1212, 0xEF3013, 0,    0x1000,    0x1C,   0x02, 0x20, 0xC7},
  {"PS25LV512", 0x10000, 0x9D7B, 0,        0,    0x1000,    0x0C,   0x02, 0xD7, 0xC7},
  {"PS25LV010", 0x20000, 0x9D7C, 0,        0,    0x1000,    0x0C,   0x02, 0xD7, 0xC7},
  {"PS25LV020", 0x40000, 0x9D7D, 0,        0,    0x1000,    0x0C,   0x02, 0xD7, 0xC7},
  {"PS25LV040", 0x80000, 0x9D7E, 0,        0,    0x1000,    0x0C,   0x02, 0xD7, 0xC7},
  {"SSTVF512",  0x10000, 0xBF48, 0,        3,    0x1000,    0x1C,   0xAF, 0x20, 0x60},
  {"SSTVF010",  0x20000, 0xBF49, 0,        3,    0x1000,    0x1C,   0xAF, 0x20, 0x60},
  {"SSTVF020",  0x40000, 0xBF43, 0,        3,    0x1000,    0x1C,   0xAF, 0x20, 0x60},
};
// clang-format on

class SimPartTable : public testsupport::ProgramFolderTest {};

}  // namespace

TEST_F(SimPartTable, HoldsEveryPartWithItsIdsSizesAndOpcodes) {
  // Compared first: the loop walks only Expected, so an extra part in the table would otherwise go
  // unnoticed.
  ASSERT_EQ(sim::PartCount, int(std::size(Expected)));
  for (const TExpectedPart& e : Expected) {
    SCOPED_TRACE(e.Name);
    const sim::TFlashPart* part = sim::FindPart(e.Name);
    // Stops the test here, because the lines below dereference the pointer.
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Size, e.Size);
    EXPECT_EQ(part->Id, e.Id);
    EXPECT_EQ(part->JedecId, e.JedecId);
    EXPECT_EQ(part->Flags, e.Flags);
    EXPECT_EQ(part->SectorSize, e.SectorSize);
    EXPECT_EQ(part->ProtectMask, e.ProtectMask);
    EXPECT_EQ(part->ProgramOp, e.ProgramOp);
    EXPECT_EQ(part->SectorEraseOp, e.SectorEraseOp);
    EXPECT_EQ(part->ChipEraseOp, e.ChipEraseOp);
  }
}

TEST_F(SimPartTable, SizesAreWholePagesAndErasableUnits) {
  for (int i = 0; i < sim::PartCount; ++i) {
    const sim::TFlashPart& part = sim::Parts[i];
    SCOPED_TRACE(part.Name);
    EXPECT_GT(part.Size, 0u);
    EXPECT_EQ(part.Size % 256, 0u);
    // These two must hold before the remainders below, which would otherwise divide by zero.
    ASSERT_GT(part.SectorSize, 0u);
    ASSERT_GT(part.BlockSize, 0u);
    EXPECT_EQ(part.Size % part.SectorSize, 0u);
    EXPECT_EQ(part.Size % part.BlockSize, 0u);
    EXPECT_EQ(part.BlockSize % part.SectorSize, 0u);
    // At most 19 characters, so that a name and its terminator fit in 20 bytes.
    EXPECT_LT(std::strlen(part.Name), 20u);
    // No bit outside the two known flags may be set.
    EXPECT_EQ(part.Flags & ~(sim::FlagProgramE0 | sim::FlagStatusEwsr), 0);
  }
}

TEST_F(SimPartTable, ItsOpcodesDoNotCollide) {
  for (int i = 0; i < sim::PartCount; ++i) {
    const sim::TFlashPart& p = sim::Parts[i];
    SCOPED_TRACE(p.Name);
    // Sector and block erase may share an opcode only when they erase the same size.
    const std::uint8_t ops[] = {p.WrenOp, p.WrdiOp, p.RdsrOp, p.WrsrOp, p.EwsrOp, p.ReadOp,
                                p.ProgramOp, p.SectorEraseOp, p.ChipEraseOp, p.JedecIdOp, 0xAB};
    // Compares each pair once, 55 pairs for the 11 opcodes. BlockEraseOp is not in the list, since
    // it may equal SectorEraseOp under the condition checked below.
    for (std::size_t a = 0; a < std::size(ops); ++a)
      for (std::size_t b = a + 1; b < std::size(ops); ++b) EXPECT_NE(ops[a], ops[b]) << a << " " << b;
    if (p.SectorEraseOp == p.BlockEraseOp) {
      EXPECT_EQ(p.SectorSize, p.BlockSize);
    }
  }
}

TEST_F(SimPartTable, FindsPartsByTheirExactNameOnly) {
  EXPECT_EQ(sim::FindPart("W25X20"), &sim::Parts[2]);
  // Rejects an empty name, an unknown one, another letter case, a mere prefix and a name with a
  // character too many.
  for (const char* name : {"", "Unkown", "w25x20", "W25X", "W25X200"}) EXPECT_EQ(sim::FindPart(name), nullptr) << name;
}

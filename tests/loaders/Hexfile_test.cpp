// Intel HEX files, alone: what loads into which bytes, what fails the load, and files written by
// another tool.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/loaders/Loaderfixture.h"

using namespace loadertest;

namespace {

// Changes only A to F, so digits, colons and line ends stay, and the checksum of a lowered record
// still holds because no digit's value changes.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Both branches build a std::string because the conditional needs one common type.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// At address 0x10 the three bytes, the count 3 and the address add up to 0x229, so the checksum is
// 0x100 - 0x29 = 0xD7, the value that the hand-typed records below end with.
const Bytes Abc = {0xA1, 0xB2, 0xC3};

struct TReadable {
  const char* What;
  std::string Text;
  std::uint32_t Offset;  // where Data must stand; every other byte stays 0xFF
  Bytes Data;
  // One past the highest address that a data record names, counted from the start of the bank and
  // not from Offset: three bytes at 0x10 give 0x13. Segment 0800 moves the base to 0x0800 * 16 =
  // 0x8000, which gives 0x8003. An empty record at 0x3000 raises it to 0x3000 without storing a
  // byte.
  std::uint32_t Length;
};

// what                          file text                                   offset  data  length
const TReadable Readable[] = {
    {"plain records", HexData(0x10, Abc) + HexEnd, 0x10, Abc, 0x13},
    {"lower-case digits", Lower(HexData(0x10, Abc) + HexEnd), 0x10, Abc, 0x13},
    {"CR LF line ends", CrLf(HexData(0x10, Abc) + HexEnd), 0x10, Abc, 0x13},
    {"blanks before fields", ": 03 0010 00 A1 B2\tC3 D7\n" + HexEnd, 0x10, Abc, 0x13},
    {"a short field ends at a blank", ": 3 0010 00 A1 B2 C3 D7\n" + HexEnd, 0x10, Abc, 0x13},
    {"text around the records", "; fw 1.2\n" + HexData(0x10, Abc) + "--\n" + HexEnd + "tail :zz",
     0x10, Abc, 0x13},
    {"records 03, 04 of 0000, 05 and 07",
     HexRecord(4, 0, {0, 0}) + HexRecord(3, 0, {0, 0, 0x80, 0}) + HexRecord(5, 0, {0, 0, 1, 2}) +
         HexRecord(7, 0x1234, {9}) + HexData(0x10, Abc) + HexEnd,
     0x10, Abc, 0x13},
    {"an end type at another address is skipped",
     HexRecord(1, 0x0001, {}) + HexData(0x10, Abc) + HexEnd, 0x10, Abc, 0x13},
    {"an empty data record counts for the size", HexData(0x10, Abc) + HexData(0x3000, {}) + HexEnd,
     0x10, Abc, 0x3000},
    {"segment 0800", HexRecord(2, 0, {0x08, 0x00}) + HexData(0, Abc) + HexEnd, 0x8000, Abc,
     0x8003},
    {"last byte of the bank", HexRecord(2, 0, {0x0F, 0xFF}) + HexData(0x000F, {0x5A}) + HexEnd,
     0xFFFF, {0x5A}, 0x10000},
    {"only an end record", HexEnd, 0, {}, 0},
};

struct TDamaged {
  const char* What;
  std::string Text;
  std::string Reason;  // the line after "File format error."
};

std::string WrongChecksum(const std::string& record) {
  std::string wrong = record;
  wrong[wrong.size() - 2] = wrong[wrong.size() - 2] == '0' ? '1' : '0';
  return wrong;
}

const std::string Split = ": split the image into a numbered series fw.h00, fw.h01, \u2026 of 64 KB each.";

// what                               file text                          reason
const TDamaged Damaged[] = {
    {"checksum does not add up", WrongChecksum(HexData(0x10, Abc)) + HexEnd,
     "Bad checksum in line 1."},
    {"lines counted across comments, blank lines and CR LF ends",
     CrLf("; fw 1.2\n\n" + HexData(0, Abc) + WrongChecksum(HexData(0x10, Abc)) + HexEnd),
     "Bad checksum in line 4."},
    {"a record over several lines counts from its ':'",
     HexData(0, Abc) + ":03\n0010\n00A1B2C3D8\n" + HexEnd, "Bad checksum in line 2."},
    {"data digit not hexadecimal", ":03001000A1G2C3D7\n" + HexEnd,
     "Not a hexadecimal field in line 1."},
    {"sign in a field", HexData(0, Abc) + ":01001000-1EF\n" + HexEnd,
     "Not a hexadecimal field in line 2."},
    {"no digits before the end of a line", ":\n" + HexEnd, "Not a hexadecimal field in line 1."},
    {"no end record", HexData(0x10, Abc), "The file ends without an end record."},
    {"empty file", "", "The file ends without an end record."},
    {"cut inside a record", HexData(0x10, Abc) + ":0300100",
     "The file ends inside the record in line 2."},
    {"cut inside the checksum", HexData(0x10, Abc) + ":0100100041" "4",
     "The file ends inside the record in line 2."},
    {"record past the bank", HexData(0xFFFF, {1, 2}) + HexEnd,
     "Record in line 1 reaches past its 64 KB bank" + Split},
    {"segment puts data past the bank",
     HexRecord(2, 0, {0x0F, 0xFF}) + HexData(0x10, {1}) + HexEnd,
     "Record in line 2 at segment 0FFF reaches past its 64 KB bank" + Split},
    {"upper linear address 0001", HexRecord(4, 0, {0x00, 0x01}) + HexData(0, Abc) + HexEnd,
     "Linear address record in line 1 leaves the 64 KB bank" + Split},
    {"start address data left out of the checksum", ":0400000500000102F7\n" + HexEnd,
     "Bad checksum in line 1."},
};

}  // namespace

class LoaderHex : public LoaderTest {};

TEST_F(LoaderHex, ReadableFilesLoadIntoTheirBytes) {
  for (const TReadable& c : Readable) {
    SCOPED_TRACE(c.What);
    // The expected bank is a full 0x10000 bytes, so a byte stored at a wrong address shows up as
    // well as a missing one.
    ExpectSingleBank("fw.hex", c.Text, BankWith(c.Offset, c.Data), c.Length, SizeLine(c.Length));
  }
}

TEST_F(LoaderHex, DamagedFilesFailTheLoadAndSayWhy) {
  for (const TDamaged& c : Damaged) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(LoadWritten("fw.hex", c.Text).Loaded());
    EXPECT_EQ(LogLines(), FailureLines("Load file:", "fw.hex", c.Reason));
  }
}

// A read that fails is no end of the file: /proc/self/mem reads nothing at offset 0 but an error.
TEST_F(LoaderHex, ReadErrorNamesTheSystemsReason) {
  ASSERT_EQ(symlink("/proc/self/mem", InFolder("mem.hex").c_str()), 0);
  EXPECT_FALSE(Load("mem.hex").Loaded());
  EXPECT_EQ(LogLines(), FailureLines("Load file:", "mem.hex", "Read error: Input/output error."));
}

// objcopy's HEX output of a binary placed at an address must load into that binary's bytes.
TEST_F(LoaderHex, FilesOfAnotherToolMatchItsBinary) {
  if (std::system("command -v objcopy >/dev/null 2>&1") != 0) GTEST_SKIP() << "no objcopy";
  struct TCase {
    std::uint32_t Size, Address;
    // True while Address + Size is at most 0x10000: 0x8000 + 0x8000 just fits, 0xFFF8 + 0x10 =
    // 0x10008 does not.
    bool Fits;
  };
  // size     address  fits the bank
  const TCase cases[] = {
      {0x28, 0, true},       {0x1001, 0x100, true}, {0x8000, 0x8000, true},
      {0x10000, 0, true},    {0x10001, 0, false},   {0x10, 0xFFF8, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.Size << " at " << c.Address);
    // The seed is the low byte of the size, so 0x28 starts with 0x28 and 0x10000 with 0. Pattern
    // yields no 0xFF itself; the run set below is the only one, bytes 13 to 19 for size 0x28.
    Bytes binary = Pattern(c.Size, static_cast<std::uint8_t>(c.Size));
    // Erased-looking runs inside the data are data too.
    for (std::size_t i = c.Size / 3; i < c.Size / 2; ++i) binary[i] = 0xFF;
    Write("fw.raw", binary);
    const std::string command = "objcopy -I binary -O ihex --change-addresses " +
                                std::to_string(c.Address) + " '" + InFolder("fw.raw") + "' '" +
                                InFolder("fw.hex") + "'";
    // A failed conversion must end the test here, or the fw.hex of the round before would be
    // loaded in its place.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const TImage image = Load("fw.hex");
    ASSERT_EQ(image.Loaded(), c.Fits);
    // A failed load has no bytes to index, and BankWith cannot take data that runs past the bank,
    // so the checks below are for fitting cases only.
    if (!c.Fits) continue;
    EXPECT_EQ(image.Length, c.Address + c.Size);
    EXPECT_EQ(FirstDifference(image, BankWith(c.Address, binary)), -1);
  }
}

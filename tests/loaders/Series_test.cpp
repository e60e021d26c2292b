// Numbered series of bank files, the binary reader, the choice of reader by extension and the
// dump test1.bin.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Ispunit.h"
#include "tests/loaders/Loaderfixture.h"

using namespace loadertest;

namespace {

// A bank file whose one data byte at offset 0 tells which file filled the bank.
std::string MarkedHex(std::uint8_t mark) { return HexData(0, {mark}) + HexEnd; }

struct TSeries {
  const char* What;
  std::vector<std::string> Present;
  const char* Given;
  std::vector<std::string> Loaded;  // in bank order
};

// what                    files present                                     given     loaded
const TSeries SeriesCases[] = {
    {"a single hex file", {"fw.hex"}, "fw.hex", {"fw.hex"}},
    {"counting stops at the first gap",
     {"fw.h00", "fw.h01", "fw.h02", "fw.h04"}, "fw.h00", {"fw.h00", "fw.h01", "fw.h02"}},
    {"counting starts at the given digit", {"fw.h05", "fw.h06"}, "fw.h05", {"fw.h05", "fw.h06"}},
    {"a name ending in 9 has no siblings", {"fw.h09", "fw.h0:", "fw.h10"}, "fw.h09", {"fw.h09"}},
    {"all ten", {"f.h0", "f.h1", "f.h2", "f.h3", "f.h4", "f.h5", "f.h6", "f.h7", "f.h8", "f.h9"},
     "f.h0", {"f.h0", "f.h1", "f.h2", "f.h3", "f.h4", "f.h5", "f.h6", "f.h7", "f.h8", "f.h9"}},
};

// Length is where the last byte other than 0xFF ends, not the size of the file, and SizeLine is
// the same number as the log shows it, in six hex digits.
struct TBinary {
  const char* What;
  Bytes Content;
  std::uint32_t Length;
  const char* SizeLine;
};

// The pattern with its first head and last tail bytes erased; head and tail must each be no more
// than size, or the fills leave the array. Framed(0x200, 0x10, 0x20) must load with length 0x200 -
// 0x20 = 0x1E0: the erased tail is not counted, while the erased head is, since offsets stay as
// they are in the file.
Bytes Framed(std::size_t size, std::size_t head, std::size_t tail) {
  Bytes bytes = Pattern(size);
  std::fill(bytes.begin(), bytes.begin() + static_cast<long>(head), 0xFF);
  std::fill(bytes.end() - static_cast<long>(tail), bytes.end(), 0xFF);
  return bytes;
}

// what                        content                    length   size line
const TBinary Binaries[] = {
    {"0xFF margins", Framed(0x200, 0x10, 0x20), 0x1E0, "Size:0001E0"},
    {"a whole bank", Pattern(0x10000), 0x10000, "Size:010000"},
    {"empty", {}, 0, "Size:000000"},
    {"only erased bytes", Bytes(0x300, 0xFF), 0, "Size:000000"},
};

}  // namespace

class LoaderSeries : public LoaderTest {};

TEST_F(LoaderSeries, SiblingsFillOneBankEachInCountingOrder) {
  for (const TSeries& c : SeriesCases) {
    SCOPED_TRACE(c.What);
    testsupport::TTempFolder files;
    // Marks start at 1, so a bank filled from the first file differs from one filled with zeros.
    for (std::size_t i = 0; i < c.Present.size(); ++i)
      testsupport::WriteTextFile(files / c.Present[i], MarkedHex(static_cast<std::uint8_t>(i + 1)));
    const TImage image = LoadPath(files / c.Given);
    ASSERT_TRUE(image.Loaded());
    // Every bank before the last counts with its full 64 KB although only one byte of it is set;
    // the last counts up to its mark. Three files give 2 * 0x10000 + 1 = 0x20001.
    EXPECT_EQ(image.Length, (c.Loaded.size() - 1) * 0x10000 + 1);
    Lines expected;
    for (std::size_t bank = 0; bank < c.Loaded.size(); ++bank) {
      expected.push_back("Load file:" + files / c.Loaded[bank]);
      expected.push_back("Size:000001");
      // The mark follows the place in Present, not the bank number or the digit in the name, so it
      // is looked up by name.
      const std::size_t file = static_cast<std::size_t>(
          std::find(c.Present.begin(), c.Present.end(), c.Loaded[bank]) - c.Present.begin());
      EXPECT_EQ(image[static_cast<std::uint32_t>(bank * 0x10000)], file + 1) << "bank " << bank;
    }
    // The whole log is compared, so a file that should have been left out would show up here as a
    // surplus line.
    EXPECT_EQ(LogLines(), expected);
  }
}

// The first bank ends at 0xFFF0 + 16 = 0x10000 and the second at 0x1200 + 0x34 = 0x1234, which
// together make 0x11234. The second file has two records to show that the higher end counts, not
// the sum of the bytes.
TEST_F(LoaderSeries, LengthRunsToTheHighMarkOfTheLastBank) {
  Write("fw.h00", HexData(0xFFF0, Pattern(16)) + HexEnd);
  Write("fw.h01", HexData(0, Pattern(0x34)) + HexData(0x1200, Pattern(0x34)) + HexEnd);
  const TImage image = Load("fw.h00");
  ASSERT_TRUE(image.Loaded());
  EXPECT_EQ(image.Length, 0x11234u);
  EXPECT_EQ(LogLines(), (Lines{"Load file:" + InFolder("fw.h00"), "Size:010000",
                               "Load file:" + InFolder("fw.h01"), "Size:001234"}));
  // The last byte in front of the first bank's only record, which starts at 0xFFF0.
  EXPECT_EQ(image[0xFFEF], 0xFF);
  EXPECT_EQ(image[0x10034], 0xFF);  // between the records of the second bank
}

TEST_F(LoaderSeries, BinaryFilesSetTheirMarks) {
  for (const TBinary& c : Binaries) {
    SCOPED_TRACE(c.What);
    ExpectSingleBank("fw.bin", c.Content, BankWith(0, c.Content), c.Length, c.SizeLine);
  }
}

// Only what follows the last dot of the file name itself may count: in "d.h00/fw" the dot belongs
// to the folder, so no reader is chosen. A name without a reader still loads, as an erased bank of
// length 0.
TEST_F(LoaderSeries, ExtensionSelectsTheReaderInAnyCase) {
  const Bytes data = Pattern(0x20);
  const std::string hex = HexData(0, data) + HexEnd;
  struct TCase {
    const char* Name;
    bool Binary;        // the file holds the bytes themselves, else their HEX records
    std::uint32_t Length;  // 0: no reader, the bank stays erased
  };
  // name           binary  length
  const TCase cases[] = {
      {"FW.HEX", false, 0x20}, {"fw.Hxx", false, 0x20}, {"fw.BIN", true, 0x20},
      {"fw.b7", true, 0x20},   {"fw.txt", false, 0},    {"fw", false, 0},
      {"d.h00/fw", false, 0},  {"fw.", true, 0},
  };
  testsupport::MakeFolder(InFolder("d.h00"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TImage image = c.Binary ? LoadWritten(c.Name, data) : LoadWritten(c.Name, hex);
    ASSERT_TRUE(image.Loaded());
    EXPECT_EQ(image.Length, c.Length);
    EXPECT_EQ(FirstDifference(image, BankWith(0, c.Length ? data : Bytes{})), -1);
  }
}

// Names that select no reader still count as siblings; their banks are no image, however many.
TEST_F(LoaderSeries, SeriesThatNoReaderReadsHoldsNothing) {
  const std::string hex = HexData(0, Pattern(0x20)) + HexEnd;
  for (const char* first : {"fw0", "fw.0"}) {
    SCOPED_TRACE(first);
    std::string second = first;
    // The last character is the digit that is counted up, with or without a dot before it: fw0 is
    // followed by fw1, fw.0 by fw.1.
    second.back() = '1';
    Write(first, hex);
    Write(second, hex);
    const TImage image = Load(first);
    ASSERT_TRUE(image.Loaded());
    // With nothing read, the first bank does not count as 64 KB either; two banks still give 0,
    // not 0x10000.
    EXPECT_EQ(image.Length, 0u);
    EXPECT_EQ(LogLines(), (Lines{"Load file:" + InFolder(first), "Size:000000",
                                 "Load file:" + InFolder(second), "Size:000000"}));
  }
}

// The data straddles the bank border: the first bank ends with 1 and 2, the second has three bytes
// from 0x40, so image and dump are both 0x10043 bytes long, with the gap between them erased.
TEST_F(LoaderSeries, DumpHoldsExactlyTheImage) {
  Write("fw.h00", HexData(0xFFFE, {1, 2}) + HexEnd);
  Write("fw.h01", HexData(0x40, {3, 4, 5}) + HexEnd);
  const TImage image = Load("fw.h00");
  ASSERT_TRUE(image.Loaded());
  const Bytes dump = testsupport::ReadFileBytes(InFolder("test1.bin"));
  ASSERT_EQ(dump.size(), image.Length);
  EXPECT_EQ(FirstDifference(image, dump), -1);
}

// The link is in place before the load, so a dump that simply opened test1.bin for writing would
// replace the text of the linked file. The load itself must still succeed.
TEST_F(LoaderSeries, DumpNeverGoesThroughALink) {
  Write("elsewhere", std::string("keep"));
  ASSERT_EQ(symlink(InFolder("elsewhere").c_str(), InFolder("test1.bin").c_str()), 0);
  Write("fw.hex", HexData(0, {1}) + HexEnd);
  EXPECT_TRUE(Load("fw.hex").Loaded());
  EXPECT_EQ(testsupport::ReadTextFile(InFolder("elsewhere")), "keep");
}

// The log ends at the second file, so the intact third one is never tried, and the first bank,
// already read, yields neither an image nor a dump.
TEST_F(LoaderSeries, FileThatCannotBeReadWholeFailsTheSeries) {
  Write("fw.h00", HexData(0, {1}) + HexEnd);
  Write("fw.h01", HexData(0, {2}));  // cut short: no end record
  Write("fw.h02", HexData(0, {3}) + HexEnd);
  EXPECT_FALSE(Load("fw.h00").Loaded());
  EXPECT_EQ(LogLines(),
            (Lines{"Load file:" + InFolder("fw.h00"), "Size:000001", "Load file:" + InFolder("fw.h01"),
                   "File format error.", "fw.h01 (file 2 of the series): The file ends without an end record."}));
  EXPECT_FALSE(testsupport::PathExists(InFolder("test1.bin")));
}

// 0x10001 is the first size that no longer fits. The second name shows how the proposed series is
// named: it is cut at its last dot only, so blanks and the inner ".v2" stay, and the digits follow
// a small b.
TEST_F(LoaderSeries, BinaryLongerThanItsBankFailsWithTheWayOut) {
  struct TCase {
    const char* Name;
    std::size_t Size;
    const char* Reason;
  };
  // name        size      reason
  const TCase cases[] = {
      {"fw.bin", 0x10001, "A binary file holds at most 64 KB (this one has 65537 bytes): split the image into "
                          "a numbered series fw.b00, fw.b01, \u2026 of 64 KB each."},
      {"Main Board.v2.BIN", 0x80000, "A binary file holds at most 64 KB (this one has 524288 bytes): split the "
                                     "image into a numbered series Main Board.v2.b00, Main Board.v2.b01, \u2026 of "
                                     "64 KB each."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(LoadWritten(c.Name, Pattern(c.Size)).Loaded());
    EXPECT_EQ(LogLines(), FailureLines("Load file:", c.Name, c.Reason));
  }
}

TEST_F(LoaderSeries, GivenFileMissingOrNoRegularFileFails) {
  testsupport::MakeFolder(InFolder("d.hex"));
  testsupport::MakeFolder(InFolder("d.bin"));
  Write("file", std::string("x"));
  // A device never ends; its bytes must not be searched for records.
  ASSERT_EQ(symlink("/dev/zero", InFolder("z.hex").c_str()), 0);
  const std::string missing = "The file cannot be opened: No such file or directory.";
  const struct {
    const char* Name;
    std::string Reason;
  } cases[] = {
      {"fw.hex", missing},
      {"fw.bin", missing},
      {"fw.h00", missing},
      {"file/fw.hex", "The file cannot be opened: Not a directory."},
      {"d.hex", "Not a regular file."},
      {"d.bin", "Not a regular file."},
      {"z.hex", "Not a regular file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(Load(c.Name).Loaded());
    EXPECT_EQ(LogLines(), FailureLines("Load file:", c.Name, c.Reason));
  }
}

// A socket passes for an existing file, but no file is read from it.
TEST_F(LoaderSeries, SiblingThatIsNoFileFailsNamingIt) {
  for (const char* name : {"fw.h01", "fw.b01"}) {
    SCOPED_TRACE(name);
    // Position 5 is the last digit, so fw.h01 gives fw.h00 as the file to load.
    const std::string first = std::string(name).replace(5, 1, "0");
    // Each reader gets a first file it accepts, with one data byte, so that the failure can only
    // come from the sibling.
    Write(first, name[3] == 'h' ? HexData(0, {1}) + HexEnd : std::string("\x01"));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = InFolder(name);
    // The path must be shorter than the field, because copy() adds no NUL; the zeroed address
    // supplies it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(Load(first).Loaded());
    close(listener);
    EXPECT_EQ(LogLines(), (Lines{"Load file:" + InFolder(first), "Size:000001", "Load file:" + path,
                                 "File format error.",
                                 std::string(name) + " (file 2 of the series): Not a regular file."}));
  }
}

// The host hands an empty name as a null pointer: no file, no reader, nothing to program.
TEST_F(LoaderSeries, NullNameCountsAsEmpty) {
  // Starts at 1 so that the 0 below proves that the call has set it.
  std::uint32_t length = 1;
  const std::unique_ptr<std::uint8_t[]> image(LoadIspFile(nullptr, length));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(LogLines(), (Lines{"Load file:", "Size:000000"}));
}

TEST_F(LoaderSeries, LongNamesHaveSiblingsToo) {
  std::string folder;
  // Three folder names of 200 characters make a path of over 600, well beyond the 260 of the
  // Windows MAX_PATH, while each name stays below the usual limit of 255 for one name.
  for (char part : {'a', 'b', 'c'}) folder += std::string(200, part) + "/";
  testsupport::MakeFolder(InFolder(folder));
  Write(folder + "fw.h00", MarkedHex(1));
  Write(folder + "fw.h01", MarkedHex(2));
  const TImage image = Load(folder + "fw.h00");
  ASSERT_TRUE(image.Loaded());
  EXPECT_EQ(image.Length, 0x10001u);
  EXPECT_EQ(image[0x10000], 2);
}

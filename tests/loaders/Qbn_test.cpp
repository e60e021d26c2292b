// The QBN container: its header, its coded payload and the choice of it by extension.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/loaders/Loaderfixture.h"
#include "utilities/Vlcunit.h"

using namespace loadertest;

namespace {

constexpr std::uint32_t ImageSize = 0x20000;

Bytes Header(const std::string& magic) {
  Bytes header = Pattern(256, 0x5A);  // bytes 13 to 255 carry anything
  std::copy(magic.begin(), magic.end(), header.begin());
  return header;
}

const std::string Magic("Zel QBN V1.0\0", 13);

Bytes Coded(const Bytes& image) {
  TVLCCCompress encoder;
  for (std::uint8_t b : image) encoder.AddByte(b);
  encoder.Compress();
  Bytes code(static_cast<std::size_t>(encoder.OutputSize()));
  encoder.GetOutput(code.data(), encoder.OutputSize());
  return code;
}

Bytes QbnFile(const std::string& magic, const Bytes& image) {
  Bytes file = Header(magic);
  const Bytes code = Coded(image);
  file.insert(file.end(), code.begin(), code.end());
  return file;
}

// The peak resident size of this process since the last reset, in KB.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string field;
  long kb = -1;
  while (status >> field)
    if (field == "VmHWM:" && status >> kb) break;
  return kb;
}

// The peak starts again from the resident size of now.
bool ResetPeakResident() { return std::ofstream("/proc/self/clear_refs") << "5" << std::flush ? true : false; }

}  // namespace

class LoaderQbn : public LoaderTest {};

TEST_F(LoaderQbn, ImagesOfAtLeast128KbLoadTheirFirst128Kb) {
  for (std::uint32_t coded : {ImageSize, ImageSize + 0x1001, ImageSize - 1}) {
    SCOPED_TRACE(coded);
    const Bytes image = Pattern(coded, 3);
    const TImage loaded = LoadWritten("fw.qbn", QbnFile(Magic, image));
    ASSERT_TRUE(loaded.Loaded());
    EXPECT_EQ(loaded.Length, ImageSize);
    Bytes expected(image.begin(), image.begin() + std::min(coded, ImageSize));
    expected.resize(ImageSize, 0x00);  // the stream's own last byte
    EXPECT_EQ(FirstDifference(loaded, expected), -1);
    EXPECT_EQ(LogLines(), Lines{"LoadFile:" + InFolder("fw.qbn")});
  }
}

TEST_F(LoaderQbn, BadFilesFailAndSayWhy) {
  struct TCase {
    const char* What;
    Bytes File;
    const char* Reason;
  };
  const Bytes image = Pattern(ImageSize);
  Bytes shortHeader = Header(Magic);
  shortHeader.pop_back();
  const char* const noMagic = "The file does not begin with the QBN header text Zel QBN V1.0.";
  // what                          file                                                     reason
  const TCase cases[] = {
      {"a blank after the text", QbnFile(std::string("Zel QBN V1.0 ", 13), image), noMagic},
      {"lower-case text", QbnFile(std::string("zel qbn v1.0\0", 13), image), noMagic},
      {"upper-case text", QbnFile(std::string("ZEL QBN V1.0\0", 13), image), noMagic},
      {"header only", Header(Magic), "The payload decodes into 1 bytes, fewer than the 131072 of an image."},
      {"shorter than a header", shortHeader, "The file is shorter than the 256-byte QBN header."},
      {"empty", {}, "The file is shorter than the 256-byte QBN header."},
      {"codes too few bytes", QbnFile(Magic, Pattern(ImageSize - 2)),
       "The payload decodes into 131071 bytes, fewer than the 131072 of an image."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(LoadWritten("fw.qbn", c.File).Loaded());
    EXPECT_EQ(LogLines(), FailureLines("LoadFile:", "fw.qbn", c.Reason));
  }
  testsupport::MakeFolder(InFolder("d.qbn"));
  const struct {
    const char* Name;
    const char* Reason;
  } unreadable[] = {
      {"absent.qbn", "The file cannot be opened: No such file or directory."},
      {"d.qbn", "Not a regular file."},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(Load(c.Name).Loaded());
    EXPECT_EQ(LogLines(), FailureLines("LoadFile:", c.Name, c.Reason));
  }
}

TEST_F(LoaderQbn, ExtensionQbnInAnyCaseOnly) {
  struct TCase {
    const char* Name;
    bool Qbn;
  };
  // name            read as QBN
  const TCase cases[] = {
      {"fw.qbn", true},      {"FW.QBN", true},      {"fw.QbN", true},   {".qbn", true},
      {"fw.qbn.bak", false}, {"fw.qbn.h00", false}, {"fwqbn", false},   {"d.qbn/fw", false},
  };
  testsupport::MakeFolder(InFolder("d.qbn"));
  const Bytes file = QbnFile(Magic, Bytes(ImageSize, 0));  // small enough for a binary bank
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TImage loaded = LoadWritten(c.Name, file);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines()[0], (c.Qbn ? "LoadFile:" : "Load file:") + InFolder(c.Name));
    if (c.Qbn) {
      EXPECT_TRUE(loaded.Loaded() && loaded.Length == ImageSize && loaded[0] == 0);
    }
  }
}

// Only the image is read and decoded: a valid payload followed by gigabytes (a sparse tail, read as
// 0 bytes) loads as fast as the payload alone and takes no memory beyond the image, also when the
// payload is too long for a 32-bit length.
TEST_F(LoaderQbn, ALongTailBehindTheImageCostsNeitherTimeNorMemory) {
  const Bytes image = Pattern(ImageSize, 7);
  const std::string path = InFolder("fw.qbn");
  for (const long long tail : {0x7FFFFF00LL, 6LL << 30}) {
    SCOPED_TRACE(tail);
    Write("fw.qbn", QbnFile(Magic, image));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(tail)), 0);
    ASSERT_TRUE(ResetPeakResident());
    const long before = PeakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    const TImage loaded = Load("fw.qbn");
    const auto took = std::chrono::steady_clock::now() - start;
    const long grown = PeakResidentKb() - before;
    ASSERT_TRUE(loaded.Loaded());
    EXPECT_EQ(FirstDifference(loaded, image), -1);
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_LT(grown, 8 * 1024) << "KB beyond the resident size before the load";
  }
}

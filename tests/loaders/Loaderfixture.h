#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "tests/support/Testsupport.h"

namespace loadertest {

using testsupport::Bytes;
using Lines = std::vector<std::string>;
// A loaded image as the flows receive it.
struct TImage {
  std::unique_ptr<std::uint8_t[]> Bytes;
  std::uint32_t Length = 0;
  bool Loaded() const { return Bytes != nullptr; }
  std::uint8_t operator[](std::uint32_t offset) const { return Bytes[offset]; }
};

// The first offset at which the image differs from the expected bytes, or -1.
long FirstDifference(const TImage& image, const Bytes& expected);
// The loader's line for a high mark.
std::string SizeLine(std::uint32_t high);

// Each case has a program folder (for test1.bin) and a log list of its own; image files are
// written into that folder too.
class LoaderTest : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // A single bank file loads into bank (its first bytes) and length, and logs its name and size.
  template <typename Content>
  void ExpectSingleBank(const std::string& name, const Content& content, const Bytes& bank,
                        std::uint32_t length, const std::string& sizeLine) {
    const TImage image = LoadWritten(name, content);
    ASSERT_TRUE(image.Loaded());
    EXPECT_EQ(image.Length, length);
    EXPECT_EQ(FirstDifference(image, bank), -1);
    EXPECT_EQ(LogLines(), (Lines{"Load file:" + InFolder(name), sizeLine}));
  }
  // Each load starts with an empty log, as every operation of the plug-in does.
  TImage Load(const std::string& name) { return LoadPath(InFolder(name)); }
  TImage LoadPath(const std::string& path);
  template <typename Content>
  TImage LoadWritten(const std::string& name, const Content& content) {
    Write(name, content);
    return Load(name);
  }
  Lines LogLines() const;
  void Write(const std::string& name, const std::string& text) const;
  void Write(const std::string& name, const Bytes& bytes) const;
  // The lines of a file that cannot be loaded; lead is "Load file:" or, for QBN, "LoadFile:".
  Lines FailureLines(const std::string& lead, const std::string& name,
                     const std::string& reason) const;

  TStringList Log;
};

// A bank of 0xFF holding data at offset.
Bytes BankWith(std::uint32_t offset, const Bytes& data);

// One Intel HEX record with its checksum, and a line end.
std::string HexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data);
std::string HexData(std::uint16_t address, const Bytes& data);
extern const std::string HexEnd;
// count bytes that differ from their neighbours and from 0xFF.
Bytes Pattern(std::size_t count, std::uint8_t seed = 0);

}  // namespace loadertest

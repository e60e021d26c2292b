#include "tests/loaders/Loaderfixture.h"

#include <algorithm>
#include <cstdio>

#include "plugin/Ispunit.h"

namespace loadertest {

void LoaderTest::SetUp() {
  ProgramFolderTest::SetUp();
  LibraryAttach();
  IspUnit->SetList(&Log);
}

void LoaderTest::TearDown() {
  LibraryDetach();
  ProgramFolderTest::TearDown();
}

TImage LoaderTest::LoadPath(const std::string& path) {
  Log.Clear();
  TImage image;
  image.Bytes.reset(LoadIspFile(path.c_str(), image.Length));
  return image;
}

Lines LoaderTest::LogLines() const {
  Lines lines;
  for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log.Get(i));
  return lines;
}

void LoaderTest::Write(const std::string& name, const std::string& text) const {
  testsupport::WriteTextFile(InFolder(name), text);
}

void LoaderTest::Write(const std::string& name, const Bytes& bytes) const {
  testsupport::WriteFileBytes(InFolder(name), bytes);
}

Lines LoaderTest::FailureLines(const std::string& lead, const std::string& name,
                               const std::string& reason) const {
  return {lead + InFolder(name), "File format error.", reason};
}

long FirstDifference(const TImage& image, const Bytes& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (image[static_cast<std::uint32_t>(i)] != expected[i]) return static_cast<long>(i);
  return -1;
}

std::string SizeLine(std::uint32_t high) {
  char line[16];
  std::snprintf(line, sizeof line, "Size:%06X", static_cast<unsigned>(high));
  return line;
}

Bytes BankWith(std::uint32_t offset, const Bytes& data) {
  Bytes bank(0x10000, 0xFF);
  // The copy is unchecked: offset plus the data size must not exceed 0x10000.
  std::copy(data.begin(), data.end(), bank.begin() + offset);
  return bank;
}

std::string HexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data) {
  std::string record = ":";
  unsigned sum = 0;
  const auto put = [&](unsigned byte) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte & 0xFF);
    record += digits;
    sum += byte;
  };
  put(static_cast<unsigned>(data.size()));
  put(address >> 8);
  put(address & 0xFF);
  put(type);
  for (std::uint8_t b : data) put(b);
  // With a sum whose low byte is 0 this passes 0x100, which put masks to 00. The end record sums
  // to 1 and gets FF.
  put(0x100 - (sum & 0xFF));
  return record + "\n";
}

std::string HexData(std::uint16_t address, const Bytes& data) {
  return HexRecord(0, address, data);
}

const std::string HexEnd = ":00000001FF\n";

Bytes Pattern(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  // The remainder by 0xFF stays within 0 to 0xFE, so no byte looks erased; neighbours differ by 7,
  // or by 8 where i / 251 steps.
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed + i / 251) % 0xFF);
  return bytes;
}

}  // namespace loadertest

// The flows through the real boundary: the built plug-in mapped with dlopen, driving the
// simulated chip through the interface object the host hands over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/Classes.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"
#include "tests/flows/Imagefiles.h"
#include "tests/support/Testsupport.h"

namespace flowtest {
namespace {

using ::testing::ElementsAre;

class Exports : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    testsupport::MakeFolder(InFolder("mcu"));
    // Mapped once the program folder is set: loading opens the plug-in's files there.
    Library = std::make_unique<testsupport::TPluginLibrary>();
    ASSERT_TRUE(Library->Loaded()) << Library->Error();
    Entry<void (*)(void*)>("SetIICInterFace")(&Adapter);
    Entry<void (*)(void*)>("SetInfoList")(&Log);
  }
  void TearDown() override {
    Library.reset();
    ProgramFolderTest::TearDown();
  }
  template <class F>
  F Entry(const char* name) {
    return Library->Entry<F>(name);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log[i]);
    return lines;
  }

  std::unique_ptr<testsupport::TPluginLibrary> Library;
  sim::TChip Chip{sim::TChipConfig{sim::FindPart("W25X40")}};
  sim::IicAdapter Adapter{Chip};
  TStringList Log;
};

TEST_F(Exports, WriteFastIspEraseAndReset) {
  const Bytes image = PatternImage(QbnImageSize, 71);
  const std::string file = InFolder("fw.qbn");
  WriteQbnFile(file, image);
  const auto flash = [&] { return Bytes(Chip.Flash().begin(), Chip.Flash().begin() + QbnImageSize); };

  ASSERT_TRUE(Entry<bool (*)(const char*)>("Write")(file.c_str()));
  EXPECT_EQ(flash(), image);
  EXPECT_EQ(testsupport::ReadFileBytes(InFolder("mcu/fr.b")), image);

  ASSERT_TRUE(Entry<bool (*)(const char*)>("ExtFunc")(file.c_str()));
  EXPECT_EQ(Log.IndexOf("Full write ..."), -1);
  EXPECT_NE(testsupport::ReadTextFile(InFolder("error.txt")).find("Fast Write ...\n"), std::string::npos);

  ASSERT_TRUE(Entry<bool (*)()>("Erase")());
  EXPECT_THAT(Lines(), ElementsAre("Begin ...", "Flash Type:W25X40", "Erase ...", "Reset ..."));
  EXPECT_EQ(flash(), Bytes(QbnImageSize, 0xFF));

  ASSERT_TRUE(Entry<bool (*)()>("Reset")());
  EXPECT_THAT(Lines(), ElementsAre("Begin ...", "Flash Type:W25X40", "Reset ..."));
  EXPECT_FALSE(Chip.InIsp());
  EXPECT_EQ(testsupport::ReadFileBytes(InFolder("mcu/fr.b")), image);
}

}  // namespace
}  // namespace flowtest

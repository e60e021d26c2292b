// The flows through the real boundary: the built plug-in mapped with dlopen, driving the
// simulated chip through the interface object the host hands over.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    Library = dlopen(testsupport::BuiltPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << dlerror();
    Entry<void (*)(void*)>("SetIICInterFace")(&Adapter);
    Entry<void (*)(void*)>("SetInfoList")(&Log);
  }
  void TearDown() override {
    if (Library) dlclose(Library);
    ProgramFolderTest::TearDown();
  }
  template <class F>
  F Entry(const char* name) {
    void* p = dlsym(Library, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log[i]);
    return lines;
  }

  void* Library = nullptr;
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

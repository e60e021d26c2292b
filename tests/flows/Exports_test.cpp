// The flows through the real boundary: the built plug-in mapped with dlopen, driving the
// simulated chip through the interface object the host hands over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/Classes.h"
#include "platform/ui/Forms.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"
#include "tests/flows/Imagefiles.h"
#include "tests/support/Testsupport.h"
#include "utilities/Ispmessages.h"

namespace flowtest {
namespace {

using ::testing::ElementsAre;

// Loads the built plug-in and calls its exported functions by name, as a host would, against a
// simulated chip. SetUp hands it the addresses of the fixture's bus adapter and log; the
// operations then drive the chip through the one and report in the other, while the back file and
// trace land in the program folder. The library must be unloaded before those objects and that
// folder go away.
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
    // Unloaded while Adapter, Log and the folder still exist. Function pointers got from Entry are
    // dead from here on.
    Library.reset();
    ProgramFolderTest::TearDown();
  }
  template <class F>
  F Entry(const char* name) {
    // F must match the exported function's signature exactly; a lookup by name cannot check it.
    return Library->Entry<F>(name);
  }
  // Returns a copy, so a snapshot stays comparable after the log moves on.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log[i]);
    return lines;
  }

  std::unique_ptr<testsupport::TPluginLibrary> Library;
  // Declared before Adapter, which is built on it.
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
  // The image equals the back file just written, so the fast path is enough and the full one must
  // not be logged.
  EXPECT_EQ(Log.IndexOf("Full write ..."), -1);
  EXPECT_NE(testsupport::ReadTextFile(InFolder("error.txt")).find("Fast Write ...\n"), std::string::npos);

  ASSERT_TRUE(Entry<bool (*)()>("Erase")());
  // Matches the whole log, so the lines of the earlier operations must have been cleared.
  EXPECT_THAT(Lines(), ElementsAre("Begin ...", "Flash Type:W25X40", "Erase ...", "Reset ..."));
  EXPECT_EQ(flash(), Bytes(QbnImageSize, 0xFF));

  ASSERT_TRUE(Entry<bool (*)()>("Reset")());
  EXPECT_THAT(Lines(), ElementsAre("Begin ...", "Flash Type:W25X40", "Reset ..."));
  EXPECT_FALSE(Chip.InIsp());
  // Neither erase nor reset touches the back file, though the flash is now blank.
  EXPECT_EQ(testsupport::ReadFileBytes(InFolder("mcu/fr.b")), image);
}

// The host pumps messages between pages; a second operation that reaches the plug-in then must be
// refused without touching the chip, and the running one must go on to its end.
class TReentrantForm : public TForm {
public:
  std::function<void()> OnProgress;
  void WndProc(TMessage& message) override {
    // Empties OnProgress before calling it, so a progress message arriving during the callback
    // cannot start it again.
    if (message.Msg == WM_ISP_PROGRESS && OnProgress) std::exchange(OnProgress, nullptr)();
  }
};

TEST_F(Exports, AnOperationArrivingDuringAnotherIsRefused) {
  const Bytes image = PatternImage(QbnImageSize, 5);
  const std::string file = InFolder("fw.qbn");
  WriteQbnFile(file, image);
  TReentrantForm form;
  Entry<void (*)(void*)>("SetMainFrm")(&form);
  std::vector<bool> inner;
  std::vector<std::string> linesBefore;
  std::uint64_t transfersBefore = 0;
  form.OnProgress = [&] {
    linesBefore = Lines();
    transfersBefore = Chip.Counters().Transfers;
    inner.push_back(Entry<bool (*)()>("Erase")());
    inner.push_back(Entry<bool (*)()>("Reset")());
    inner.push_back(Entry<bool (*)(const char*)>("Write")(file.c_str()));
    inner.push_back(Entry<bool (*)(const char*)>("ExtFunc")(file.c_str()));
    EXPECT_EQ(Lines(), linesBefore) << "a refused operation wrote to the log";
    EXPECT_EQ(Chip.Counters().Transfers, transfersBefore) << "a refused operation used the bus";
  };
  ASSERT_TRUE(Entry<bool (*)(const char*)>("Write")(file.c_str()));
  // Also proves that the callback ran, since an empty list would not match.
  EXPECT_EQ(inner, std::vector<bool>(4, false));
  EXPECT_EQ(Bytes(Chip.Flash().begin(), Chip.Flash().begin() + QbnImageSize), image);
  EXPECT_EQ(Log[Log.Count() - 1], "Reset ...");
  // The form is local and dies before TearDown unloads the plug-in, so its address must be
  // withdrawn here.
  Entry<void (*)(void*)>("SetMainFrm")(nullptr);
}

}  // namespace
}  // namespace flowtest

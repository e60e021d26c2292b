// The built plug-in programs a simulated W25X40 through each real board, on the simulated port
// and the simulated USB board.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Classes.h"
#include "platform/ui/Forms.h"
#include "sim/Simchip.h"
#include "sim/hardware/Simtarget.h"
#include "tests/flows/Imagefiles.h"
#include "tests/boards/Ownerform.h"
#include "tests/support/Testsupport.h"
#include "transport/Cyusbiicunit.h"
#include "transport/Paralleliicunit.h"

using testsupport::Bytes;

namespace {

// Loads the built plug-in as a library and reaches it through its exported names. The chip, port
// and USB bus belong to one simulated target, so a test can inspect the flash behind whichever
// board it used.
class EndToEnd : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    testsupport::MakeFolder(InFolder("mcu"));
    // Mapped once the program folder is set: loading empties the plug-in's debug files there.
    Plugin.emplace();
    ASSERT_TRUE(Plugin->Loaded()) << Plugin->Error();
    testsupport::MakeFolder(InFolder("windows/system32/drivers"));
    testsupport::WriteTextFile(InFolder("windows/system32/drivers/CyUSB.sys"), "driver");
  }
  void TearDown() override {
    // The plug-in holds plain pointers to the board, the form and the log, so it lets go of the
    // board and is unloaded while all three still exist. The guard matters because TearDown also
    // runs when loading failed in SetUp.
    if (Plugin && Plugin->Loaded()) Entry<void (*)(void*)>("SetIICInterFace")(nullptr);
    Plugin.reset();
    // Cleared before the board is destroyed, so a late device-change message finds no board
    // instead of a dead one.
    Owner.Board = nullptr;
    Board.reset();
    ProgramFolderTest::TearDown();
  }
  template <class F>
  F Entry(const char* name) {
    return Plugin->Entry<F>(name);
  }
  // Takes ownership of the board and hands the plug-in a bare pointer. For a parallel board the
  // cast gives null, and the owner form then ignores device-change messages.
  void Use(std::unique_ptr<TIICBase> board) {
    Board = std::move(board);
    Owner.Board = dynamic_cast<TCyUsbIIC_Base*>(Board.get());
    Entry<void (*)(void*)>("SetMainFrm")(&Owner);
    Entry<void (*)(void*)>("SetIICInterFace")(Board.get());
    Entry<void (*)(void*)>("SetInfoList")(&Log);
  }
  bool Write(const Bytes& image) {
    const std::string file = InFolder("fw.qbn");
    flowtest::WriteQbnFile(file, image);
    return Entry<bool (*)(const char*)>("Write")(file.c_str());
  }
  Bytes FlashHead() { return Bytes(Chip.Flash().begin(), Chip.Flash().begin() + flowtest::QbnImageSize); }
  // An empty log gives an empty string, so a comparison fails cleanly instead of indexing line -1.
  std::string LastLine() const { return Log.Count() ? Log[Log.Count() - 1] : ""; }

  std::optional<testsupport::TPluginLibrary> Plugin;
  sim::TSimTarget Target;
  // These references point into Target and must stay declared after it.
  sim::TChip& Chip = Target.Chip;
  sim::TSimPort& Port = Target.Port;
  sim::TSimUsb& Usb = Target.Usb;
  boardtest::TOwnerForm Owner;
  TStringList Log;
  std::unique_ptr<TIICBase> Board;
};

struct TBoardCase {
  const char* Name;
  std::function<std::unique_ptr<TIICBase>(TForm&)> Make;
};
void PrintTo(const TBoardCase& c, std::ostream* os) { *os << c.Name; }

class EndToEndBoard : public EndToEnd, public ::testing::WithParamInterface<TBoardCase> {};

TEST_P(EndToEndBoard, ProgramsAndVerifiesTheSimulatedFlash) {
  Use(GetParam().Make(Owner));
  ASSERT_TRUE(Board->FReady);
  const Bytes image = flowtest::PatternImage(flowtest::QbnImageSize, 7);
  EXPECT_TRUE(Write(image));
  EXPECT_EQ(LastLine(), "Reset ...");
  EXPECT_EQ(FlashHead(), image);
  EXPECT_EQ(testsupport::ReadFileBytes(InFolder("mcu/fr.b")), image);
  EXPECT_FALSE(Chip.InIsp());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, EndToEndBoard,
    ::testing::Values(
        // name, board
        TBoardCase{"ParallelAtDelay1",
                   [](TForm&) {
                     auto board = std::make_unique<TParallel_IIC_Base>(0x378);
                     // Each bus step is a busy wait of this many microseconds and a written byte
                     // takes 9 steps, so 131072 bytes need about 1.2 seconds even at a delay of 1.
                     board->SetDelay(1);
                     return std::unique_ptr<TIICBase>(std::move(board));
                   }},
        TBoardCase{"Usb", [](TForm& owner) { return std::unique_ptr<TIICBase>(std::make_unique<TCyUsbIIC_Base>(&owner)); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EndToEnd, RemovingTheUsbBoardDuringAWriteFailsTheRestOfIt) {
  Use(std::make_unique<TCyUsbIIC_Base>(&Owner));
  ASSERT_TRUE(Board->FReady);
  int detached = 0;
  Owner.Board->OnDetach = [&detached] { ++detached; };
  // Well into the page programming of a 128 KB image.
  Usb.Device(0).UnplugAfterTransfers = Usb.Log(0).Transfers + 4000;
  const Bytes image = flowtest::PatternImage(flowtest::QbnImageSize, 9);
  EXPECT_FALSE(Write(image));
  EXPECT_EQ(LastLine(), "Write ...");
  // The step after writing must not begin once a page has failed.
  EXPECT_EQ(Log.IndexOf("Protect ..."), -1);
  const Bytes flash = FlashHead();
  // 256 bytes are one flash page. Its presence proves that the removal struck during programming,
  // while the comparison of the whole image proves that the rest did not arrive.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 256, flash.begin())) << "the first page was programmed";
  EXPECT_NE(flash, image);
  // The removal notice reaches the board at the latest when the host's loop runs again.
  Application->ProcessMessages();
  EXPECT_EQ(detached, 1);
  EXPECT_FALSE(Board->FReady);
}

}  // namespace

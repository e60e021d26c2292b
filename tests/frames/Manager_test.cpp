#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/frames/Framefixture.h"
#include "transport/Iicunit.h"
#include "transport/Iicunitmanager.h"
#include "transport/SetCyUsbFrm.h"
#include "transport/SetPrintIOFrm.h"

namespace {

const std::string ParallelName = "Parallel Isp Board";
const std::string CyUsbName = "CyUsb Isp Board";
constexpr std::uint8_t ReleasedControl = 0x0D;  // SCL 1 and the auxiliary line 1

std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

// The board manager as the main window drives it, on the simulated port and USB devices.
class BoardManager : public frametest::FrameTest {
protected:
  void SetUp() override {
    FrameTest::SetUp();
    GroupBox = new TGroupBox(&MainWindow);
    GroupBox->SetBounds(8, 8, 425, 150);
    GroupBox->SetParent(&MainWindow);
    ComboBox = new TComboBox(GroupBox);
    ComboBox->SetParent(GroupBox);
    Manager = std::make_unique<TIICDeviceManager>();
  }
  void TearDown() override {
    Manager.reset();
    FreeAndNil(GroupBox);
    FrameTest::TearDown();
  }
  // The main window's start-up: the list, the stored board, the group box, the combo box.
  void StartUp(std::int32_t index) {
    Manager->SetMainForm(&MainWindow);
    Manager->BuildBoardList();
    Manager->SelectBoard(index);
    Manager->SetGroupBox(GroupBox);
    Manager->SetComboBox(ComboBox);
  }
  // Both boards listed, an ISP board plugged in.
  void StartUpWithBothBoards(std::int32_t index) {
    InstallDriver();
    PlugIspBoard();
    StartUp(index);
    ASSERT_EQ(Manager->BoardCount(), 2);
  }
  // The live frame's track bar, of whichever kind.
  TTrackBar* LiveTrackBar() {
    if (SetPrintIOFrame) return SetPrintIOFrame->TrackBar1;
    return SetCyUsbFrame ? SetCyUsbFrame->TrackBar1 : nullptr;
  }
  static const char* KeyOf(std::uint8_t kind) { return kind == bkParallel ? "PARALLEL_IIC_DELAY" : "CY_IIC_DELAY"; }

  TGroupBox* GroupBox = nullptr;
  TComboBox* ComboBox = nullptr;
  std::unique_ptr<TIICDeviceManager> Manager;
};

// ---- the board list ----------------------------------------------------------------------------

struct TListCase {
  const char* Name;
  bool Driver, Plugged;
  std::vector<std::string> Names;
  std::vector<std::uint8_t> Kinds;
};
void PrintTo(const TListCase& c, std::ostream* os) { *os << c.Name; }

class BoardList : public BoardManager, public ::testing::WithParamInterface<TListCase> {};

TEST_P(BoardList, ListsTheParallelBoardAlwaysAndTheUsbBoardWhenItsDriverIsInstalled) {
  const TListCase& c = GetParam();
  if (c.Driver) InstallDriver();
  if (c.Plugged) PlugIspBoard();
  Manager->SetMainForm(&MainWindow);
  Manager->BuildBoardList();
  EXPECT_EQ(Lines(*Manager->FBoardNames), c.Names);
  ASSERT_EQ(Manager->BoardCount(), static_cast<int>(c.Kinds.size()));
  for (std::size_t i = 0; i < c.Kinds.size(); ++i) {
    EXPECT_EQ(Manager->FBoardKinds[i], c.Kinds[i]) << i;
  }
  EXPECT_EQ(CurrentIIC, nullptr) << "the probes are gone";
  EXPECT_EQ(Port.Control(), ReleasedControl) << "the parallel probe released the port lines";
  EXPECT_EQ(GroupBox->ComponentCount(), 1) << "no panel";
  if (c.Plugged) {
    EXPECT_EQ(Usb.Log(0).Opens, c.Driver ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, BoardList,
    ::testing::Values(
        // name, driver installed, board plugged, names, kinds
        TListCase{"NoDriver", false, true, {ParallelName}, {bkParallel}},
        TListCase{"DriverWithoutBoard", true, false, {ParallelName, CyUsbName}, {bkParallel, bkCyUsb}},
        TListCase{"DriverAndBoard", true, true, {ParallelName, CyUsbName}, {bkParallel, bkCyUsb}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BoardManager, TheFirstSelectionBeforeTheGroupBoxBuildsNoPanel) {
  Manager->SetMainForm(&MainWindow);
  Manager->BuildBoardList();
  Manager->SelectBoard(0);
  ASSERT_NE(CurrentIIC, nullptr);
  EXPECT_EQ(CurrentIIC->FBoardType, bkParallel);
  EXPECT_EQ(Manager->FSetupPanel, nullptr);
  EXPECT_EQ(SetPrintIOFrame, nullptr);
  Manager->SetGroupBox(GroupBox);
  EXPECT_NE(SetPrintIOFrame, nullptr);
}

// ---- the settings panel ------------------------------------------------------------------------

class EitherBoard : public BoardManager, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(EitherBoard, ThePanelSitsInTheGroupBoxBelowItsListsAndHoldsTheBoardsFrame) {
  StartUpWithBothBoards(GetParam() == bkParallel ? 0 : 1);
  TPanel* panel = Manager->FSetupPanel;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Name(), "SetupPanel");
  EXPECT_EQ(panel->Caption(), "Opon setup frame success.");
  EXPECT_EQ((std::vector<int>{panel->Left(), panel->Top(), panel->Width(), panel->Height()}),
            (std::vector<int>{6, 72, 413, 72}));
  EXPECT_EQ(panel->Owner(), GroupBox);
  EXPECT_EQ(panel->Parent(), GroupBox);
  TFrame* frame = GetParam() == bkParallel ? static_cast<TFrame*>(SetPrintIOFrame) : SetCyUsbFrame;
  TFrame* other = GetParam() == bkParallel ? static_cast<TFrame*>(SetCyUsbFrame) : SetPrintIOFrame;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(frame->Owner(), panel);
  EXPECT_EQ(frame->Parent(), panel);
  EXPECT_EQ(frame->Width(), panel->ClientWidth());
  EXPECT_EQ(CurrentIIC->FBoardType, GetParam());
}

// A group box of another width gets a panel 6 pixels in from either side.
TEST_F(BoardManager, ThePanelTakesTheGroupBoxWidthLessTwiceItsLeft) {
  GroupBox->SetWidth(300);
  StartUp(0);
  ASSERT_NE(Manager->FSetupPanel, nullptr);
  EXPECT_EQ(Manager->FSetupPanel->Width(), 288);
}

TEST_P(EitherBoard, SettingTheGroupBoxAgainRebuildsTheFrameOnTheSameBoard) {
  const std::uint8_t kind = GetParam();
  StartUpWithBothBoards(kind == bkParallel ? 0 : 1);
  TIICBase* board = CurrentIIC;
  LiveTrackBar()->SetPosition(20);
  const std::size_t sent = Usb.Log(0).Requests.size();
  Manager->SetGroupBox(GroupBox);
  EXPECT_EQ(CurrentIIC, board);
  EXPECT_EQ(StoredDelay(KeyOf(kind)), 20) << "the old frame stored its delay";
  ASSERT_NE(LiveTrackBar(), nullptr);
  EXPECT_EQ(LiveTrackBar()->Position(), 20) << "the new frame read it";
  EXPECT_EQ(board->FDelay, 20);
  if (kind == bkCyUsb) {
    EXPECT_EQ(SentDelays(0, sent), (std::vector<std::int32_t>{20, 20})) << "applied again";
  }
  EXPECT_EQ(GroupBox->ComponentCount(), 2) << "the combo box and one panel";
}

// ---- selections --------------------------------------------------------------------------------

struct TSelectCase {
  const char* Name;
  std::int32_t From, To;
  std::uint8_t Kind;   // of the board object afterwards
  std::int32_t Index;  // FBoardIndex afterwards
};
void PrintTo(const TSelectCase& c, std::ostream* os) { *os << c.Name; }

class Selection : public BoardManager, public ::testing::WithParamInterface<TSelectCase> {};

TEST_P(Selection, ChangesFramePanelAndBoardOnlyForAnotherKindAndStoresTheOldDelayFirst) {
  const TSelectCase& c = GetParam();
  StartUpWithBothBoards(c.From);
  const std::uint8_t oldKind = CurrentIIC->FBoardType;
  TIICBase* oldBoard = CurrentIIC;
  TPanel* oldPanel = Manager->FSetupPanel;
  LiveTrackBar()->SetPosition(20);

  // What the settings file and the port hold when a new board object starts its work.
  int newBoards = 0;
  std::int32_t storedThen = 0;
  std::uint8_t controlThen = 0;
  const auto seen = [&] {
    ++newBoards;
    storedThen = StoredDelay(KeyOf(oldKind));
    controlThen = Port.Control();
  };
  // The old board's release writes the port too, so only the new kind's first step is watched;
  // for the same kind both are, since no board may be made.
  const bool same = c.Kind == oldKind;
  if (same || c.Kind == bkParallel) Port.OnFirstWrite = seen;
  if (same || c.Kind == bkCyUsb) Usb.OnSearch = seen;

  Manager->SelectBoard(c.To);
  Port.OnFirstWrite = nullptr;
  Usb.OnSearch = nullptr;

  ASSERT_NE(CurrentIIC, nullptr);
  EXPECT_EQ(CurrentIIC->FBoardType, c.Kind);
  EXPECT_EQ(Manager->FBoardIndex, c.Index);
  EXPECT_TRUE(Shown.empty());
  if (c.Kind == oldKind) {
    EXPECT_EQ(CurrentIIC, oldBoard);
    EXPECT_EQ(Manager->FSetupPanel, oldPanel);
    EXPECT_EQ(newBoards, 0);
    EXPECT_FALSE(testsupport::PathExists(SettingsPath())) << "the frame stored nothing";
    return;
  }
  EXPECT_EQ(StoredDelay(KeyOf(oldKind)), 20);
  if (c.Kind == bkNone) {
    EXPECT_EQ(Manager->FSetupPanel, nullptr);
    EXPECT_EQ(SetPrintIOFrame, nullptr);
    EXPECT_EQ(SetCyUsbFrame, nullptr);
    EXPECT_EQ(GroupBox->ComponentCount(), 1) << "only the combo box";
    std::uint8_t buffer[1] = {0x33};
    EXPECT_FALSE(CurrentIIC->IICWrite(0x94, 0, nullptr));
    EXPECT_FALSE(CurrentIIC->IICRead(0x94, 1, buffer));
    EXPECT_EQ(buffer[0], 0x33);
    return;
  }
  EXPECT_EQ(newBoards, 1);
  EXPECT_EQ(storedThen, 20) << "the old frame stored its delay before the new board object did anything";
  if (oldKind == bkParallel) {
    EXPECT_EQ(controlThen, ReleasedControl) << "and the old board released its lines";
  }
  ASSERT_NE(Manager->FSetupPanel, nullptr);
  TFrame* live = c.Kind == bkParallel ? static_cast<TFrame*>(SetPrintIOFrame) : SetCyUsbFrame;
  TFrame* other = c.Kind == bkParallel ? static_cast<TFrame*>(SetCyUsbFrame) : SetPrintIOFrame;
  EXPECT_NE(live, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(CurrentIIC->FDelay, 3) << "the new frame applied its own key";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Selection,
    ::testing::Values(
        // name, from, to, kind afterwards, index afterwards
        TSelectCase{"SameParallelEntry", 0, 0, bkParallel, 0},
        TSelectCase{"SameUsbEntry", 1, 1, bkCyUsb, 1},
        TSelectCase{"ParallelToUsb", 0, 1, bkCyUsb, 1},
        TSelectCase{"UsbToParallel", 1, 0, bkParallel, 0},
        TSelectCase{"ParallelToNone", 0, -1, bkNone, -1},
        TSelectCase{"UsbToFive", 1, 5, bkNone, -1},
        TSelectCase{"ParallelToTwo", 0, 2, bkNone, -1},
        TSelectCase{"UsbBelowMinusOne", 1, -7, bkNone, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BoardManager, SelectingNoBoardTwiceKeepsThePlainObject) {
  StartUp(-1);
  TIICBase* none = CurrentIIC;
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->FBoardType, bkNone);
  Manager->SelectBoard(9);
  EXPECT_EQ(CurrentIIC, none);
  Manager->SelectBoard(0);
  EXPECT_EQ(CurrentIIC->FBoardType, bkParallel);
  EXPECT_NE(SetPrintIOFrame, nullptr);
}

TEST_F(BoardManager, AChangeOfBoardWithAnUnwritableSettingsFileShowsTheErrorAndStillChanges) {
  StartUpWithBothBoards(1);
  MakeSettingsUnwritable();
  bool unhooked = false;
  Usb.OnClose = [&] { unhooked = !SetCyUsbFrame && Manager->FSetupPanel == nullptr; };
  Manager->SelectBoard(0);
  EXPECT_EQ(Shown, std::vector<std::string>{"Unable to write to " + SettingsPath()});
  EXPECT_TRUE(unhooked) << "frame and panel were gone before the USB board closed its device";
  EXPECT_EQ(CurrentIIC->FBoardType, bkParallel);
  EXPECT_NE(SetPrintIOFrame, nullptr);
  EXPECT_EQ(SetCyUsbFrame, nullptr);
}

// ---- the combo box -----------------------------------------------------------------------------

struct TComboCase {
  const char* Name;
  std::int32_t Selected;
  int ItemIndex;
};
void PrintTo(const TComboCase& c, std::ostream* os) { *os << c.Name; }

class ComboBoxFill : public BoardManager, public ::testing::WithParamInterface<TComboCase> {};

TEST_P(ComboBoxFill, ReplacesTheItemsWithTheNamesAndSelectsTheEntryWithoutSelectingAgain) {
  InstallDriver();
  ComboBox->Items()->Add("stale");
  Manager->SetMainForm(&MainWindow);
  Manager->BuildBoardList();
  Manager->SelectBoard(GetParam().Selected);
  TIICBase* board = CurrentIIC;
  Manager->SetComboBox(ComboBox);
  EXPECT_EQ(Lines(*ComboBox->Items()), (std::vector<std::string>{ParallelName, CyUsbName}));
  EXPECT_EQ(ComboBox->ItemIndex(), GetParam().ItemIndex);
  EXPECT_EQ(CurrentIIC, board);
  EXPECT_EQ(Manager->FComboBox, ComboBox);
}

INSTANTIATE_TEST_SUITE_P(Entries, ComboBoxFill,
                         ::testing::Values(
                             // name, selected, item index
                             TComboCase{"Parallel", 0, 0}, TComboCase{"Usb", 1, 1}, TComboCase{"None", -1, -1},
                             TComboCase{"OutOfRange", 5, -1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- deleting the manager ----------------------------------------------------------------------

TEST_P(EitherBoard, DeletingTheManagerStoresTheDelayBeforeTheBoardLetsItsHardwareGo) {
  const std::uint8_t kind = GetParam();
  StartUpWithBothBoards(kind == bkParallel ? 0 : 1);
  LiveTrackBar()->SetPosition(20);
  std::int32_t storedThen = 0;
  bool framesGoneThen = false;
  const auto seen = [&] {
    storedThen = StoredDelay(KeyOf(kind));
    framesGoneThen = !SetPrintIOFrame && !SetCyUsbFrame;
  };
  // The parallel board's release writes the port; the USB board's closes its device.
  if (kind == bkParallel) Port.OnFirstWrite = seen;
  else Usb.OnClose = seen;
  Manager.reset();
  Usb.OnClose = nullptr;
  EXPECT_EQ(storedThen, 20);
  EXPECT_TRUE(framesGoneThen);
  EXPECT_EQ(CurrentIIC, nullptr);
  EXPECT_EQ(SetPrintIOFrame, nullptr);
  EXPECT_EQ(SetCyUsbFrame, nullptr);
  EXPECT_EQ(GroupBox->ComponentCount(), 1) << "the panel went with the frame";
  if (kind == bkParallel) {
    EXPECT_EQ(Port.Control(), ReleasedControl);
  }
  EXPECT_TRUE(Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, EitherBoard, ::testing::Values(bkParallel, bkCyUsb),
                         [](const auto& info) { return info.param == bkParallel ? "Parallel" : "CyUsb"; });

TEST_F(BoardManager, AUsbBoardSelectedWithoutABoardPluggedShowsNotFoundUntilOneArrives) {
  InstallDriver();
  StartUp(1);
  ASSERT_NE(SetCyUsbFrame, nullptr);
  EXPECT_EQ(SetCyUsbFrame->Label1->Caption(), "Not found cyusb device.");
  PlugIspBoard();
  DeliverArrival();
  EXPECT_TRUE(CurrentIIC->FReady);
  EXPECT_EQ(SetCyUsbFrame->Label1->Caption(), "");
}

TEST_F(BoardManager, BuildingTheListAgainDeletesTheFrameBeforeTheBoard) {
  StartUp(0);
  LiveTrackBar()->SetPosition(11);
  Manager->BuildBoardList();
  EXPECT_EQ(StoredDelay("PARALLEL_IIC_DELAY"), 11);
  EXPECT_EQ(SetPrintIOFrame, nullptr);
  EXPECT_EQ(Manager->FSetupPanel, nullptr);
  EXPECT_EQ(CurrentIIC, nullptr);
  EXPECT_EQ(Manager->FBoardIndex, -1);
}

}  // namespace

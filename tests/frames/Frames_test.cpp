#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ExtCtrls.h"
#include "tests/frames/Framefixture.h"
#include "transport/Cyusbiicunit.h"
#include "transport/Paralleliicunit.h"
#include "transport/SetCyUsbFrm.h"
#include "transport/SetPrintIOFrm.h"

namespace {

const std::string NotFound = "Not found cyusb device.";

enum TKind { Parallel, CyUsb };

// What the tests look at of either frame.
struct TFrameView {
  TFrame* Frame = nullptr;
  TTrackBar* TrackBar = nullptr;
  TLabel* DelayLabel = nullptr;
};

// A board of either kind on the simulated hardware, its frame in a panel as the board manager
// places it. The board is the current one, so that the main window passes device changes to it.
class SettingFrame : public frametest::FrameTest {
protected:
  void SetUp() override {
    FrameTest::SetUp();
    Host = new TPanel(nullptr);
    Host->SetBounds(6, 72, 413, 72);
  }
  void TearDown() override {
    FreeAndNil(Host);
    CurrentIIC = nullptr;
    Board.reset();
    FrameTest::TearDown();
  }
  // The USB board has its driver and an ISP board plugged in unless told otherwise.
  TFrameView Build(TKind kind, bool plugged = true, std::int32_t base = 0x378) {
    if (kind == Parallel) {
      Board = std::make_unique<TParallel_IIC_Base>(base);
      CurrentIIC = Board.get();
      auto* frame = new TSetPrintIOFrame(Host, Board.get());
      frame->SetParent(Host);
      PrintFrame = frame;
      return {frame, frame->TrackBar1, frame->Label3};
    }
    InstallDriver();
    if (plugged) PlugIspBoard();
    Board = std::make_unique<TCyUsbIIC_Base>(&MainWindow);
    CurrentIIC = Board.get();
    auto* frame = new TSetCyUsbFrame(Host, Board.get());
    frame->SetParent(Host);
    UsbFrame = frame;
    return {frame, frame->TrackBar1, frame->Label3};
  }
  TCyUsbIIC_Base* UsbBoard() { return static_cast<TCyUsbIIC_Base*>(Board.get()); }
  void FreeFrame() {
    if (PrintFrame) PrintFrame->Free();
    if (UsbFrame) UsbFrame->Free();
    PrintFrame = nullptr;
    UsbFrame = nullptr;
  }
  static const char* Key(TKind kind) { return kind == Parallel ? "PARALLEL_IIC_DELAY" : "CY_IIC_DELAY"; }
  static std::string Prefix(TKind kind) {
    return kind == Parallel ? "Parallel isp board Setting :" : "CyUSB isp board Setting :";
  }

  TPanel* Host = nullptr;
  std::unique_ptr<TIICBase> Board;
  TSetPrintIOFrame* PrintFrame = nullptr;
  TSetCyUsbFrame* UsbFrame = nullptr;
};

std::string KindName(TKind kind) { return kind == Parallel ? "Parallel" : "CyUsb"; }
void PrintTo(TKind kind, std::ostream* os) { *os << KindName(kind); }

// ---- the stored delay --------------------------------------------------------------------------

struct TStoredCase {
  const char* Name;
  const char* Settings;  // the file, % standing for the frame's key; null: no file
  std::int32_t Delay;    // the board's delay after the frame is built
  int Position;
  std::int32_t ParallelShown, CyUsbShown;  // behind the prefix
  std::int32_t Written;                    // when the frame is deleted
  std::vector<std::int32_t> Sent;          // delays the frame sent an open USB device
};
void PrintTo(const TStoredCase& c, std::ostream* os) { *os << c.Name; }

class FrameDelay : public SettingFrame, public ::testing::WithParamInterface<std::tuple<TKind, TStoredCase>> {};

TEST_P(FrameDelay, IsAppliedLimitedByTheTrackBarShownAndWrittenBackWhenTheFrameGoes) {
  const auto& [kind, c] = GetParam();
  if (c.Settings) {
    std::string text = c.Settings;
    if (const auto at = text.find('%'); at != std::string::npos) text.replace(at, 1, Key(kind));
    StoreSettings(text);
  }
  const std::string before = testsupport::ReadTextFile(SettingsPath());
  const TFrameView view = Build(kind);
  EXPECT_EQ(Board->FDelay, c.Delay);
  EXPECT_EQ(view.TrackBar->Position(), c.Position);
  EXPECT_EQ(view.DelayLabel->Caption(), Prefix(kind) + std::to_string(kind == Parallel ? c.ParallelShown : c.CyUsbShown));
  if (kind == CyUsb) {
    EXPECT_EQ(SentDelays(0, 1), c.Sent) << "after the delay sent when the device was opened";
  }
  EXPECT_EQ(testsupport::ReadTextFile(SettingsPath()), before) << "building a frame only reads";
  FreeFrame();
  EXPECT_EQ(StoredDelay(Key(kind)), c.Written);
  EXPECT_TRUE(Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FrameDelay,
    ::testing::Combine(
        ::testing::Values(Parallel, CyUsb),
        ::testing::Values(
            // name, file, delay, position, parallel shows, USB shows, written, sent to the device
            TStoredCase{"NoFile", nullptr, 3, 3, 3, 3, 3, {3, 3}},
            TStoredCase{"NoKey", "[APP]\nISPBOARD=1\n", 3, 3, 3, 3, 3, {3, 3}},
            TStoredCase{"NotANumber", "[APP]\n%=fast\n", 3, 3, 3, 3, 3, {3, 3}},
            // The track bar does not move, so its change handling does not run.
            TStoredCase{"One", "[APP]\n%=1\n", 1, 1, 1, 1, 1, {1}},
            TStoredCase{"Twenty", "[app]\n%=20\n", 20, 20, 20, 20, 20, {20, 20}},
            TStoredCase{"AboveTheRange", "[APP]\n%=80\n", 50, 50, 50, 80, 50, {80, 50}},
            TStoredCase{"Zero", "[APP]\n%=0\n", 0, 1, 0, 0, 0, {0}},
            TStoredCase{"Negative", "[APP]\n%=-4\n", -4, 1, -4, -4, -4, {-4}})),
    [](const auto& info) { return KindName(std::get<0>(info.param)) + std::get<1>(info.param).Name; });

// ---- moving the track bar ----------------------------------------------------------------------

class EitherFrame : public SettingFrame, public ::testing::WithParamInterface<TKind> {};

TEST_P(EitherFrame, MovingTheTrackBarSetsTheDelayAtOnceAndStoresItOnlyWhenTheFrameGoes) {
  const TKind kind = GetParam();
  const TFrameView view = Build(kind);
  const std::size_t sent = kind == CyUsb ? Usb.Log(0).Requests.size() : 0;
  view.TrackBar->SetPosition(20);
  EXPECT_EQ(Board->FDelay, 20);
  EXPECT_EQ(view.DelayLabel->Caption(), Prefix(kind) + "20");
  if (kind == CyUsb) {
    EXPECT_EQ(SentDelays(0, sent), std::vector<std::int32_t>{20});
  }
  EXPECT_FALSE(testsupport::PathExists(SettingsPath()));
  FreeFrame();
  EXPECT_EQ(StoredDelay(Key(kind)), 20);
}

TEST_P(EitherFrame, ReadsAndWritesOnlyItsOwnKey) {
  const TKind kind = GetParam();
  StoreSettings("[APP]\nPARALLEL_IIC_DELAY=7\nCY_IIC_DELAY=9\n");
  const TFrameView view = Build(kind);
  EXPECT_EQ(Board->FDelay, kind == Parallel ? 7 : 9);
  view.TrackBar->SetPosition(30);
  FreeFrame();
  EXPECT_EQ(StoredDelay("PARALLEL_IIC_DELAY"), kind == Parallel ? 30 : 7);
  EXPECT_EQ(StoredDelay("CY_IIC_DELAY"), kind == Parallel ? 9 : 30);
}

// ---- layout ------------------------------------------------------------------------------------

struct TPlace {
  const char* Name;
  int Left, Top, Width, Height;
  const char* Caption;  // null: set at run time
  int FontHeight;       // 13: the frame's font
  TColor FontColor;
};

std::vector<TPlace> Layout(TKind kind) {
  if (kind == Parallel)
    return {
        // name, left, top, width, height, caption, font height, colour
        {"Label2", 12, 26, 32, 16, "Fast", 13, clWindowText},
        {"TrackBar1", 47, 21, 290, 27, nullptr, 13, clWindowText},
        {"Label1", 339, 26, 32, 16, "Slow", 13, clWindowText},
        {"Label3", 72, 3, 234, 17, nullptr, 15, clBlue},
        {"Label4", 80, 50, 198, 17, nullptr, 15, clBlue},
    };
  return {
      {"Label1", 88, 46, 184, 16, nullptr, 13, clRed},
      {"Label3", 64, 2, 207, 17, nullptr, 15, clBlue},
      {"Label2", 12, 23, 32, 16, "Fast", 13, clWindowText},
      {"Label4", 339, 23, 32, 16, "Slow", 13, clWindowText},
      {"TrackBar1", 47, 18, 290, 27, nullptr, 13, clWindowText},
  };
}

TEST_P(EitherFrame, HasItsComponentsInDeclarationOrderWhereTheLayoutPutsThem) {
  const TFrameView view = Build(GetParam());
  EXPECT_EQ(view.Frame->Align(), alClient);
  EXPECT_EQ(view.Frame->Font()->Name(), "Courier New");
  EXPECT_EQ(view.Frame->Font()->Height(), 13);
  EXPECT_EQ(view.Frame->Width(), Host->ClientWidth()) << "the frame fills its panel";
  EXPECT_EQ(view.Frame->Height(), Host->ClientHeight());

  const std::vector<TPlace> places = Layout(GetParam());
  ASSERT_EQ(view.Frame->ComponentCount(), static_cast<int>(places.size()));
  for (int i = 0; i < view.Frame->ComponentCount(); ++i) {
    const TPlace& want = places[static_cast<std::size_t>(i)];
    SCOPED_TRACE(want.Name);
    auto* control = dynamic_cast<TControl*>(view.Frame->Components(i));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Name(), want.Name);
    EXPECT_EQ(control->Parent(), view.Frame);
    EXPECT_EQ((std::vector<int>{control->Left(), control->Top(), control->Width(), control->Height()}),
              (std::vector<int>{want.Left, want.Top, want.Width, want.Height}));
    if (want.Caption) {
      EXPECT_EQ(control->Caption(), want.Caption);
    }
    const bool ownFont = want.FontHeight != 13 || want.FontColor != clWindowText;
    EXPECT_EQ(control->Font()->Changed(), ownFont);
    if (ownFont) {
      EXPECT_EQ(control->Font()->Name(), "Courier New");
      EXPECT_EQ(control->Font()->Height(), want.FontHeight);
      EXPECT_EQ(control->Font()->Color(), want.FontColor);
    }
  }
  const TTrackBar* bar = view.TrackBar;
  EXPECT_EQ((std::vector<int>{bar->Min(), bar->Max(), bar->PageSize(), bar->Frequency()}), (std::vector<int>{1, 50, 1, 1}));
  EXPECT_EQ(bar->Orientation(), trHorizontal);
  EXPECT_EQ(bar->TickMarks(), tmBottomRight);
  EXPECT_EQ(bar->TickStyle(), tsAuto);
}

// ---- deletion ----------------------------------------------------------------------------------

struct TDeletionCase {
  const char* Name;
  bool Writable;
};
void PrintTo(const TDeletionCase& c, std::ostream* os) { *os << c.Name; }

class FrameDeletion : public SettingFrame, public ::testing::WithParamInterface<std::tuple<TKind, TDeletionCase>> {};

TEST_P(FrameDeletion, CompletesAndUnhooksTheBoardEvenWhenTheSettingsFileRefusesTheDelay) {
  const auto& [kind, c] = GetParam();
  Build(kind);
  if (kind == CyUsb) {
    ASSERT_TRUE(UsbBoard()->OnAttach);
    ASSERT_TRUE(UsbBoard()->OnDetach);
  }
  if (!c.Writable) MakeSettingsUnwritable();
  FreeFrame();
  EXPECT_EQ(Host->ComponentCount(), 0);
  EXPECT_EQ(Host->ControlCount(), 0);
  EXPECT_EQ(Shown, c.Writable ? std::vector<std::string>{} : std::vector<std::string>{"Unable to write to " + SettingsPath()});
  if (kind == CyUsb) {
    EXPECT_FALSE(UsbBoard()->OnAttach);
    EXPECT_FALSE(UsbBoard()->OnDetach);
    // The board goes on following the device with no frame to tell.
    Usb.Unplug(0);
    Application->ProcessMessages();
    EXPECT_FALSE(Board->FReady);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, FrameDeletion,
                         ::testing::Combine(::testing::Values(Parallel, CyUsb),
                                            ::testing::Values(
                                                // name, settings file writable
                                                TDeletionCase{"Writable", true}, TDeletionCase{"Unwritable", false})),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + std::get<1>(info.param).Name;
                         });

TEST_P(EitherFrame, DeletingThePanelThatOwnsTheFrameStoresTheDelayToo) {
  const TFrameView view = Build(GetParam());
  view.TrackBar->SetPosition(9);
  PrintFrame = nullptr;
  UsbFrame = nullptr;
  FreeAndNil(Host);
  EXPECT_EQ(StoredDelay(Key(GetParam())), 9);
}

INSTANTIATE_TEST_SUITE_P(Frames, EitherFrame, ::testing::Values(Parallel, CyUsb),
                         [](const auto& info) { return KindName(info.param); });

// ---- the base address --------------------------------------------------------------------------

struct TBaseCase {
  std::int32_t Base;
  const char* Text;
};
void PrintTo(const TBaseCase& c, std::ostream* os) { *os << c.Base; }

class BaseAddress : public SettingFrame, public ::testing::WithParamInterface<TBaseCase> {};

TEST_P(BaseAddress, ShowsInUpperCaseHexadecimalOfAtLeastThreeDigits) {
  Build(Parallel, true, GetParam().Base);
  EXPECT_EQ(PrintFrame->Label4->Caption(), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Bases, BaseAddress,
                         ::testing::Values(
                             // base, text
                             TBaseCase{888, "Parallel Base Address:0x378"}, TBaseCase{0x3BC, "Parallel Base Address:0x3BC"},
                             TBaseCase{0x278, "Parallel Base Address:0x278"}, TBaseCase{0x2A, "Parallel Base Address:0x02A"},
                             TBaseCase{0x1ABC, "Parallel Base Address:0x1ABC"}),
                         [](const auto& info) { return "Base" + std::to_string(info.param.Base); });

// ---- the device label --------------------------------------------------------------------------

class DeviceLabel : public SettingFrame, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceLabel, ShowsWhetherTheBoardHasAnOpenDeviceWhenTheFrameIsBuilt) {
  Build(CyUsb, GetParam());
  EXPECT_EQ(Board->FReady, GetParam());
  EXPECT_EQ(UsbFrame->Label1->Caption(), GetParam() ? "" : NotFound);
}

INSTANTIATE_TEST_SUITE_P(Plugged, DeviceLabel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Plugged" : "Unplugged"; });

TEST_F(SettingFrame, TheDeviceLabelFollowsAnArrivalAndARemoval) {
  Build(CyUsb, false);
  EXPECT_EQ(UsbFrame->Label1->Caption(), NotFound);
  PlugIspBoard();
  Application->ProcessMessages();
  EXPECT_EQ(UsbFrame->Label1->Caption(), NotFound) << "the board opens at the next device change";
  DeliverArrival();
  ASSERT_TRUE(Board->FReady);
  EXPECT_EQ(UsbFrame->Label1->Caption(), "");
  EXPECT_EQ(SentDelays(), (std::vector<std::int32_t>{3})) << "the board sends its current delay when it opens";
  Usb.Unplug(0);
  Application->ProcessMessages();
  EXPECT_FALSE(Board->FReady);
  EXPECT_EQ(UsbFrame->Label1->Caption(), NotFound);
}

TEST_F(SettingFrame, WithoutTheDriverTheUsbFrameStillWorksOnItsBoard) {
  StoreSettings("[APP]\nCY_IIC_DELAY=12\n");
  PlugIspBoard();
  Board = std::make_unique<TCyUsbIIC_Base>(&MainWindow);
  ASSERT_FALSE(Board->FOpened);
  UsbFrame = new TSetCyUsbFrame(Host, Board.get());
  UsbFrame->SetParent(Host);
  EXPECT_EQ(Board->FDelay, 12);
  EXPECT_EQ(UsbFrame->Label1->Caption(), NotFound);
  EXPECT_EQ(Usb.Log(0).Opens, 0);
}

}  // namespace

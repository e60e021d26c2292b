// The commands with the built HVZ3310 plug-in on the simulated W25X40 behind the parallel board:
// what the window shows during and after a run, and what it refuses while the plug-in programs.
#include <filesystem>

#include "host/Dllmanagerunit.h"
#include "tests/mainwindow/Mainwindowfixture.h"
#include "transport/Iicunit.h"
#include "utilities/Ispmessages.h"

namespace mainwindowtest {
namespace {

const char Caption[] = "KOLT Isp Tools";
// A raw binary image: one bank, programmed page by page with a progress message after each page.
constexpr std::size_t ImageSize = 0x2000;

// Each test here starts from an idle window with the HVZ3310 plug-in installed and fw.bin already
// opened, so a single button click or key is enough to start a run.
class IspRun : public MainWindowTest {
protected:
  // The base SetUp has to come first, because it makes the program's folders and the QApplication
  // that the form's widgets need. The plug-in and the settings are in place before Build creates
  // the form, and the image is opened last because that needs the form.
  void SetUp() override {
    MainWindowTest::SetUp();
    InstallHvz();
    WriteSettings("[APP]\nPARALLEL_IIC_DELAY=1\n[CUSTOM]\nSPEAK_ON=1\n");
    Build();
    Image = MakeImage("fw.bin", ImageSize);
    Form->OpenIspFile(Image);
  }
  // What the window looked like at the first progress message of a run.
  struct TSeen {
    // Counts every progress message of the run, while the other fields describe the first one
    // alone.
    int Messages = 0;
    WPARAM FirstPercent = 0;
    double StartTime = 0, LocalNow = 0;
    std::string Panel1, Title, Caption;
    bool Disabled = false, ExitEnabled = false;
  };
  // Hooks the first progress message: records, moves the start 1.5 s back, then runs inject.
  void WatchProgress(TSeen& seen, std::function<void()> inject = {}) {
    // The hook runs before the form handles the message. The post-increment lets the first message
    // through with a count of 0, and later ones are counted but leave the record alone. Both hooks
    // keep a reference to seen, so it must outlive the run.
    Form->BeforeMessage = [this, &seen](TMessage& m) {
      if (m.Msg != WM_ISP_PROGRESS || seen.Messages++) return;
      seen.FirstPercent = m.WParam;
      seen.StartTime = Form->FStartTime;
      seen.LocalNow = LocalDays();
      // Times are in days, hence the division by 86400. With the start 1.5 s in the past the
      // window shows "1s", and about half a second is left on either side before the text would
      // change.
      Form->FStartTime = seen.LocalNow - 1.5 / 86400.0;
    };
    // This hook runs once the form has handled the message, so it sees the panel and the title
    // already updated. A filled Panel1 marks the record as taken and keeps the body from running
    // twice.
    Form->AfterMessage = [this, &seen, inject](TMessage& m) {
      if (m.Msg != WM_ISP_PROGRESS || seen.Messages != 1 || !seen.Panel1.empty()) return;
      seen.Panel1 = Panel(1);
      seen.Title = Application->Title();
      seen.Caption = Form->Caption();
      // Starts as true and is combined with each control in turn, so a single control that is
      // still enabled makes it false.
      seen.Disabled = true;
      for (TControl* c : {static_cast<TControl*>(Form->Button3), static_cast<TControl*>(Form->Button9),
                          static_cast<TControl*>(Form->Button4), static_cast<TControl*>(Form->Button5),
                          static_cast<TControl*>(Form->Button6), static_cast<TControl*>(Form->Button7),
                          static_cast<TControl*>(Form->GroupBox1)})
        seen.Disabled = seen.Disabled && !c->Enabled();
      seen.ExitEnabled = Form->Button10->Enabled();
      // Called from inside the message handling, so the injected input reaches the window while
      // the plug-in is still programming.
      if (inject) inject();
    };
  }
  // Compares from flash address 0 for the length of the file. What lies behind the image is not
  // looked at, and the file must not be longer than the flash.
  bool FlashHolds(const std::string& file) {
    const testsupport::Bytes image = testsupport::ReadFileBytes(file);
    return std::equal(image.begin(), image.end(), Chip.Flash().begin());
  }
  // Counts lines equal to the whole text; a line that merely contains it does not count.
  int Count(const std::string& line) const {
    const Lines log = LogLines();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }

  std::string Image;
};

TEST_F(IspRun, ProgressShowsInPanelOneAndTheTitleWhileTheCaptionStays) {
  TSeen seen;
  WatchProgress(seen);
  Form->Button6->Click();
  // More than one message is needed to show that the run went on after the first one was recorded.
  ASSERT_GT(seen.Messages, 1);
  EXPECT_EQ(seen.FirstPercent, 0u);
  // The tolerance is five seconds expressed in days. A start taken in UTC would be off by whole
  // hours in most time zones.
  EXPECT_NEAR(seen.StartTime, seen.LocalNow, 5.0 / 86400) << "the start is the local time in days";
  EXPECT_EQ(seen.Panel1, "0% 1s");
  EXPECT_EQ(seen.Title, "0% 1s");
  EXPECT_EQ(seen.Caption, Caption);
  EXPECT_TRUE(seen.Disabled);
  EXPECT_TRUE(seen.ExitEnabled);

  EXPECT_TRUE(FlashHolds(Image));
  const Lines log = LogLines();
  // Three lines make sure that the first, the last but one and the last are different entries.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "Begin ...");
  EXPECT_EQ(log[log.size() - 2], "Reset ...");
  EXPECT_EQ(log.back(), "Success");
  ASSERT_EQ(Tones.size(), 1u);
  // The slept time is compared with itself and so left open. The line count shows the order: with
  // a log of 10 lines the tone must have seen 9, which means it sounded before "Success" was
  // added.
  EXPECT_EQ(Tones[0], (TTone{2000, 100, Tones[0].SleptBefore, int(log.size()) - 1}));
  EXPECT_EQ(Application->Title(), Caption);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the elapsed seconds open.
  EXPECT_EQ(Panel(1).rfind("100% ", 0), 0u) << "the last progress text stays: " << Panel(1);
  EXPECT_TRUE(Form->Button6->Enabled());
  EXPECT_TRUE(Form->GroupBox1->Enabled());
}

// One kind of input given during a run. Inject receives the fixture for key presses and the form
// for clicks and messages.
struct TRefusedCase {
  const char* Name;
  std::function<void(IspRun&, TMainForm&)> Inject;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

class IspRefused : public IspRun, public ::testing::WithParamInterface<TRefusedCase> {};

// The clipboard names an existing second image, so a reopen message that got through would have
// something to open. It would show in the file name, in the popup menu's count and as another
// "Begin ..." line.
TEST_P(IspRefused, InputDuringIspStartsNothingAndTheIspEndsNormally) {
  const std::string other = MakeImage("other.bin", 0x100);
  SetClipboardText(other);
  TSeen seen;
  WatchProgress(seen, [this] { GetParam().Inject(*this, *Form); });
  Form->Button6->Click();
  ASSERT_GT(seen.Messages, 1);
  EXPECT_EQ(LogLines().back(), "Success");
  EXPECT_EQ(Count("Begin ..."), 1) << "no second operation ran";
  EXPECT_TRUE(FlashHolds(Image));
  EXPECT_FALSE(Closed());
  EXPECT_EQ(Form->FFileName, Image);
  EXPECT_EQ(Form->PopupMenu1->Count(), 1);
  EXPECT_EQ(Errors, Lines{});
  // Idle again, the window takes the same input.
  EXPECT_TRUE(CloseWindow());
}

// The last argument turns the case name into the test's suffix, so names must be unique and free
// of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, IspRefused,
    ::testing::Values(
        TRefusedCase{"F9", [](IspRun& t, TMainForm&) { t.Press(VK_F9); }},
        TRefusedCase{"F2", [](IspRun& t, TMainForm&) { t.Press(VK_F2); }},
        TRefusedCase{"F3", [](IspRun& t, TMainForm&) { t.Press(VK_F3); }},
        TRefusedCase{"F7", [](IspRun& t, TMainForm&) { t.Press(VK_F7); }},
        TRefusedCase{"Exit", [](IspRun&, TMainForm& f) { f.Button10->Click(); }},
        TRefusedCase{"CloseMessage", [](IspRun&, TMainForm& f) { SendMessageA(f.Handle(), WM_CLOSE, 0, 0); }},
        TRefusedCase{"ReopenMessage", [](IspRun&, TMainForm& f) { SendMessageA(f.Handle(), WM_REOPEN_FILE, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.Name); });

class IspCommandLine : public MainWindowTest {};

// The three arguments joined by single blanks give the path of "my fw/new x.bin" again, which is
// the name the form must end up with.
TEST_F(IspCommandLine, AnUnquotedPathWithBlanksIsProgrammedWhenTheWindowIsFirstShown) {
  InstallHvz();
  WriteSettings("[APP]\nPARALLEL_IIC_DELAY=1\n");
  const std::string image = MakeImage("my fw/new x.bin", 0x1000);
  // As the registered open command passes it: unquoted, split by the shell at each blank.
  SetProgramArguments({InFolder("my"), "fw/new", "x.bin"});
  Build();
  // MakeImage puts the value 1 at offset 1, so any other value there shows that the image has not
  // been written yet.
  EXPECT_NE(Chip.Flash()[1], 1) << "nothing is programmed before the window is shown";
  Form->Show();
  SetProgramArguments({});
  EXPECT_EQ(Form->FFileName, image);
  EXPECT_EQ(LogLines().back(), "Success");
  const testsupport::Bytes bytes = testsupport::ReadFileBytes(image);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), Chip.Flash().begin()));
}

// SetUp has already opened fw.bin, so the new path at item 0 with the number 0 shows that the
// latest file goes to the top of the menu.
TEST_F(IspRun, AReopenMessageWhileIdleOpensTheFileAndProgramsIt) {
  const std::string other = MakeImage("other.bin", 0x1000);
  SetClipboardText(other);
  SendMessageA(Form->Handle(), WM_REOPEN_FILE, 0, 0);
  EXPECT_EQ(Form->FFileName, other);
  EXPECT_EQ(Panel(0), other);
  EXPECT_EQ(Form->PopupMenu1->Items(0)->Caption(), "0 . " + other);
  EXPECT_EQ(LogLines().back(), "Success");
  EXPECT_TRUE(FlashHolds(other));
}

TEST_F(IspRun, AReopenMessageWithoutTextDoesNothing) {
  ClearClipboard();
  SendMessageA(Form->Handle(), WM_REOPEN_FILE, 0, 0);
  EXPECT_EQ(Form->FFileName, Image);
  EXPECT_EQ(LogLines(), Lines{});
}

// The handler is called directly with the right button and Ctrl held, which shows that the command
// does not depend on the left button.
TEST_F(IspRun, TheFastFunctionProgramsThroughTheExtraButton) {
  ASSERT_EQ(Form->Button7->Caption(), "Fast ISP(CTRL + Click/F2)");
  ASSERT_TRUE(Form->Button7->Enabled());
  Form->Button7->OnMouseDown(Form->Button7, mbRight, ssCtrl | ssRight, 2, 2);
  EXPECT_EQ(LogLines().back(), "Success");
  EXPECT_TRUE(FlashHolds(Image));
  EXPECT_EQ(Application->Title(), Caption);
}

TEST_F(IspRun, EraseAndResetLeaveTitleAndPanelOne) {
  Form->Button6->Click();
  const std::string progress = Panel(1);
  // A finished run puts the caption back into the title. Setting the progress text by hand makes a
  // change by Erase or Reset visible.
  Application->SetTitle(progress);  // as during a run
  Form->Button4->Click();
  EXPECT_NE(LogLines(), Lines{"Success"});
  EXPECT_EQ(LogLines().back(), "Success");
  EXPECT_EQ(Count("Erase ..."), 1);
  // The first byte of the image is 0, so 0xFF here can only come from the erase.
  EXPECT_EQ(Chip.Flash()[0], 0xFF);
  Press(VK_F7);
  EXPECT_EQ(LogLines().back(), "Success");
  // The Isp run logs a "Reset ..." line as well, so a count of one also shows that a new command
  // starts with a fresh log.
  EXPECT_EQ(Count("Reset ..."), 1);
  EXPECT_EQ(Panel(1), progress);
  EXPECT_EQ(Application->Title(), progress);
}

TEST_F(IspRun, AFailedRunSoundsTwiceBeforeItsLine) {
  Chip.Faults().IspNeverReached = true;
  Form->Button6->Click();
  const Lines log = LogLines();
  EXPECT_EQ(log.back(), "Fail");
  ASSERT_EQ(Tones.size(), 2u);
  // The time slept before the first tone is taken as found. What is checked is the gap: 200 ms of
  // sleep between the two tones, with both sounding before "Fail" is added.
  const std::uint64_t first = Tones[0].SleptBefore;
  EXPECT_EQ(Tones, std::vector<TTone>({{1000, 300, first, int(log.size()) - 1},
                                       {1000, 300, first + 200, int(log.size()) - 1}}));
  EXPECT_EQ(Application->Title(), Caption);
  EXPECT_TRUE(Form->Button6->Enabled());
}

}  // namespace
}  // namespace mainwindowtest

// The commands, the result signal, the keys and the messages of the main window, with stand-in
// plug-ins that write down what they are asked.
#include <cstring>
#include <filesystem>

#include "host/Dllmanagerunit.h"
#include "tests/mainwindow/Mainwindowfixture.h"
#include "tests/manager/Testplugin.h"
#include "transport/Cyusbiicunit.h"
#include "transport/Iicunit.h"
#include "transport/SetCyUsbFrm.h"
#include "utilities/Ispmessages.h"

namespace mainwindowtest {
namespace {

// The text that the window must keep as its caption, and the application as its title once an
// operation is over.
const char Caption[] = "KOLT Isp Tools";

// Adds to the window fixture what the commands need: choosing a plug-in, sending a message to the
// form, and picking the operations out of all the calls that the plug-in wrote down.
class Commands : public MainWindowTest {
protected:
  // Calls of the stand-in P that ran an operation.
  Lines Operations() const {
    // A line counts if it starts with one of the four names and either ends there or goes on with
    // a blank. So "Erase" and "Write [file]" are kept, and a longer word that merely begins with
    // such a name is not. The order of the calls is kept.
    Lines ops;
    for (const std::string& line : Calls("P"))
      for (const char* name : {"Write", "ExtFunc", "Erase", "Reset"})
        if (line.rfind(name, 0) == 0 && (line.size() == std::strlen(name) || line[std::strlen(name)] == ' '))
          ops.push_back(line);
    return ops;
  }
  // The plug-in and the settings are put in place before Build, so the window comes up with both.
  // Without speak the settings file is empty, which leaves the tones off.
  void BuildWith(const char* library, bool speak = true) {
    Install(library, "P.so");
    WriteSettings(speak ? "[CUSTOM]\nSPEAK_ON=1\n" : "");
    Build();
  }
  // SendMessage returns after the window has handled the message, so a test can check the effect
  // at once.
  LRESULT Send(UINT msg, WPARAM wParam = 0) { return SendMessageA(Form->Handle(), msg, wParam, 0); }
};

// The wParam of WM_DEVICECHANGE that the Windows API calls DBT_DEVNODES_CHANGED.
constexpr WPARAM DevNodesChanged = 0x0007;

// ---- commands that need a file --------------------------------------------------------------

struct TNoFileCase {
  // Becomes part of the test's name, so it may hold letters and digits only.
  const char* Name;
  // Gets the fixture as well as the form: keys go through the fixture's Press, buttons are worked
  // on the form itself.
  std::function<void(Commands&, TMainForm&)> Run;
};
// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const TNoFileCase& c, std::ostream* os) { *os << c.Name; }

// The bool tells whether a file was opened and then deleted, or none was opened at all.
class CommandsNoFile : public Commands, public ::testing::WithParamInterface<std::tuple<TNoFileCase, bool>> {};

TEST_P(CommandsNoFile, WithoutTheFileNothingRunsButTheHint) {
  const auto& [command, deleted] = GetParam();
  BuildWith(FullPlugin);
  if (deleted) {
    Form->OpenIspFile(MakeFile("fw.qbn"));
    // The form still has the name, but the file is gone, so a command that checked only for an
    // empty name would go on and run.
    std::filesystem::remove(InFolder("fw.qbn"));
  }
  // The log is expected empty below, so this line shows that the command clears it even when it
  // runs nothing.
  Form->Memo1->Lines()->Add("earlier");
  // A title that no operation sets, so that any change of it is noticed.
  Application->SetTitle("title before");
  command.Run(*this, *Form);
  EXPECT_EQ(LogLines(), Lines{});
  EXPECT_EQ(Panel(0), "Please open a file.");
  EXPECT_EQ(Panel(1), "");
  EXPECT_EQ(Tones, std::vector<TTone>{});
  EXPECT_EQ(Operations(), Lines{});
  EXPECT_EQ(Application->Title(), "title before");
  // The start time stays 0 and the controls stay enabled: the command must turn back before it
  // starts the clock or locks the window.
  EXPECT_EQ(Form->FStartTime, 0);
  EXPECT_TRUE(Form->Button6->Enabled());
  EXPECT_TRUE(Form->GroupBox1->Enabled());
}

// Four inputs, each with both states of the file, make eight tests, named like F9DeletedFile.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandsNoFile,
    ::testing::Combine(
        ::testing::Values(
            TNoFileCase{"IspButton", [](Commands&, TMainForm& f) { f.Button6->Click(); }},
            TNoFileCase{"F9", [](Commands& t, TMainForm&) { t.Press(VK_F9); }},
            TNoFileCase{"F2", [](Commands& t, TMainForm&) { t.Press(VK_F2); }},
            TNoFileCase{"CtrlClickOnExtra",
                        [](Commands&, TMainForm& f) { f.Button7->OnMouseDown(f.Button7, mbLeft, ssCtrl | ssLeft, 3, 3); }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + (std::get<1>(info.param) ? "DeletedFile" : "NoFile");
    });

// ---- what starts which operation ------------------------------------------------------------

struct TTriggerCase {
  const char* Name;
  std::function<void(Commands&, TMainForm&)> Run;
  // Written as the plug-in logs it. The path is known only at run time, which is why the file has
  // a placeholder.
  const char* Operation;  // what the plug-in is asked, "[file]" standing for the current file; "" for nothing
};
void PrintTo(const TTriggerCase& c, std::ostream* os) { *os << c.Name; }

class CommandsTrigger : public Commands, public ::testing::WithParamInterface<TTriggerCase> {};

TEST_P(CommandsTrigger, RunsTheOperationOfItsInputWhateverTheShiftState) {
  const TTriggerCase& c = GetParam();
  BuildWith(FullPlugin);
  const std::string file = MakeFile("fw.qbn");
  Form->OpenIspFile(file);
  c.Run(*this, *Form);
  std::string expected = c.Operation;
  // The 6 is the length of "[file]"; the path goes back in with its brackets.
  if (const auto at = expected.find("[file]"); at != std::string::npos) expected.replace(at, 6, "[" + file + "]");
  // Compares the whole list, so an operation that ran twice, or one started by merely opening the
  // file, fails too.
  EXPECT_EQ(Operations(), expected.empty() ? Lines{} : Lines{expected});
  EXPECT_EQ(LogLines(), expected.empty() ? Lines{} : Lines{"Success"});
}

// On Button7 the Ctrl key decides and not the mouse button: right and middle run ExtFunc as well,
// while a press without Ctrl and a plain Click run nothing. For the function keys the shift state
// makes no difference, and F4 and F8 start no operation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandsTrigger,
    ::testing::Values(
        TTriggerCase{"IspButton", [](Commands&, TMainForm& f) { f.Button6->Click(); }, "Write [file]"},
        TTriggerCase{"F9", [](Commands& t, TMainForm&) { t.Press(VK_F9); }, "Write [file]"},
        TTriggerCase{"ShiftF9", [](Commands& t, TMainForm&) { t.Press(VK_F9, ssShift); }, "Write [file]"},
        TTriggerCase{"CtrlF9", [](Commands& t, TMainForm&) { t.Press(VK_F9, ssCtrl); }, "Write [file]"},
        TTriggerCase{"F2", [](Commands& t, TMainForm&) { t.Press(VK_F2); }, "ExtFunc [file]"},
        TTriggerCase{"AltF2", [](Commands& t, TMainForm&) { t.Press(VK_F2, ssAlt); }, "ExtFunc [file]"},
        TTriggerCase{"CtrlRightButtonOnExtra",
                     [](Commands&, TMainForm& f) { f.Button7->OnMouseDown(f.Button7, mbRight, ssCtrl | ssRight, 4, 4); },
                     "ExtFunc [file]"},
        TTriggerCase{"CtrlMiddleButtonOnExtra",
                     [](Commands&, TMainForm& f) { f.Button7->OnMouseDown(f.Button7, mbMiddle, ssCtrl | ssMiddle, 4, 4); },
                     "ExtFunc [file]"},
        TTriggerCase{"PlainPressOnExtra",
                     [](Commands&, TMainForm& f) { f.Button7->OnMouseDown(f.Button7, mbLeft, ssLeft, 4, 4); }, ""},
        TTriggerCase{"ShiftPressOnExtra",
                     [](Commands&, TMainForm& f) { f.Button7->OnMouseDown(f.Button7, mbLeft, ssShift | ssLeft, 4, 4); }, ""},
        TTriggerCase{"ClickOnExtra", [](Commands&, TMainForm& f) { f.Button7->Click(); }, ""},
        TTriggerCase{"EraseButton", [](Commands&, TMainForm& f) { f.Button4->Click(); }, "Erase"},
        TTriggerCase{"ResetButton", [](Commands&, TMainForm& f) { f.Button5->Click(); }, "Reset"},
        TTriggerCase{"F7", [](Commands& t, TMainForm&) { t.Press(VK_F7); }, "Reset"},
        TTriggerCase{"F4", [](Commands& t, TMainForm&) { t.Press(VK_F4); }, ""},
        TTriggerCase{"F8", [](Commands& t, TMainForm&) { t.Press(VK_F8); }, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Commands, F3OpensTheDialog) {
  BuildWith(FullPlugin);
  const std::string chosen = MakeFile("fw/b.hex");
  int dialogs = 0;
  // Answers in place of a user: it sets the file name and returns true, as a dialog closed with OK
  // does. The counter shows that it came up exactly once.
  SetOpenDialogHandler([&](TOpenDialog& dialog) {
    ++dialogs;
    dialog.SetFileName(chosen);
    return true;
  });
  Press(VK_F3, ssShift);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Form->FFileName, chosen);
  // Choosing a file only opens it; programming needs a command of its own.
  EXPECT_EQ(Operations(), Lines{});
}

TEST_F(Commands, EraseAndResetNeedNoFile) {
  BuildWith(FullPlugin);
  Form->Button4->Click();
  EXPECT_EQ(LogLines(), Lines({"Success"}));
  Press(VK_F7);
  // The plug-in's calls add up over both commands, unlike the log, which each operation starts
  // anew.
  EXPECT_EQ(Operations(), Lines({"Erase", "Reset"}));
}

TEST_F(Commands, F7RunsResetAlsoWhenThePluginSupportsNone) {
  BuildWith(MinimalPlugin);
  // Without this the test would show nothing: the key has to work while the button for the same
  // command is disabled.
  ASSERT_FALSE(Form->Button5->Enabled());
  Press(VK_F7);
  EXPECT_EQ(LogLines(), Lines({"Fail"}));
  // The two tones of a failure, so the key really reached the operation and was not silently
  // dropped.
  EXPECT_EQ(Tones.size(), 2u);
}

// ---- the result signal ----------------------------------------------------------------------

struct TSignalCase {
  const char* Name;
  const char* Library;
  bool Speak;
  const char* Line;
  // A failure is two tones with 200 ms of sleep between them; the 300 ms of a tone itself are not
  // counted as sleep. The last number is the count of log lines at that moment, and 0 means that
  // the result line had not been written yet.
  std::vector<TTone> Tones;  // SleptBefore counted from the operation's start
};
void PrintTo(const TSignalCase& c, std::ostream* os) { *os << c.Name; }

class CommandsSignal : public Commands, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(CommandsSignal, TonesComeBeforeTheResultLine) {
  const TSignalCase& c = GetParam();
  BuildWith(c.Library, c.Speak);
  Form->OpenIspFile(MakeFile("fw.qbn"));
  // Write, ExtFunc, Erase and Reset run one after the other in the same window and must all signal
  // alike.
  for (const auto& run : std::vector<std::function<void()>>{[&] { Form->Button6->Click(); }, [&] { Press(VK_F2); },
                                                            [&] { Form->Button4->Click(); }, [&] { Press(VK_F7); }}) {
    Tones.clear();
    const std::uint64_t start = Clock.SleptMs();
    run();
    // The clock goes on through the four rounds, so the sleep before this operation is taken off
    // to make every round comparable with the table.
    for (TTone& tone : Tones) tone.SleptBefore -= start;
    EXPECT_EQ(Tones, c.Tones);
    // One line after each round, not one more than before: every operation begins with an empty
    // log.
    EXPECT_EQ(LogLines(), Lines{c.Line});
    EXPECT_EQ(Application->Title(), Caption);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandsSignal,
    ::testing::Values(
        //          name              library        speak  line       tones: Hz, ms, after ms slept, log lines
        TSignalCase{"Success",        FullPlugin,    true,  "Success", {{2000, 100, 0, 0}}},
        TSignalCase{"Failure",        MinimalPlugin, true,  "Fail",    {{1000, 300, 0, 0}, {1000, 300, 200, 0}}},
        TSignalCase{"SuccessSilent",  FullPlugin,    false, "Success", {}},
        TSignalCase{"FailureSilent",  MinimalPlugin, false, "Fail",    {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Commands, TheControlsComeBackAsThePluginAllowsAfterAnOperation) {
  BuildWith(PartialPlugin);
  Form->OpenIspFile(MakeFile("fw.qbn"));
  Form->Button6->Click();
  // The casts give the list one element type, as the controls are of different classes.
  for (TControl* control : {static_cast<TControl*>(Form->Button3), static_cast<TControl*>(Form->Button9),
                            static_cast<TControl*>(Form->Button5), static_cast<TControl*>(Form->Button6),
                            static_cast<TControl*>(Form->Button7), static_cast<TControl*>(Form->GroupBox1)})
    EXPECT_TRUE(control->Enabled());
  EXPECT_FALSE(Form->Button4->Enabled()) << "the plug-in supports no Erase";
  // The middle of the caption is this plug-in's own text, and it must still be there after the
  // operation.
  EXPECT_EQ(Form->Button7->Caption(), "Ext P(CTRL + Click/F2)");
}

// ---- messages -------------------------------------------------------------------------------

struct TProgressCase {
  const char* Name;
  // Unsigned by type, yet a negative percent has to survive: -4 cast to WPARAM must come out as
  // "-4%".
  WPARAM Percent;
  // The shown text drops the fraction, 12.8 giving 12s, and the sign: a start 3.6 seconds in the
  // future shows 3s.
  double Seconds;  // since the start
  const char* Text;
};
void PrintTo(const TProgressCase& c, std::ostream* os) { *os << c.Name; }

class CommandsProgress : public Commands, public ::testing::WithParamInterface<TProgressCase> {};

TEST_P(CommandsProgress, ShowsInPanelOneAndAsTheApplicationTitleButNotAsTheCaption) {
  const TProgressCase& c = GetParam();
  BuildWith(FullPlugin);
  // The start time counts in days, so the seconds are divided by the 86400 of one day.
  Form->FStartTime = LocalDays() - c.Seconds / 86400.0;
  Send(WM_ISP_PROGRESS, c.Percent);
  EXPECT_EQ(Panel(1), c.Text);
  EXPECT_EQ(Application->Title(), c.Text);
  EXPECT_EQ(Form->Caption(), Caption);
  // The window can still be found by its caption while the progress is shown, which a progress
  // text in the caption would prevent.
  EXPECT_EQ(FindWindowA(nullptr, Caption), Form->Handle());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandsProgress,
    ::testing::Values(
        //            name           percent              seconds  text
        TProgressCase{"Start",        0,                   1.3,     "0% 1s"},
        TProgressCase{"Middle",       37,                  12.8,    "37% 12s"},
        TProgressCase{"Done",         100,                 75.2,    "100% 75s"},
        TProgressCase{"Negative",     static_cast<WPARAM>(-4), 0.4, "-4% 0s"},
        TProgressCase{"StartInFuture", 5,                  -3.6,    "5% 3s"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Commands, TheSecondMessageNumberChangesNothing) {
  BuildWith(FullPlugin);
  Form->OpenIspFile(MakeFile("fw.qbn"));
  // Runs an operation first, so that the log, the panels and the title hold something that the
  // message could disturb.
  Form->Button6->Click();
  const Lines log = LogLines();
  const std::string panel0 = Panel(0), panel1 = Panel(1), title = Application->Title();
  // Handled as progress, 55 would show up in panel one and in the title.
  Send(WM_ISP_MSG2, 55);
  EXPECT_EQ(LogLines(), log);
  EXPECT_EQ(Panel(0), panel0);
  EXPECT_EQ(Panel(1), panel1);
  EXPECT_EQ(Application->Title(), title);
  EXPECT_EQ(Operations().size(), 1u);
}

TEST_F(Commands, EraseAndResetLeaveTitleAndPanelOne) {
  BuildWith(FullPlugin);
  Send(WM_ISP_PROGRESS, 64);
  // Read back and not spelled out, as the text also holds the seconds since a start time that this
  // test does not set.
  const std::string progress = Panel(1);
  ASSERT_EQ(Application->Title(), progress);
  Form->Button4->Click();
  Form->Button5->Click();
  EXPECT_EQ(Panel(1), progress);
  EXPECT_EQ(Application->Title(), progress);
}

TEST_F(Commands, DeviceChangesReachTheUsbBoardOnly) {
  // The driver and the board setting come before Build, so that the window starts with the USB
  // board; the two checks after it make sure that it did and that the board is ready.
  InstallUsbDriver();
  Install(FullPlugin, "P.so");
  WriteSettings("[APP]\nISPBOARD=1\n");
  Build();
  ASSERT_EQ(CurrentIIC->FBoardType, bkCyUsb);
  ASSERT_TRUE(CurrentIIC->FReady);
  // Unplugging alone does not reach the form; the notice waits until ProcessMessages delivers it.
  Usb.Unplug(0);
  Application->ProcessMessages();  // the removal notice arrives as WM_DEVICECHANGE
  EXPECT_FALSE(CurrentIIC->FReady);
  ASSERT_NE(SetCyUsbFrame, nullptr);
  EXPECT_EQ(SetCyUsbFrame->Label1->Caption(), "Not found cyusb device.");
  sim::TSimUsbDevice board;
  // Connects the new board to the simulated chip before it is plugged in.
  board.Chip = &Chip;
  Usb.Plug(board);
  Application->ProcessMessages();
  // The board opens a device that arrived at the next device-change message.
  Send(WM_DEVICECHANGE, DevNodesChanged);
  // The board is ready again without a new pick in the window, and the frame's message is gone.
  EXPECT_TRUE(CurrentIIC->FReady);
  EXPECT_EQ(SetCyUsbFrame->Label1->Caption(), "");

  // With the parallel board current, the message does nothing.
  Pick(Form->ComboBox2, 0);
  // Makes sure that the pick took effect, or the message below would go to the USB board again.
  ASSERT_EQ(CurrentIIC->FBoardType, bkParallel);
  Send(WM_DEVICECHANGE, DevNodesChanged);
  EXPECT_EQ(Errors, Lines{});
}

TEST_F(Commands, OtherMessagesGoToTheForm) {
  BuildWith(FullPlugin);
  // Not one of the window's own messages, so it has to reach the form's usual handling, which
  // closes it.
  Send(WM_CLOSE);
  EXPECT_TRUE(Closed());
}

// ---- the command line -----------------------------------------------------------------------

TEST_F(Commands, ACommandLineFileIsProgrammedWhenTheWindowIsShown) {
  const std::string file = MakeFile("fw.qbn");
  // The arguments are set before the window is built, yet nothing may run until Show.
  SetProgramArguments({file});
  BuildWith(FullPlugin);
  ASSERT_EQ(Operations(), Lines{});
  Form->Show();
  EXPECT_EQ(Operations(), Lines({"Write [" + file + "]"}));
  EXPECT_EQ(LogLines(), Lines({"Success"}));
  // A file from the command line gets its entry in PopupMenu1.
  EXPECT_EQ(Form->PopupMenu1->Count(), 1);
  // The arguments belong to the program and not to the window, so they are emptied for the tests
  // that follow, which expect none.
  SetProgramArguments({});
}

TEST_F(Commands, WithoutArgumentsShowingOpensNothing) {
  BuildWith(FullPlugin);
  Form->Show();
  EXPECT_EQ(Operations(), Lines{});
  // Without an argument no name may be stored either, or a later command would take it for an open
  // file.
  EXPECT_EQ(Form->FFileName, "");
}

}  // namespace
}  // namespace mainwindowtest

// The main window's construction: settings restored, the plug-in and the board chosen, the Lock
// switch, the buttons that follow the plug-in, registration and closing.
#include <filesystem>

#include "host/Dllmanagerunit.h"
#include "tests/mainwindow/Mainwindowfixture.h"
#include "tests/manager/Testplugin.h"
#include "transport/Iicunit.h"
#include "transport/Iicunitmanager.h"
#include "transport/SetCyUsbFrm.h"
#include "transport/SetPrintIOFrm.h"

namespace mainwindowtest {
namespace {

using testplugin::PointerText;

class MainWindowSettings : public MainWindowTest {};

// ---- the ISP board --------------------------------------------------------------------------

struct TBoardCase {
  const char* Name;
  const char* Stored;  // ISPBOARD line, "" for none
  bool Usb;            // the USB board is listed as well
  int Selected;        // ComboBox2
  TBoardKind Kind;     // of CurrentIIC
};
void PrintTo(const TBoardCase& c, std::ostream* os) { *os << c.Name; }

class MainWindowBoard : public MainWindowTest, public ::testing::WithParamInterface<TBoardCase> {};

TEST_P(MainWindowBoard, StoredIndexIsBroughtIntoTheListAndItsBoardHandedToThePlugin) {
  const TBoardCase& c = GetParam();
  // Has to come before Build, because construction fills the list of boards.
  if (c.Usb) InstallUsbDriver();
  WriteSettings(std::string("[APP]\n") + c.Stored + "\n");
  Install(FullPlugin, "A.so");
  TMainForm& form = Build();
  EXPECT_EQ(form.ComboBox2->Items()->Count(), c.Usb ? 2 : 1);
  EXPECT_EQ(form.ComboBox2->ItemIndex(), c.Selected);
  // Even without a board there is an object: BelowMinusOne ends with one of kind bkNone.
  ASSERT_NE(CurrentIIC, nullptr);
  EXPECT_EQ(CurrentIIC->FBoardType, c.Kind);
  // A board has its settings panel in the group box; no board has none.
  EXPECT_EQ(IICDeviceManager->FSetupPanel != nullptr, c.Kind != bkNone);
  if (IICDeviceManager->FSetupPanel) {
    EXPECT_EQ(IICDeviceManager->FSetupPanel->Parent(), form.GroupBox1);
  }
  // The scan hands over no board; from the settings on the plug-in holds the current one.
  const Lines calls = Calls("A");
  ASSERT_GE(calls.size(), 3u);
  // The attach is calls[0], so this is the first board the plug-in hears of, and it is null.
  EXPECT_EQ(calls[1], "SetIICInterFace " + PointerText(nullptr));
  // Has to come before closing, which sets CurrentIIC to null.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetIICInterFace " + PointerText(CurrentIIC)), calls.end());
  ASSERT_TRUE(CloseWindow());
  // The corrected index is saved, not the stored one: 7 with two boards is written back as 1.
  EXPECT_EQ(Setting("APP", "ISPBOARD"), std::to_string(c.Selected));
}

// A missing index or -1 selects the first board, and an index past the end the last one. Below -1
// nothing is selected, so -2 ends as -1 with no board.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowBoard,
    ::testing::Values(
        //         name              ISPBOARD        usb    selected kind
        TBoardCase{"Missing",        "",             false, 0,       bkParallel},
        TBoardCase{"OneOfOne",       "ISPBOARD=1",   false, 0,       bkParallel},
        TBoardCase{"MinusOneOfOne",  "ISPBOARD=-1",  false, 0,       bkParallel},
        TBoardCase{"BelowMinusOne",  "ISPBOARD=-2",  false, -1,      bkNone},
        TBoardCase{"UsbOfTwo",       "ISPBOARD=1",   true,  1,       bkCyUsb},
        TBoardCase{"PastTheEnd",     "ISPBOARD=7",   true,  1,       bkCyUsb}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainWindowSettings, TheStoredPortBaseReachesTheParallelBoard) {
  WriteSettings("[CUSTOM]\nLPT_BASS_ADDRESS=0x278\n");
  Build();
  // The stored text is hexadecimal with its prefix and arrives as a number; the frame then shows
  // it as text again.
  EXPECT_EQ(IICDeviceManager->FLptBase, 0x278);
  ASSERT_NE(SetPrintIOFrame, nullptr);
  EXPECT_EQ(SetPrintIOFrame->Label4->Caption(), "Parallel Base Address:0x278");
}

TEST_F(MainWindowSettings, PickingTheSameBoardKeepsItsObjectAndTheOtherKindSwapsDelays) {
  InstallUsbDriver();
  WriteSettings("[APP]\nISPBOARD=0\nPARALLEL_IIC_DELAY=7\nCY_IIC_DELAY=9\n");
  Install(FullPlugin, "A.so");
  TMainForm& form = Build();
  // Kept to tell whether picking the same board makes a new object; it is not used again once the
  // USB board is picked.
  TIICBase* parallel = CurrentIIC;
  ASSERT_EQ(parallel->FDelay, 7);
  ASSERT_NE(SetPrintIOFrame, nullptr);
  // Moves the delay of the live board from 7 to 12, while the settings keep 7 until the frame
  // goes.
  SetPrintIOFrame->TrackBar1->SetPosition(12);  // as the user moves it
  ASSERT_EQ(parallel->FDelay, 12);

  Pick(form.ComboBox2, 0);
  EXPECT_EQ(CurrentIIC, parallel);
  // A rebuilt board would have read 7 from the settings again.
  EXPECT_EQ(CurrentIIC->FDelay, 12);
  EXPECT_EQ(Setting("APP", "PARALLEL_IIC_DELAY"), "7") << "the frame stays and stores nothing";

  // Marks the end of the log, so that only the calls made by the next pick are compared.
  const std::size_t before = Calls("A").size();
  Pick(form.ComboBox2, 1);
  // Leaving the parallel board stores its 12, and the USB board reads its own key, 9.
  EXPECT_EQ(Setting("APP", "PARALLEL_IIC_DELAY"), "12");
  ASSERT_EQ(CurrentIIC->FBoardType, bkCyUsb);
  EXPECT_EQ(CurrentIIC->FDelay, 9);
  EXPECT_NE(SetCyUsbFrame, nullptr);
  EXPECT_EQ(SetPrintIOFrame, nullptr);
  const Lines calls = Calls("A");
  // A change of board reaches the plug-in as exactly these three calls: the new board, the log
  // pane and a question for the file extensions.
  EXPECT_EQ(Lines(calls.begin() + before, calls.end()),
            Lines({"SetIICInterFace " + PointerText(CurrentIIC), "SetInfoList " + PointerText(form.Memo1->Lines()),
                   "SetIspFileExt"}));
}

// ---- the plug-in ----------------------------------------------------------------------------

struct TPluginCase {
  const char* Name;
  Lines Plugins;       // installed, stand-ins with every export
  const char* Stored;  // LAST_ISP line
  int Current;         // the manager's index and ComboBox1's
};
void PrintTo(const TPluginCase& c, std::ostream* os) { *os << c.Name; }

class MainWindowPlugin : public MainWindowTest, public ::testing::WithParamInterface<TPluginCase> {};

TEST_P(MainWindowPlugin, StoredIndexSelectsThePluginOrLeavesTheScannedOne) {
  const TPluginCase& c = GetParam();
  for (const std::string& name : c.Plugins) Install(FullPlugin, name + ".so");
  WriteSettings(std::string("[APP]\n") + c.Stored + "\n");
  TMainForm& form = Build();
  Lines items;
  for (int i = 0; i < form.ComboBox1->Items()->Count(); ++i) items.push_back(form.ComboBox1->Items()->Get(i));
  EXPECT_EQ(items, c.Plugins);
  EXPECT_EQ(DllManager->FCurIndex, c.Current);
  EXPECT_EQ(form.ComboBox1->ItemIndex(), c.Current);
  if (c.Current >= 0) {
    const std::string current = c.Plugins[c.Current];
    EXPECT_EQ(form.OpenDialog1->Filter(), testplugin::FilterText(current));
    // The plug-in gives the first part, and the key hint is added by the window.
    EXPECT_EQ(form.Button7->Caption(), testplugin::ExtFuncText(current) + "(CTRL + Click/F2)");
    // The log pane is the current plug-in's log list.
    const Lines calls = Calls(current);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetInfoList " + PointerText(form.Memo1->Lines())), calls.end());
  }
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Setting("APP", "LAST_ISP"), std::to_string(c.Current));
}

// An index that fits no entry leaves the plug-in the scan ended on: 5 and -3 both end at 1, the
// last of two. With -1 the first one is selected if there is one, and without plug-ins the index
// stays -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowPlugin,
    ::testing::Values(
        //          name               plug-ins     LAST_ISP       current
        TPluginCase{"FirstOfTwo",      {"A", "B"},  "LAST_ISP=0",  0},
        TPluginCase{"PastTheEnd",      {"A", "B"},  "LAST_ISP=5",  1},
        TPluginCase{"MinusOneOfTwo",   {"A", "B"},  "LAST_ISP=-1", 0},
        TPluginCase{"BelowMinusOne",   {"A", "B"},  "LAST_ISP=-3", 1},
        TPluginCase{"MinusOneOfNone",  {},          "LAST_ISP=-1", -1},
        TPluginCase{"MissingOfNone",   {},          "",            -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainWindowSettings, PluginsScannedWhileTheWindowIsBuiltReceiveIt) {
  Install(FullPlugin, "A.so");
  TMainForm& form = Build();
  const Lines calls = Calls("A");
  ASSERT_GE(calls.size(), 3u);
  // The null board shows that the scan runs before a board is chosen, and SetMainFrm gets the
  // window while its constructor is still running. Only the start is compared, since what follows
  // depends on the settings.
  EXPECT_EQ(Lines(calls.begin(), calls.begin() + 3),
            Lines({"attach", "SetIICInterFace " + PointerText(nullptr), "SetMainFrm " + PointerText(&form)}));
}

TEST_F(MainWindowSettings, PickingAPluginThatNoLongerLoadsStaysOnTheLoadedOne) {
  Install(FullPlugin, "A.so");
  Install(FullPlugin, "B.so");
  WriteSettings("[APP]\nLAST_ISP=0\n");
  TMainForm& form = Build();
  ASSERT_EQ(form.ComboBox1->ItemIndex(), 0);
  // B keeps its row in ComboBox1, so it can still be picked although its file is gone.
  RemovePlugin("B.so");
  Pick(form.ComboBox1, 1);
  EXPECT_EQ(form.ComboBox1->ItemIndex(), 0);
  EXPECT_EQ(DllManager->FCurIndex, 0);
  EXPECT_TRUE(DllManager->FLoaded);
  EXPECT_EQ(form.OpenDialog1->Filter(), testplugin::FilterText("A"));
  // Mapped again, A holds the board and the log pane again.
  const Lines calls = Calls("A");
  // Finds the last attach: base() of a reverse iterator points one past the element found, hence
  // the - 1. With an attach at 0 and at 9 it gives 9.
  const auto reload = std::find(calls.rbegin(), calls.rend(), "attach").base() - 1;
  // The order of a fresh load: unlike in the scan at start-up, SetIICInterFace carries the current
  // board at once.
  EXPECT_EQ(Lines(reload, calls.end()),
            Lines({"attach", "SetIICInterFace " + PointerText(CurrentIIC), "SetMainFrm " + PointerText(&form),
                   "SetInfoList " + PointerText(form.Memo1->Lines()), "SetIspFileExt", "SupportErase",
                   "SupportReset", "SupportExtFunc", "ExtFuncName"}));
}

TEST_F(MainWindowSettings, PickingAnotherPluginFollowsItsCapabilities) {
  Install(FullPlugin, "A.so");
  Install(MinimalPlugin, "M.so");
  WriteSettings("[APP]\nLAST_ISP=0\n");
  TMainForm& form = Build();
  ASSERT_TRUE(form.Button4->Enabled());
  Pick(form.ComboBox1, 1);
  EXPECT_EQ(DllManager->FCurIndex, 1);
  EXPECT_FALSE(form.Button4->Enabled());
  EXPECT_FALSE(form.Button5->Enabled());
  EXPECT_FALSE(form.Button7->Enabled());
  EXPECT_EQ(form.Button7->Caption(), "(CTRL + Click/F2)");
  EXPECT_EQ(form.OpenDialog1->Filter(), "");
}

// ---- buttons that follow the plug-in --------------------------------------------------------

struct TButtonsCase {
  const char* Name;
  const char* Library;  // null: no plug-in
  bool Erase, Reset, Ext;
  // The whole text of Button7: the plug-in's own part, with P from the file name, and the key
  // hint.
  std::string Caption;
};
void PrintTo(const TButtonsCase& c, std::ostream* os) { *os << c.Name; }

class MainWindowButtons : public MainWindowTest, public ::testing::WithParamInterface<TButtonsCase> {};

TEST_P(MainWindowButtons, FollowThePluginsCapabilities) {
  const TButtonsCase& c = GetParam();
  if (c.Library) Install(c.Library, "P.so");
  TMainForm& form = Build();
  EXPECT_EQ(form.Button4->Enabled(), c.Erase);
  EXPECT_EQ(form.Button5->Enabled(), c.Reset);
  EXPECT_EQ(form.Button7->Enabled(), c.Ext);
  EXPECT_EQ(form.Button7->Caption(), c.Caption);
  // No other command is touched.
  EXPECT_TRUE(form.Button3->Enabled());
  EXPECT_TRUE(form.Button6->Enabled());
  EXPECT_TRUE(form.Button9->Enabled());
}

// PartialPlugin lacks SupportErase, so just Button4 is disabled. A library without SUMcuName
// counts as no plug-in: Nameless ends like None in spite of its other exports.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowButtons,
    ::testing::Values(
        //           name         library          erase  reset  ext    Button7
        TButtonsCase{"Full",      FullPlugin,      true,  true,  true,  "Ext P(CTRL + Click/F2)"},
        TButtonsCase{"NoErase",   PartialPlugin,   false, true,  true,  "Ext P(CTRL + Click/F2)"},
        TButtonsCase{"NameOnly",  MinimalPlugin,   false, false, false, "(CTRL + Click/F2)"},
        TButtonsCase{"Nameless",  NamelessLibrary, false, false, false, "(CTRL + Click/F2)"},
        TButtonsCase{"None",      nullptr,         false, false, false, "(CTRL + Click/F2)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainWindowSettings, WithoutAPluginTheWindowStillWorks) {
  TMainForm& form = Build();
  EXPECT_EQ(form.ComboBox1->Items()->Count(), 0);
  EXPECT_EQ(form.ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(form.OpenDialog1->Filter(), "");
  const std::string image = MakeFile("fw.qbn");
  form.OpenIspFile(image);
  // With no plug-in to call, the click only writes Fail to the log.
  form.Button6->Click();
  EXPECT_EQ(LogLines(), Lines({"Fail"}));
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Setting("APP", "LAST_ISP"), "-1");
  EXPECT_EQ(Setting("APP", "LAST_FILE"), image);
}

TEST_F(MainWindowSettings, TheHiddenAboutAndSetupButtonsCallThePlugin) {
  Install(FullPlugin, "A.so");
  TMainForm& form = Build();
  EXPECT_FALSE(form.Button1->Visible());
  EXPECT_FALSE(form.Button2->Visible());
  const std::size_t before = Calls("A").size();
  // Click works on a hidden button too, so the handlers are reached without showing them.
  form.Button1->Click();
  form.Button2->Click();
  const Lines calls = Calls("A");
  EXPECT_EQ(Lines(calls.begin() + before, calls.end()), Lines({"About", "Setup"}));
}

// ---- Lock -----------------------------------------------------------------------------------

struct TLockCase {
  const char* Name;
  const char* Stored;  // settings text
  bool Locked;         // the check box's state after start-up
  bool BoxEnabled;     // the check box itself
  const char* SavedLock;
};
void PrintTo(const TLockCase& c, std::ostream* os) { *os << c.Name; }

class MainWindowLock : public MainWindowTest, public ::testing::WithParamInterface<TLockCase> {};

TEST_P(MainWindowLock, LockDisablesBothListsAndTheirLabels) {
  const TLockCase& c = GetParam();
  WriteSettings(c.Stored);
  Install(FullPlugin, "A.so");
  TMainForm& form = Build();
  EXPECT_EQ(form.CheckBox1->Checked(), c.Locked);
  EXPECT_EQ(form.CheckBox1->Enabled(), c.BoxEnabled);
  // The casts give the braced list one element type, which pointers to different control classes
  // would not deduce.
  for (TControl* control : {static_cast<TControl*>(form.ComboBox1), static_cast<TControl*>(form.Label1),
                            static_cast<TControl*>(form.Label2), static_cast<TControl*>(form.ComboBox2)})
    EXPECT_EQ(control->Enabled(), !c.Locked);
  EXPECT_TRUE(form.GroupBox1->Enabled());
  EXPECT_TRUE(IICDeviceManager->FSetupPanel->Enabled()) << "the board's panel is not locked";
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Setting("APP", "Lock"), c.SavedLock);
}

// EN_SETTING=0 locks the lists and disables the check box itself, and closing then saves Lock=1
// even if the settings had no such key. EN_SETTING=2 locks nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowLock,
    ::testing::Values(
        //        name                 settings                                     locked box    saved
        TLockCase{"Default",           "",                                          false, true,  "0"},
        TLockCase{"Locked",            "[APP]\nLock=1\n",                           true,  true,  "1"},
        TLockCase{"SettingsDisabled",  "[CUSTOM]\nEN_SETTING=0\n",                  true,  false, "1"},
        TLockCase{"DisabledAndLocked", "[APP]\nLock=1\n[CUSTOM]\nEN_SETTING=0\n",   true,  false, "1"},
        TLockCase{"EnabledByTwo",      "[APP]\nLock=0\n[CUSTOM]\nEN_SETTING=2\n",   false, true,  "0"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainWindowSettings, ClearingLockEnablesTheListsAgain) {
  // Starts locked, so that each list and label below has to change.
  WriteSettings("[APP]\nLock=1\n");
  TMainForm& form = Build();
  form.CheckBox1->SetChecked(false);  // as a click does
  EXPECT_TRUE(form.ComboBox1->Enabled());
  EXPECT_TRUE(form.Label1->Enabled());
  EXPECT_TRUE(form.Label2->Enabled());
  EXPECT_TRUE(form.ComboBox2->Enabled());
}

// ---- files, settings kept and written -------------------------------------------------------

TEST_F(MainWindowSettings, RecentFilesWhoseFileIsGoneAreDroppedAndTheKeysAboveTheCountStay) {
  const std::string first = MakeFile("a.qbn"), third = MakeFile("c.qbn");
  // Only the path is made, not the file, so FILE2 is the entry to drop.
  const std::string gone = InFolder("b.qbn");
  WriteSettings("[APP]\nLAST_FILE=" + InFolder("missing.qbn") + "\n[FIRE_FILES]\nFIRE_COUNT=3\nFILE1=" + first +
                "\nFILE2=" + gone + "\nFILE3=" + third + "\n");
  TMainForm& form = Build();
  EXPECT_EQ(form.FFileName, InFolder("missing.qbn")) << "the current file need not exist";
  EXPECT_EQ(Panel(0), InFolder("missing.qbn"));
  ASSERT_EQ(form.PopupMenu1->Count(), 2);
  // Rows are numbered after the drop: c.qbn, FILE3 in the settings, is row 0.
  EXPECT_EQ(form.PopupMenu1->Items(0)->Caption(), "0 . " + third);
  EXPECT_EQ(form.PopupMenu1->Items(1)->Caption(), "1 . " + first);
  std::filesystem::remove(third);  // gone while the program runs: stays listed until the next start
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Setting("FIRE_FILES", "FIRE_COUNT"), "2");
  EXPECT_EQ(Setting("FIRE_FILES", "FILE1"), first);
  // The list closes up: c.qbn moves from FILE3 to FILE2, and FILE3 keeps its old text above the
  // count of 2.
  EXPECT_EQ(Setting("FIRE_FILES", "FILE2"), third);
  EXPECT_EQ(Setting("FIRE_FILES", "FILE3"), third) << "kept, not deleted";
  EXPECT_EQ(Setting("APP", "LAST_FILE"), InFolder("missing.qbn"));
}

TEST_F(MainWindowSettings, ClosingWritesNoKeyOfTheHandSetSections) {
  WriteSettings("");
  Install(FullPlugin, "A.so");
  Build();
  ASSERT_TRUE(CloseWindow());
  // The raw text is searched because the sections must not even appear as empty headings.
  const std::string text = testsupport::ReadTextFile(InFolder("Tavlik.ini"));
  EXPECT_EQ(text.find("CUSTOM"), std::string::npos) << text;
  EXPECT_EQ(text.find("OPTION"), std::string::npos) << text;
  EXPECT_EQ(Setting("APP", "ISPBOARD"), "0");
  EXPECT_EQ(Setting("APP", "LAST_ISP"), "0");
  EXPECT_EQ(Setting("APP", "Lock"), "0");
  EXPECT_EQ(Setting("APP", "LAST_FILE"), "");
  EXPECT_EQ(Setting("FIRE_FILES", "FIRE_COUNT"), "0");
  // The board's frame stores its delay when the board manager goes.
  EXPECT_EQ(Setting("APP", "PARALLEL_IIC_DELAY"), "3");
}

TEST_F(MainWindowSettings, ClosingUnloadsThePluginBeforeTheBoardGoes) {
  Install(FullPlugin, "A.so");
  Build();
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Calls("A").back(), "detach");
  EXPECT_EQ(CurrentIIC, nullptr);
  EXPECT_EQ(IICDeviceManager, nullptr);
  // The window object outlives its closing, so its members can still be read.
  EXPECT_EQ(Form->FRecentFiles, nullptr);
}

TEST_F(MainWindowSettings, StartUpRegistersTheProgramsTypesOnTheDesktop) {
  WriteSettings("[OPTION]\nASSHEX=1\nASSH00=1\n");
  Build();
  const std::string package =
      testsupport::ReadTextFile(InFolder("env/XDG_DATA_HOME/mime/packages/application-x-tavlik.xml"));
  // The settings hold no switch for .qbn, and .h01 comes with ASSH00.
  for (const char* ext : {".hex", ".h00", ".h01", ".qbn"})
    EXPECT_NE(package.find(std::string("<registry:extension name=\"") + ext + "\"/>"), std::string::npos) << ext;
  // Means something only after the finds above, which show that the package was written.
  EXPECT_EQ(package.find(".bin"), std::string::npos);
  const std::string entry = testsupport::ReadTextFile(InFolder("env/XDG_DATA_HOME/applications/tavlik-open.desktop"));
  // In a desktop entry %f is where the path of the opened file goes.
  EXPECT_NE(entry.find("Exec=" + GetProgramFileName() + " %f\n"), std::string::npos) << entry;
}

TEST_F(MainWindowSettings, ARefusedSettingsWriteKeepsTheWindowOpenAndALaterCloseTriesAgain) {
  Install(FullPlugin, "A.so");
  TMainForm& form = Build();
  const std::string file = MakeFile("fw.qbn");
  form.OpenIspFile(file);
  // A folder where the settings file should be refuses every write.
  testsupport::MakeFolder(InFolder("Tavlik.ini"));
  // The settings are written before anything is taken down, so a refusal leaves plug-in, board and
  // list in use.
  EXPECT_FALSE(CloseWindow());
  EXPECT_EQ(Errors, Lines({"Unable to write to " + InFolder("Tavlik.ini")}));
  EXPECT_NE(DllManager, nullptr);
  EXPECT_NE(IICDeviceManager, nullptr);
  EXPECT_NE(form.FRecentFiles, nullptr);
  EXPECT_NE(Calls("A").back(), "detach");

  // Deletes a folder only if it is empty, and clears the way for the settings file.
  std::filesystem::remove(InFolder("Tavlik.ini"));
  EXPECT_TRUE(CloseWindow());
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Setting("APP", "LAST_FILE"), file);
  EXPECT_EQ(Calls("A").back(), "detach");
}

}  // namespace
}  // namespace mainwindowtest

// The current file and the recent-file list: opening, the list's rules, its menu and the dialog.
#include <filesystem>

#include "tests/mainwindow/Mainwindowfixture.h"
#include "tests/manager/Testplugin.h"

namespace mainwindowtest {
namespace {

// Builds the real main window from a settings file, drives it through OpenIspFile, menu clicks and
// a faked open dialog, and compares the current file, the recent-file list and the popup menu.
// StartWith writes the settings and then calls Build, so files and plug-ins have to be in place
// before it, and Form may be used only after it. Settings name the oldest file first while the
// menu shows the newest first, which is why expected lists run backwards through the files.
class RecentFiles : public MainWindowTest {
protected:
  // The menu's captions from the top.
  Lines Menu() const {
    Lines captions;
    for (int i = 0; i < Form->PopupMenu1->Count(); ++i) captions.push_back(Form->PopupMenu1->Items(i)->Caption());
    return captions;
  }
  // The list as the menu shows it, newest first, each item's Tag checked against its entry.
  Lines Listed() const {
    Lines paths;
    for (int i = 0; i < Form->PopupMenu1->Count(); ++i) {
      const TMenuItem* item = Form->PopupMenu1->Items(i);
      // The Tag is the key into the list; the number in the caption is only the row.
      const std::string path = Form->FRecentFiles->Get(static_cast<int>(item->Tag()));
      EXPECT_EQ(item->Caption(), std::to_string(i) + " . " + path);
      paths.push_back(path);
    }
    // The loop walks the menu alone, so a list entry without a menu item would go unseen but for
    // this count.
    EXPECT_EQ(Form->FRecentFiles->Count(), Form->PopupMenu1->Count());
    return paths;
  }
  // Starts with these files listed, oldest first.
  void StartWith(const Lines& files) {
    std::string text = "[FIRE_FILES]\nFIRE_COUNT=" + std::to_string(files.size()) + "\n";
    // Keys count from 1: {f0, f1} gives FIRE_COUNT=2, FILE1=f0 and FILE2=f1, and f1, the last,
    // comes up as the newest.
    for (std::size_t i = 0; i < files.size(); ++i) text += "FILE" + std::to_string(i + 1) + "=" + files[i] + "\n";
    WriteSettings(text);
    Build();
  }
  // The files really exist, because missing ones are left out of the list.
  Lines MakeFiles(int count) {
    Lines files;
    for (int i = 0; i < count; ++i) files.push_back(MakeFile("fw/f" + std::to_string(i) + ".qbn"));
    return files;
  }
};

TEST_F(RecentFiles, OpeningAFileMakesItCurrentAndNewestWithoutProgrammingIt) {
  Install(FullPlugin, "A.so");
  const Lines files = MakeFiles(3);
  StartWith({files[0], files[1]});
  EXPECT_EQ(Menu(), Lines({"0 . " + files[1], "1 . " + files[0]}));
  Form->OpenIspFile(files[2]);
  EXPECT_EQ(Form->FFileName, files[2]);
  EXPECT_EQ(Panel(0), files[2]);
  EXPECT_EQ(Form->OpenDialog1->InitialDir(), InFolder("fw/"));
  EXPECT_EQ(Listed(), Lines({files[2], files[1], files[0]}));
  const Lines calls = Calls("A");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& l) { return l.rfind("Write", 0) == 0; }), 0);
}

TEST_F(RecentFiles, AnEntryThatDiffersOnlyInCaseIsReplacedBySpellingOfTheNewCall) {
  const std::string lower = MakeFile("fw/a.qbn");
  const std::string upper = InFolder("FW/A.QBN");
  // Another spelling of the same file, as a case-insensitive file system would give it.
  std::filesystem::create_directories(InFolder("FW"));
  // A path that does not exist would not be listed, so on a case-sensitive file system the link
  // makes the second spelling real.
  std::filesystem::create_symlink(lower, upper);
  StartWith({lower});
  Form->OpenIspFile(upper);
  EXPECT_EQ(Listed(), Lines({upper}));
}

struct TLimitCase {
  const char* Name;
  int Loaded;   // entries at start-up
  int Opened;   // new files opened after it
  int Remains;  // entries afterwards
};
void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.Name; }

class RecentLimit : public RecentFiles, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(RecentLimit, EachNewFileRemovesOnlyTheOldestOnceTheListIsFull) {
  const TLimitCase& c = GetParam();
  const Lines files = MakeFiles(c.Loaded + c.Opened);
  // The first Loaded files come from the settings and the rest are opened one by one, so a higher
  // index means a newer file over the whole run.
  StartWith(Lines(files.begin(), files.begin() + c.Loaded));
  for (int i = c.Loaded; i < c.Loaded + c.Opened; ++i) Form->OpenIspFile(files[i]);
  const Lines listed = Listed();
  ASSERT_EQ(static_cast<int>(listed.size()), c.Remains);
  // The newest are kept, newest first.
  for (int i = 0; i < c.Remains; ++i) EXPECT_EQ(listed[i], files[files.size() - 1 - i]);
}

// A new file makes the list grow up to 19 entries; from there on each one pushes a single old
// entry out. A longer list from the settings is neither cut at start-up nor shrunk later, so 25
// stays 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentLimit,
    ::testing::Values(
        //         name                 loaded opened remains
        TLimitCase{"EighteenPlusOne",   18,    1,     19},
        TLimitCase{"NineteenPlusOne",   19,    1,     19},
        TLimitCase{"NineteenPlusThree", 19,    3,     19},
        TLimitCase{"TwentyFiveLoaded",  25,    0,     25},
        TLimitCase{"TwentyFivePlusTwo", 25,    2,     25}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RecentFiles, AMissingFileBecomesCurrentButIsNotListed) {
  const Lines files = MakeFiles(2);
  StartWith(files);
  const std::string missing = InFolder("gone/x.qbn");
  Form->OpenIspFile(missing);
  EXPECT_EQ(Form->FFileName, missing);
  EXPECT_EQ(Panel(0), missing);
  // The folder is taken from the path alone: gone/ does not exist either.
  EXPECT_EQ(Form->OpenDialog1->InitialDir(), InFolder("gone/"));
  EXPECT_EQ(Menu(), Lines({"0 . " + files[1], "1 . " + files[0]}));
}

TEST_F(RecentFiles, APathWithoutAFolderLeavesTheDialogWithoutOne) {
  Build();
  Form->OpenIspFile("x.qbn");
  EXPECT_EQ(Form->OpenDialog1->InitialDir(), "");
}

TEST_F(RecentFiles, AMenuClickMakesItsFileCurrentAndMovesItToTheTop) {
  Install(FullPlugin, "A.so");
  const Lines files = MakeFiles(3);
  StartWith(files);
  ASSERT_EQ(Menu(), Lines({"0 . " + files[2], "1 . " + files[1], "2 . " + files[0]}));
  Form->PopupMenu1->Items(2)->Click();
  EXPECT_EQ(Form->FFileName, files[0]);
  EXPECT_EQ(Panel(0), files[0]);
  // The clicked entry moves instead of being added again, and the two others keep their order.
  EXPECT_EQ(Menu(), Lines({"0 . " + files[0], "1 . " + files[2], "2 . " + files[1]}));
  EXPECT_EQ(LogLines(), Lines{}) << "nothing is programmed";
}

TEST_F(RecentFiles, AnEmptyListGivesAMenuWithoutItems) {
  Build();
  EXPECT_EQ(Form->PopupMenu1->Count(), 0);
}

TEST_F(RecentFiles, TheMenuPopsUpAtTheBottomLeftCornerOfItsButton) {
  const Lines files = MakeFiles(2);
  StartWith(files);
  int x = -1, y = -1;
  // Takes the place of the menu on screen and clicks while it is open, as a user would; it has run
  // by the time Click returns.
  SetPopupHandler([&](TPopupMenu& menu, int screenX, int screenY) {
    x = screenX;
    y = screenY;
    menu.Items(1)->Click();
  });
  Form->Button9->Click();
  // The handler gets screen coordinates, so the corner, left 400 and top 152 plus height 28, is
  // converted from the window's own.
  const TPoint corner = Form->ClientToScreen({400, 152 + 28});
  EXPECT_EQ(x, corner.X);
  EXPECT_EQ(y, corner.Y);
  EXPECT_EQ(Form->FFileName, files[0]);
}

// ---- the open dialog ------------------------------------------------------------------------

struct TDialogCase {
  const char* Name;
  const char* Current;     // the current file; "{}" stands for the program folder
  bool FolderExists;       // the folder fw is there
  const char* InitialDir;  // what the dialog starts in; "<kept>" for the folder it had
};
void PrintTo(const TDialogCase& c, std::ostream* os) { *os << c.Name; }

class RecentDialog : public RecentFiles, public ::testing::WithParamInterface<TDialogCase> {
protected:
  // Replaces a leading {} only, as the program folder differs per case and cannot stand in the
  // table: {}fw/x.qbn becomes fw/x.qbn in that folder, while x.qbn stays as it is.
  std::string Expand(const std::string& text) const {
    return text.rfind("{}", 0) == 0 ? InFolder(text.substr(2)) : text;
  }
};

TEST_P(RecentDialog, StartsInTheCurrentFilesFolderWhenThatExists) {
  const TDialogCase& c = GetParam();
  Install(FullPlugin, "A.so");
  // x.qbn itself is not created: the folder alone decides.
  if (c.FolderExists) testsupport::MakeFolder(InFolder("fw"));
  WriteSettings("[APP]\nLAST_FILE=" + Expand(c.Current) + "\n");
  Build();
  // Set by hand after Build, so that a dialog that keeps its folder can be told from one that was
  // given a new one.
  Form->OpenDialog1->SetInitialDir("/earlier/");
  std::string initial, filter;
  SetOpenDialogHandler([&](TOpenDialog& dialog) {
    initial = dialog.InitialDir();
    filter = dialog.Filter();
    return false;
  });
  Form->Button3->Click();
  EXPECT_EQ(initial, std::string(c.InitialDir) == "<kept>" ? "/earlier/" : Expand(c.InitialDir));
  EXPECT_EQ(filter, testplugin::FilterText("A"));
  EXPECT_EQ(Form->FFileName, Expand(c.Current)) << "cancel changes nothing";
  EXPECT_EQ(Form->PopupMenu1->Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentDialog,
    ::testing::Values(
        //          name              current        fw there  initial folder
        TDialogCase{"FolderThere",    "{}fw/x.qbn",  true,     "{}fw/"},
        TDialogCase{"FolderGone",     "{}fw/x.qbn",  false,    "<kept>"},
        TDialogCase{"NoFolderPart",   "x.qbn",       false,    "<kept>"},
        TDialogCase{"NoCurrentFile",  "",            false,    "<kept>"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RecentFiles, AConfirmedFileBecomesCurrentAndListed) {
  const std::string chosen = MakeFile("fw/chosen.hex");
  Build();
  SetOpenDialogHandler([&](TOpenDialog& dialog) {
    dialog.SetFileName(chosen);
    return true;
  });
  Form->Button3->Click();
  EXPECT_EQ(Form->FFileName, chosen);
  EXPECT_EQ(Listed(), Lines({chosen}));
  EXPECT_EQ(Form->OpenDialog1->InitialDir(), InFolder("fw/"));
}

}  // namespace
}  // namespace mainwindowtest

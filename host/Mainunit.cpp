/*
 * Runs the main window: builds its controls, restores the settings and turns clicks, keys,
 * command-line arguments and window messages into plug-in calls. File commands go through
 * RunFileOperation and chip commands through RunChipOperation; both hold FBusy while the plug-in's
 * export runs, and closing, shortcut keys and reopen requests are refused meanwhile. After a board
 * is selected, CurrentIIC has to be handed to the plug-in manager. Settings are loaded in the
 * constructor and stored when a close is agreed to. Closing then releases the managers, and a null
 * FRecentFiles marks the closed window from there on.
 */
#include "host/Mainunit.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "host/AboutFrm.h"
#include "host/Dllmanagerunit.h"
#include "host/Regfileunit.h"
#include "host/Tdsysfun.h"
#include "platform/Winapi.h"
#include "transport/Cyusbiicunit.h"
#include "transport/Iicunit.h"
#include "transport/Iicunitmanager.h"
#include "utilities/Ispmessages.h"
#include "utilities/Tulounit.h"

TMainForm* MainForm = nullptr;
bool SpeakOn = false;
TDllManager* DllManager = nullptr;

namespace {

std::vector<std::string> Arguments;

const char AppCaption[] = "KOLT Isp Tools";
const char NoFileText[] = "Please open a file.";
// Appended to the plug-in's own function name on Button7, which ignores clicks without Ctrl.
const char ExtFuncSuffix[] = "(CTRL + Click/F2)";

// Adding keeps the recent-file list below this many entries.
constexpr int RecentLimit = 20;

// Days from 1899-12-30, where the date-time count starts, to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;
constexpr double SecondsPerDay = 86400.0;

// The local date and time as days, the fraction being the time of day.
double Now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  // Whole seconds serve only to look up the zone offset; the fraction comes from the microseconds
  // below.
  const std::time_t t = duration_cast<seconds>(since).count();
  std::tm local{};
  localtime_r(&t, &local);
  const double utc = duration_cast<microseconds>(since).count() / 1e6;
  // The offset is added before dividing. With a zone two hours ahead, 10:00 UTC on 1970-01-01
  // gives (36000 + 7200) / 86400 = 0.5, so the result is 25569.5, local noon.
  return UnixEpochDays + (utc + double(local.tm_gmtoff)) / SecondsPerDay;
}

// Everything up to and including the last '/'; empty without one.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links, so a link to a directory counts. A stat that fails for whatever reason
// reads as no directory.
bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Compares byte by byte. The casts are needed because tolower is undefined for negative char
  // values other than EOF.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A component of the layout, owned by the form and shown in its parent.
template <class T>
T* Make(TMainForm* form, TWinControl* parent, const char* caption, int left, int top, int width, int height,
        int tabOrder = -1) {
  auto* control = new T(form);
  control->SetCaption(caption);
  control->SetBounds(left, top, width, height);
  // The default of -1 leaves the tab order untouched, as for the labels and the status bar.
  if (tabOrder >= 0) control->SetTabOrder(tabOrder);
  control->SetParent(parent);
  return control;
}

// A list to pick from, not to type into.
TComboBox* MakeList(TMainForm* form, TWinControl* parent, int left, int top, int width, int height, int tabOrder) {
  auto* box = Make<TComboBox>(form, parent, "", left, top, width, height, tabOrder);
  box->SetStyle(csDropDownList);
  box->SetItemHeight(17);
  return box;
}

// The command buttons' font.
void CommandFont(TControl* control, int pixels, TFontStyles style) {
  control->Font()->Assign("Comic Sans MS", pixels, style, clBlue);
}

// Numbers start at 1, so list index 0 is stored as FILE1.
std::string RecentKey(int number) { return "FILE" + std::to_string(number); }

// The number of a key name that RecentKey gives (names match without regard to case), else 0.
std::int32_t RecentNumber(const std::string& name) {
  constexpr std::size_t prefix = 4, maxDigits = 10;  // "FILE", then 1 to 2147483647
  // A leading zero is refused so that FILE01 cannot stand for the same entry as FILE1. The length
  // limit also keeps the sum below from overflowing: ten digits reach at most 9999999999, which
  // fits 64 bits.
  if (name.size() <= prefix || name.size() > prefix + maxDigits || !SameText(name.substr(0, prefix), "FILE") ||
      name[prefix] == '0')
    return 0;
  std::int64_t number = 0;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  // FILE2147483647 is the last name accepted; FILE2147483648 passes the length check but gives 0
  // here.
  return number <= INT32_MAX ? static_cast<std::int32_t>(number) : 0;
}

}  // namespace

// Call this before the window is shown: FormShow is what reads the list.
void SetProgramArguments(std::vector<std::string> arguments) { Arguments = std::move(arguments); }

const std::vector<std::string>& ProgramArguments() { return Arguments; }

// The order of the steps matters. The controls come first because the later steps fill them, the
// plug-in list is filled before LoadSetting selects an entry in it, and the recent menu is built
// from the list that LoadSetting reads.
TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
  MainForm = this;
  try {
    CreateComponents();
    FFileName.clear();
    FStartTime = 0;
    FEnSetting = false;
    SetCaption(AppCaption);
    Application->SetTitle(AppCaption);
    FRecentFiles = new TStringList;
    IICDeviceManager = new TIICDeviceManager;
    IICDeviceManager->SetMainForm(this);
    IICDeviceManager->BuildBoardList();
    DllManager = new TDllManager(this);
    FillMcuList();
    LoadSetting();
    BuildRecentMenu();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the managers made so
    // far are released here.
    ReleaseManagers();
    MainForm = nullptr;
    throw;
  }
}

TMainForm::~TMainForm() {
  // A plain delete comes here before the components go; Free has released the managers already.
  ReleaseManagers();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BeforeDestruction() {
  // The board manager frees frames that the group box owns, so it goes while they still exist.
  ReleaseManagers();
  TForm::BeforeDestruction();
}

// May be called repeatedly: closing, BeforeDestruction and the destructor all come here, and the
// nulled pointers make later calls do nothing. The plug-in manager goes before the board manager
// because the plug-in has been handed the current board object. The null FRecentFiles is also the
// sign of a closed window that FormCloseQuery, FormKeyDown and WMReopenFile test.
void TMainForm::ReleaseManagers() {
  delete DllManager;
  DllManager = nullptr;
  delete IICDeviceManager;
  IICDeviceManager = nullptr;
  delete FRecentFiles;
  FRecentFiles = nullptr;
}

void TMainForm::CreateComponents() {
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  // The log pane sits right below the Exit button, the status bar below the log pane.
  SetBounds(238, 116, 489, 322 + 84 + 19);
  SetColor(clBtnFace);
  Font()->Assign("Courier New", 14);
  // Lets FormKeyDown see the function keys whichever control has the focus.
  SetKeyPreview(true);

  GroupBox1 = Make<TGroupBox>(this, this, "<< Setting  >>", 32, 4, 425, 148, 0);
  Label1 = Make<TLabel>(this, GroupBox1, "MCU Type:", 31, 20, 72, 17);
  ComboBox1 = MakeList(this, GroupBox1, 110, 16, 235, 25, 0);
  Button1 = Make<TButton>(this, GroupBox1, "About", 161, 73, 45, 25, 1);
  CheckBox1 = Make<TCheckBox>(this, GroupBox1, "Lock", 350, 19, 55, 17, 2);
  Label2 = Make<TLabel>(this, GroupBox1, "Isp board:", 23, 45, 80, 17);
  ComboBox2 = MakeList(this, GroupBox1, 110, 42, 291, 25, 3);
  Button2 = Make<TButton>(this, GroupBox1, "Setup", 205, 73, 45, 25, 4);
  Button1->SetVisible(false);
  Button2->SetVisible(false);

  Button3 = Make<TButton>(this, this, "Load File (F3)", 31, 152, 369, 28, 1);
  Button9 = Make<TButton>(this, this, ">", 400, 152, 56, 28, 8);
  Button4 = Make<TButton>(this, this, "Erase", 31, 180, 425, 28, 2);
  Button5 = Make<TButton>(this, this, "Reset (F7)", 31, 208, 425, 28, 3);
  Button6 = Make<TButton>(this, this, "Isp (F9)", 31, 237, 425, 28, 4);
  Button7 = Make<TButton>(this, this, "", 31, 265, 425, 28, 5);
  Button10 = Make<TButton>(this, this, "Exit (Alt + F4)", 31, 294, 425, 28, 9);
  Button8 = Make<TButton>(this, this, "About...", 239, 333, 212, 25, 6);
  Button8->SetVisible(false);
  for (TControl* button : {Button3, Button4, Button5, Button6, Button7, Button9, Button10})
    CommandFont(button, 16, fsBold);
  CommandFont(Button8, 14, 0);

  // Both along the bottom edge: the status bar, designed lower, below the log pane.
  Memo1 = Make<TMemo>(this, this, "", 0, 322, 489, 84, 11);
  Memo1->SetAlign(alBottom);
  Memo1->SetReadOnly(true);
  Memo1->SetScrollBars(ssVertical);
  // The top of 406 is the log pane's 322 plus its height of 84; the bar's 19 then fill the form's
  // height of 425.
  StatusBar1 = Make<TStatusBar>(this, this, "", 0, 406, 489, 19);
  StatusBar1->SetAlign(alBottom);
  // Panel 0 shows the current file or the request to open one, panel 1 the progress and elapsed
  // seconds.
  StatusBar1->Panels()->Add()->SetWidth(440);
  StatusBar1->Panels()->Add()->SetWidth(50);

  OpenDialog1 = new TOpenDialog(this);
  PopupMenu1 = new TPopupMenu(this);

  // Handlers are attached after all controls exist, so none can run during the set-up above and
  // meet a control not yet made.
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  ComboBox1->OnChange = [this](TObject* sender) { ComboBox1Change(sender); };
  ComboBox2->OnChange = [this](TObject* sender) { ComboBox2Change(sender); };
  CheckBox1->OnClick = [this](TObject* sender) { CheckBox1Click(sender); };
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
  Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };
  Button3->OnClick = [this](TObject* sender) { Button3Click(sender); };
  Button9->OnClick = [this](TObject* sender) { Button9Click(sender); };
  Button4->OnClick = [this](TObject* sender) { Button4Click(sender); };
  Button5->OnClick = [this](TObject* sender) { Button5Click(sender); };
  Button6->OnClick = [this](TObject* sender) { Button6Click(sender); };
  // Mouse-down instead of click, because this event carries the shift state that Button7MouseDown
  // tests.
  Button7->OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
    Button7MouseDown(sender, button, shift, x, y);
  };
  Button10->OnClick = [this](TObject* sender) { Button10Click(sender); };
  Button8->OnClick = [this](TObject* sender) { Button8Click(sender); };
}

// ---- settings and selections ------------------------------------------------------------------

void TMainForm::FillMcuList() {
  // Names are copied in the plug-in manager's order, so an index in ComboBox1 is also the index
  // that SelectDll takes and FCurIndex holds.
  ComboBox1->Items()->Clear();
  TStringList* names = DllManager->GetMcuNames();
  for (int i = 0; i < names->Count(); ++i) ComboBox1->Items()->Add(names->Get(i));
}

// Restores the board first, then the plug-in, the options, the last file and the recent files.
// Stored indexes may no longer fit the boards and plug-ins found at this start, so they are
// adjusted or checked against the outcome.
void TMainForm::LoadSetting() {
  std::unique_ptr<TIniFile> ini(OpenSettingsFile());
  const std::int32_t boards = IICDeviceManager->BoardCount();
  std::int32_t board = ini->ReadInteger("APP", "ISPBOARD", 0);
  if (board == -1 && boards > 0) board = 0;
  // With two boards a stored 5 becomes 1, the last one. With no boards the default 0 becomes -1,
  // meaning no selection.
  if (board >= boards) board = boards - 1;
  // Before any board object is made, so that a parallel board uses it.
  IICDeviceManager->FLptBase = ini->ReadInteger("CUSTOM", "LPT_BASS_ADDRESS", 888);
  IICDeviceManager->SelectBoard(board);
  IICDeviceManager->SetGroupBox(GroupBox1);
  IICDeviceManager->SetComboBox(ComboBox2);
  DllManager->SetIICInterFace(CurrentIIC);

  std::int32_t plugin = ini->ReadInteger("APP", "LAST_ISP", 0);
  // SaveSetting stores -1 when no plug-in was current; if there are plug-ins now, the first is
  // tried.
  if (plugin == -1 && DllManager->GetDllFiles()->Count() > 0) plugin = 0;
  DllManager->SelectDll(plugin);
  // Shows what SelectDll really left current, which need not be the stored index.
  ComboBox1->SetItemIndex(DllManager->FCurIndex);
  OpenDialog1->SetFilter(DllManager->GetIspFileExt());
  DllManager->SetInfoList(Memo1->Lines());
  UpdateDllButtons();

  FEnSetting = ini->ReadBool("CUSTOM", "EN_SETTING", true);
  CheckBox1->SetChecked(ini->ReadBool("APP", "Lock", false));
  // The stored path is shown without checking that the file still exists; RunFileOperation checks
  // when a command needs it.
  FFileName = ini->ReadString("APP", "LAST_FILE", "");
  ShowFileName();
  const bool hex = ini->ReadBool("OPTION", "ASSHEX", false);
  const bool bin = ini->ReadBool("OPTION", "ASSBIN", false);
  const bool h00 = ini->ReadBool("OPTION", "ASSH00", false);
  AssociateFiles(bin, hex, h00);

  // The entries FILE1 to FILE<count> that name existing files, in their order, taken as stored:
  // the list rules apply to files added later. Only the keys the file holds are looked at, so a
  // hand-edited count far above them costs nothing.
  const std::int32_t count = ini->ReadInteger("FIRE_FILES", "FIRE_COUNT", 0);
  // The map orders entries by number, so FILE2 comes before FILE10 however the lines are arranged.
  // With a count of 3 and keys FILE3, FILE1 and FILE7, the result is FILE1 then FILE3, and FILE7
  // is ignored.
  std::map<std::int32_t, std::string> stored;
  TStringList keys;
  ini->ReadSectionValues("FIRE_FILES", &keys);
  for (int k = 0; k < keys.Count(); ++k) {
    const std::string line = keys.Get(k);
    const std::size_t equals = line.find('=');
    const std::int32_t number = RecentNumber(line.substr(0, equals));
    if (number >= 1 && number <= count) stored.emplace(number, line.substr(equals + 1));  // the first line counts
  }
  FRecentFiles->Clear();
  for (const auto& [number, path] : stored)
    if (FileExists(path)) FRecentFiles->Add(path);
  SpeakOn = ini->ReadBool("CUSTOM", "SPEAK_ON", false);
  ini.reset();

  // Has to follow the reading of the stored Lock value, which would otherwise undo the forced
  // lock. The disabled box keeps the user from unlocking.
  if (!FEnSetting) {
    CheckBox1->SetChecked(true);
    CheckBox1->SetEnabled(false);
  }
}

// Reads both the plug-in manager and the recent list, so it must run before ReleaseManagers;
// FormCloseQuery sees to that.
void TMainForm::SaveSetting() {
  std::unique_ptr<TIniFile> ini(OpenSettingsFile());
  ini->WriteInteger("APP", "LAST_ISP", DllManager->FCurIndex);
  ini->WriteInteger("APP", "ISPBOARD", ComboBox2->ItemIndex());
  ini->WriteBool("APP", "Lock", CheckBox1->Checked());
  ini->WriteString("APP", "LAST_FILE", FFileName);
  const int count = FRecentFiles->Count();
  // LoadSetting skips numbers above this count, so leftovers of a longer list do not come back.
  ini->WriteInteger("FIRE_FILES", "FIRE_COUNT", count);
  // Keys numbered above the count keep their old values.
  for (int i = 1; i <= count; ++i) ini->WriteString("FIRE_FILES", RecentKey(i), FRecentFiles->Get(i - 1));
}

// Needed after each change of plug-in, and after a file operation, which disables these buttons.
// Button6 is not among them: writing is offered whatever the plug-in supports.
void TMainForm::UpdateDllButtons() {
  Button4->SetEnabled(DllManager->SupportErase());
  Button5->SetEnabled(DllManager->SupportReset());
  Button7->SetEnabled(DllManager->SupportExtFunc());
  Button7->SetCaption(DllManager->GetExtFuncName() + ExtFuncSuffix);
}

void TMainForm::ShowFileName() { StatusBar1->Panels()->Items(0)->SetText(FFileName); }

// The flags only add extensions: a false one registers nothing and removes nothing. The .qbn type
// is registered in every case, and h00 stands for both .h00 and .h01.
void TMainForm::AssociateFiles(bool bin, bool hex, bool h00) {
  std::vector<const char*> extensions;
  if (hex) extensions.push_back(".hex");
  if (h00) extensions.insert(extensions.end(), {".h00", ".h01"});
  if (bin) extensions.push_back(".bin");
  extensions.push_back(".qbn");
  TAssFile association;
  for (const char* extension : extensions) {
    association.FExt = extension;
    association.FFileType = "Tavlik";
    association.FExeName = GetProgramFileName();
    association.FIconIndex = 1;
    association.Register();
  }
}

void TMainForm::FormCloseQuery(TObject*, bool& canClose) {
  // The plug-in's code and the board object stay until the running export has returned.
  if (FBusy) {
    canClose = false;
    return;
  }
  if (!FRecentFiles) return;  // closed before: nothing left to store
  // The first step of closing: a refused write keeps the window open, and a later close tries again.
  try {
    SaveSetting();
  } catch (const std::exception& error) {
    canClose = false;
    Application->ShowException(error);
  }
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
  // The settings were stored when the close was agreed to.
  ReleaseManagers();
}

// The info list, file filter and buttons all depend on the plug-in that is current after
// SelectDll, so they are refreshed after it.
void TMainForm::ComboBox1Change(TObject*) {
  DllManager->SelectDll(ComboBox1->ItemIndex());
  DllManager->SetInfoList(Memo1->Lines());
  OpenDialog1->SetFilter(DllManager->GetIspFileExt());
  // Back on the plug-in that is really loaded when the picked one failed.
  ComboBox1->SetItemIndex(DllManager->FCurIndex);
  UpdateDllButtons();
}

void TMainForm::ComboBox2Change(TObject*) {
  IICDeviceManager->SelectBoard(ComboBox2->ItemIndex());
  // The plug-in has to get the new board object before any command runs, or it would go on with
  // the one it was handed earlier. The plug-in itself stays, so its buttons need no update.
  DllManager->SetIICInterFace(CurrentIIC);
  DllManager->SetInfoList(Memo1->Lines());
  OpenDialog1->SetFilter(DllManager->GetIspFileExt());
}

// The check box itself is left enabled so that the lock can be taken off again, unless LoadSetting
// has disabled it.
void TMainForm::CheckBox1Click(TObject*) {
  const bool unlocked = !CheckBox1->Checked();
  for (TControl* control : {static_cast<TControl*>(ComboBox1), static_cast<TControl*>(Label1),
                            static_cast<TControl*>(Label2), static_cast<TControl*>(ComboBox2)})
    control->SetEnabled(unlocked);
}

void TMainForm::Button1Click(TObject*) { DllManager->About(); }

void TMainForm::Button2Click(TObject*) { DllManager->Setup(); }

// ---- the current file and the recent files ----------------------------------------------------

void TMainForm::OpenIspFile(const std::string& path) {
  // A missing file still becomes the current one. AddRecentFile leaves it out of the list, and a
  // later write answers with the request to open a file.
  FFileName = path;
  ShowFileName();
  AddRecentFile(FFileName);
  BuildRecentMenu();
  OpenDialog1->SetInitialDir(FolderOf(FFileName));
}

// The list runs from oldest to newest. A path already in it, compared without regard to case, is
// removed and added again at the end, so reopening a file makes it the newest instead of listing
// it twice.
void TMainForm::AddRecentFile(const std::string& path) {
  if (!FileExists(path)) return;
  for (int i = 0; i < FRecentFiles->Count(); ++i) {
    if (SameText(FRecentFiles->Get(i), path)) {
      FRecentFiles->Delete(i);
      break;
    }
  }
  FRecentFiles->Add(path);
  // With 19 entries, a new path makes 20 and the oldest, at index 0, is dropped, leaving 19.
  if (FRecentFiles->Count() >= RecentLimit) FRecentFiles->Delete(0);
}

// Lists the newest file first: of three entries, item 0 shows index 2 and item 2 shows index 0.
// Each item's tag is its index in FRecentFiles, so the menu must be rebuilt whenever that list
// changes, or an item would open the wrong file.
void TMainForm::BuildRecentMenu() {
  PopupMenu1->Clear();
  const int count = FRecentFiles->Count();
  for (int i = 0; i < count; ++i) {
    const int index = count - 1 - i;
    auto* item = new TMenuItem(PopupMenu1);
    item->SetTag(index);
    item->SetCaption(std::to_string(i) + " . " + FRecentFiles->Get(index));
    item->OnClick = [this](TObject* sender) { RecentMenuItemClick(sender); };
    PopupMenu1->Add(item);
  }
}

void TMainForm::RecentMenuItemClick(TObject* sender) {
  // Opening rebuilds the menu and frees the clicked item: read it first, touch it no more.
  const auto* item = dynamic_cast<const TMenuItem*>(sender);
  if (!item) return;
  // A copy of its own, since AddRecentFile deletes the matching list entry while the path is still
  // in use.
  const std::string path = FRecentFiles->Get(static_cast<int>(item->Tag()));
  OpenIspFile(path);
}

void TMainForm::Button3Click(TObject*) {
  const std::string folder = FolderOf(FFileName);
  // With no current file, or one whose folder is gone, the dialog keeps its earlier folder.
  // Cancelling the dialog leaves the current file as it was.
  if (DirectoryExists(folder)) OpenDialog1->SetInitialDir(folder);
  if (OpenDialog1->Execute()) OpenIspFile(OpenDialog1->FileName());
}

void TMainForm::Button9Click(TObject*) {
  // Button9 sits directly on the form, so its position is already in the form's client
  // coordinates; the menu opens at its lower left corner.
  const TPoint corner = ClientToScreen({Button9->Left(), Button9->Top() + Button9->Height()});
  PopupMenu1->Popup(corner.X, corner.Y);
}

// ---- commands ---------------------------------------------------------------------------------

void TMainForm::ShowResult(bool ok) {
  if (ok) {
    if (SpeakOn) Beep(2000, 100);
    // The progress bench takes the last log line as the outcome and compares it with this text, so
    // nothing may be logged after it.
    Memo1->Lines()->Add("Success");
    return;
  }
  if (SpeakOn) {
    Beep(1000, 300);
    Sleep(200);
    Beep(1000, 300);
  }
  Memo1->Lines()->Add("Fail");
}

// Runs a plug-in export that takes the current file, Write or ExtFunc. Messages are handled while
// a write is in progress, so clicks and keys can arrive in the middle of the call; the disabled
// controls and FBusy keep them from starting a second operation or unloading the running code. The
// file is checked first, so a missing one changes nothing but the log and the status text.
void TMainForm::RunFileOperation(TFileOperation operation) {
  Memo1->Clear();
  if (!FileExists(FFileName)) {
    StatusBar1->Panels()->Items(0)->SetText(NoFileText);
    return;
  }
  // WMIspProgress counts the elapsed seconds from here.
  FStartTime = Now();
  DisableControls();
  FBusy = true;
  bool ok = false;
  try {
    ok = (DllManager->*operation)(FFileName);
  } catch (...) {
    // The window is made usable again before the exception goes on; neither result line is logged
    // in that case.
    EndFileOperation();
    throw;
  }
  ShowResult(ok);
  EndFileOperation();
}

void TMainForm::EndFileOperation() {
  // Progress messages replaced the title with their percentage, so the program's name is put back.
  Application->SetTitle(AppCaption);
  EnableControls();
  FBusy = false;
}

// For exports that need no file, Erase and Reset: no file check, no start time and no change to
// the title.
void TMainForm::RunChipOperation(TChipOperation operation) {
  Memo1->Clear();
  FBusy = true;
  bool ok = false;
  try {
    ok = (DllManager->*operation)();
  } catch (...) {
    // Were the flag left set, the window would refuse to close and ignore its shortcut keys from
    // then on.
    FBusy = false;
    throw;
  }
  FBusy = false;
  ShowResult(ok);
}

void TMainForm::Button6Click(TObject*) { RunFileOperation(&TDllManager::Write); }

void TMainForm::RunExtFunc() { RunFileOperation(&TDllManager::ExtFunc); }

void TMainForm::Button7MouseDown(TObject*, TMouseButton, TShiftState shift, int, int) {
  // A plain click does nothing. F2 reaches RunExtFunc without Ctrl.
  if (shift & ssCtrl) RunExtFunc();
}

void TMainForm::Button4Click(TObject*) { RunChipOperation(&TDllManager::Erase); }

void TMainForm::Button5Click(TObject*) { RunChipOperation(&TDllManager::Reset); }

void TMainForm::Button10Click(TObject*) { Close(); }

void TMainForm::Button8Click(TObject*) {
  // The deleter releases the form through Free, also when ShowModal throws.
  std::unique_ptr<TAboutForm, void (*)(TAboutForm*)> about(new TAboutForm(this), [](TAboutForm* f) { f->Free(); });
  about->ShowModal();
}

void TMainForm::FormKeyDown(TObject*, WORD& key, TShiftState) {
  // Dropped while an operation runs, and once the window has closed.
  if (FBusy || !FRecentFiles) return;
  // Each key calls the same code as its button, so both ways go through the same file check and
  // busy flag.
  switch (key) {
    case VK_F2: RunExtFunc(); break;
    case VK_F3: Button3Click(this); break;
    case VK_F7: Button5Click(this); break;
    case VK_F9: Button6Click(this); break;
    default: break;
  }
}

void TMainForm::FormShow(TObject*) { ProcessCommandLine(); }

void TMainForm::ProcessCommandLine() {
  const std::vector<std::string>& arguments = ProgramArguments();
  if (arguments.empty()) return;
  // The arguments are joined with single spaces into one path, so an unquoted name such as my
  // image.bin, arriving as two arguments, is put together again. Several files cannot be given
  // this way.
  std::string name = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) name += " " + arguments[i];
  OpenIspFile(name);
  // Programming starts at once, without a further click. The constructor has already selected the
  // board and the plug-in by then.
  Button6Click(this);
}

// Disabling the group box shuts off the board and plug-in lists and the Setup button inside it, so
// no selection can replace the plug-in while its code runs. The Exit button stays enabled;
// FormCloseQuery turns the close down instead.
void TMainForm::DisableControls() {
  for (TControl* control : {static_cast<TControl*>(Button3), static_cast<TControl*>(Button9),
                            static_cast<TControl*>(Button4), static_cast<TControl*>(Button5),
                            static_cast<TControl*>(Button6), static_cast<TControl*>(Button7),
                            static_cast<TControl*>(GroupBox1)})
    control->SetEnabled(false);
}

// Erase, Reset and the extra function are left to UpdateDllButtons, because the current plug-in
// may not support them. The lock survives, since only the group box was switched and not the lists
// in it.
void TMainForm::EnableControls() {
  for (TControl* control : {static_cast<TControl*>(Button3), static_cast<TControl*>(Button9),
                            static_cast<TControl*>(Button6), static_cast<TControl*>(GroupBox1)})
    control->SetEnabled(true);
  UpdateDllButtons();
}

// ---- messages ---------------------------------------------------------------------------------

void TMainForm::WndProc(TMessage& message) {
  // The four messages named here end in their handlers; everything else goes on to TForm.
  switch (message.Msg) {
    case WM_DEVICECHANGE: WMDeviceChange(message); break;
    case WM_ISP_PROGRESS: WMIspProgress(message); break;
    case WM_ISP_MSG2: WMIspMsg2(message); break;
    case WM_REOPEN_FILE: WMReopenFile(message); break;
    default: TForm::WndProc(message); break;
  }
}

void TMainForm::WMDeviceChange(TMessage& message) {
  // The cast is valid only for this board type, so the type is tested first; without a board there
  // is nothing to notify.
  if (CurrentIIC && CurrentIIC->FBoardType == bkCyUsb) static_cast<TCyUsbIIC_Base*>(CurrentIIC)->DeviceChange(message);
}

void TMainForm::WMIspProgress(TMessage& message) {
  // The difference is in days, hence the factor. The cast drops the fraction, so 12.9 seconds at
  // 45 percent show as "45% 12s". The absolute value keeps the count from going negative if the
  // system clock is set back.
  const auto seconds = static_cast<std::int64_t>(std::fabs(Now() - FStartTime) * SecondsPerDay);
  const std::string text = std::to_string(static_cast<std::int32_t>(message.WParam)) + "% " +
                           std::to_string(seconds) + "s";
  StatusBar1->Panels()->Items(1)->SetText(text);
  Application->SetTitle(text);
}

// Accepted and ignored, so it does not reach the form's default handling.
void TMainForm::WMIspMsg2(TMessage&) {}

void TMainForm::WMReopenFile(TMessage&) {
  // Refused while an operation runs: the second start is released at once.
  if (FBusy || !FRecentFiles) return;
  std::int32_t length = 0;
  // The path arrives as clipboard text in a buffer that this function owns; a null result leaves
  // the current file alone.
  std::unique_ptr<char[]> text(GetClipboardText(length));
  if (!text) return;
  OpenIspFile(text.get());
  // OpenIspFile has stored its own copy, so the buffer need not last through the whole write that
  // follows.
  text.reset();
  Button6Click(this);
}

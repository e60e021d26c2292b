/*
 * Gives each test a main window in surroundings of its own: private home and desktop folders, a
 * fresh QApplication, and handlers that record tones and error messages and fail the test on an
 * unexpected dialog or popup. SetUp prepares this, the test then installs plug-ins and writes
 * settings, and Build creates the form. The helpers that press, pick, close or read work on that
 * form, so they need Build first. TearDown undoes everything, with the form going before the
 * QApplication.
 */
#include "tests/mainwindow/Mainwindowfixture.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#include "host/Dllmanagerunit.h"
#include "platform/Beep.h"
#include "platform/Clipbrd.h"
#include "platform/Inifiles.h"
#include "platform/Portio.h"
#include "platform/Winapi.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "tests/manager/Testplugin.h"
#include "transport/Iicunit.h"

namespace mainwindowtest {

const char FullPlugin[] = MANAGER_PLUGIN_FULL;
const char PartialPlugin[] = MANAGER_PLUGIN_PARTIAL;
const char MinimalPlugin[] = MANAGER_PLUGIN_MINIMAL;
const char NamelessLibrary[] = MANAGER_LIBRARY_NAMELESS;

void PrintTo(const TTone& tone, std::ostream* os) {
  *os << tone.Frequency << " Hz " << tone.Ms << " ms after " << tone.SleptBefore << " ms slept, " << tone.LogLines
      << " log lines";
}

// The hooks wrap the form's own handling. A message sent from within a handler or a hook passes
// through here again, so hooks must expect to be re-entered.
void TProbeForm::WndProc(TMessage& message) {
  if (BeforeMessage) BeforeMessage(message);
  TMainForm::WndProc(message);
  if (AfterMessage) AfterMessage(message);
}

// The whole part counts days and the fraction is the time of day. For 1970-01-01 at noon, y is
// 1969 and m is 10, the day count comes to 584388 + 135080 - 719468 = 0, and the result is
// 25569.5.
double LocalDays() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::time_t now = ts.tv_sec;
  std::tm local{};
  localtime_r(&now, &local);
  // Days from 1899-12-30 to the local date, by the civil calendar.
  const int y = local.tm_year + 1900 - (local.tm_mon < 2);
  // January and February become months 10 and 11 of the year before, which puts the leap day at
  // the very end of a year.
  const int m = (local.tm_mon + 10) % 12;  // March first
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // The division yields the days before month m: 31 for April (m = 1) and 61 for May (m = 2).
  const long doy = (153 * m + 2) / 5 + local.tm_mday - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long fromUnix = era * 146097 + doe - 719468;
  const double seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + ts.tv_nsec / 1e9;
  return 25569.0 + double(fromUnix) + seconds / 86400.0;
}

MainWindowTest::MainWindowTest() = default;

MainWindowTest::~MainWindowTest() = default;

void MainWindowTest::SetUp() {
  ProgramFolderTest::SetUp();
  // The file-type registration and the desktop look at these; none may reach the real ones.
  // The installed desktop databases are left out too: registrations meet none.
  for (const char* variable :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    const char* value = std::getenv(variable);
    // An unset variable is stored as an empty string, which TearDown takes as the sign to unset it
    // again.
    FSavedEnvironment.emplace_back(variable, value ? value : "");
    const std::string folder = InFolder(std::string("env/") + variable);
    std::filesystem::create_directories(folder);
    // The XDG runtime directory must be accessible to its owner alone; the other folders get the
    // same mode.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    setenv(variable, folder.c_str(), 1);
  }
  // Created after the environment is changed, so that Qt starts up with the private folders.
  FQt = std::make_unique<QApplication>(FArgc, FArgv);
  Application->Initialize(FArgc, FArgv);  // keeps this one
  testsupport::MakeFolder(InFolder("mcu"));
  SetBeepHandler([this](DWORD frequency, DWORD ms) {
    // The log length at the moment of the tone lets tests check whether it sounded before or after
    // a line. It is -1 while there is no form.
    Tones.push_back({frequency, ms, Clock.SleptMs(), Form ? Form->Memo1->Lines()->Count() : -1});
  });
  SetShowExceptionHandler([this](const std::string& message) { Errors.push_back(message); });
  SetOpenDialogHandler([](TOpenDialog&) {
    ADD_FAILURE() << "unexpected open dialog";
    return false;
  });
  SetPopupHandler([](TPopupMenu&, int, int) { ADD_FAILURE() << "unexpected popup"; });
}

// The form is freed while the QApplication still exists, because widgets must not outlive it. The
// handlers that capture this fixture are removed before it goes away.
void MainWindowTest::TearDown() {
  if (Form) Form->Free();  // releases the managers of a window that was not closed
  Form = nullptr;
  Application->SetMainForm(nullptr);
  FQt.reset();
  SetPopupHandler(nullptr);
  SetOpenDialogHandler(nullptr);
  SetShowExceptionHandler(nullptr);
  SetBeepHandler(nullptr);
  for (const auto& [variable, value] : FSavedEnvironment) {
    if (value.empty())
      unsetenv(variable.c_str());
    else
      setenv(variable.c_str(), value.c_str(), 1);
  }
  ProgramFolderTest::TearDown();
}

void MainWindowTest::Install(const std::string& library, const std::string& as) {
  std::filesystem::copy_file(library, InFolder("mcu/" + as), std::filesystem::copy_options::overwrite_existing);
}

void MainWindowTest::RemovePlugin(const std::string& as) { std::filesystem::remove(InFolder("mcu/" + as)); }

void MainWindowTest::InstallUsbDriver() {
  testsupport::MakeFolder(InFolder("windows/system32/drivers"));
  testsupport::WriteTextFile(InFolder("windows/system32/drivers/CyUSB.sys"), "driver");
}

void MainWindowTest::WriteSettings(const std::string& text) { testsupport::WriteTextFile(InFolder("Tavlik.ini"), text); }

std::string MainWindowTest::Setting(const std::string& section, const std::string& key) const {
  // The default cannot be confused with an empty value, so a test can tell a missing key from a
  // blank one.
  return TIniFile(Folder.Path() + "Tavlik.ini").ReadString(section, key, "<missing>");
}

TProbeForm& MainWindowTest::Build() {
  // The fixture keeps a plain pointer, and TearDown frees the form even if the window was closed
  // before.
  Form = Application->CreateForm<TProbeForm>();
  EXPECT_EQ(MainForm, Form);
  return *Form;
}

bool MainWindowTest::CloseWindow() {
  // Goes through the Exit button, so the form can refuse; the result is then false.
  Form->Button10->Click();
  return Closed();
}

Lines MainWindowTest::Calls(const std::string& mcuName) const {
  std::istringstream in(testsupport::ReadTextFile(testplugin::RecordPath(Folder.Path(), mcuName)));
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Lines MainWindowTest::LogLines() const {
  Lines lines;
  TStrings* log = Form->Memo1->Lines();
  for (int i = 0; i < log->Count(); ++i) lines.push_back(log->Get(i));
  return lines;
}

std::string MainWindowTest::Panel(int index) const { return Form->StatusBar1->Panels()->Items(index)->Text(); }

std::string MainWindowTest::MakeFile(const std::string& name) {
  const std::string path = InFolder(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The content is the file's own name, so files with different names also differ in content.
  testsupport::WriteTextFile(path, name);
  return path;
}

std::string MainWindowTest::MakeImage(const std::string& name, std::size_t size) {
  testsupport::Bytes image(size);
  // The pattern does not repeat with 256-byte pages: offset 256 holds 5, not 0, so swapped pages
  // show. Values end at 250, so no byte looks like erased flash (0xFF).
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 251);
  const std::string path = InFolder(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testsupport::WriteFileBytes(path, image);
  return path;
}

void MainWindowTest::Press(WORD key, TShiftState shift) {
  // The handler is called directly, past the widgets. The form would not see keys ahead of its
  // controls without KeyPreview, so that is checked first.
  ASSERT_TRUE(Form->KeyPreview());
  Form->OnKeyDown(Form, key, shift);
}

void MainWindowTest::SetClipboardText(const std::string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, const_cast<char*>(text.c_str()));
  CloseClipboard();
}

void MainWindowTest::ClearClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

void MainWindowTest::Pick(TComboBox* box, int index) {
  box->SetItemIndex(index);
  // Setting the index from code does not count as a user's choice, so the change handler is called
  // by hand.
  if (box->OnChange) box->OnChange(box);
}

}  // namespace mainwindowtest

// Real starts of the built program from program folders at odd paths: the file types are
// registered as far as the desktop's files can hold the path, and the program works either way.
#include <thread>

#include "platform/Messages.h"
#include "tests/startup/Programfixture.h"

namespace {

using namespace programtest;

struct TFolderCase {
  const char* Name;
  const char* Folder;   // the program folder, below the case's folder
  const char* Printed;  // as standard error shows it; nullptr when the open command is registered
  const char* Reason;
};
void PrintTo(const TFolderCase& c, std::ostream* os) { *os << c.Name; }

class ProgramFolderPath : public ProgramTest, public ::testing::WithParamInterface<TFolderCase> {
protected:
  std::string Data() const { return Folder / "home/.local/share"; }
  std::string Config() const { return Folder / "home/.config"; }

  bool BackFileBecomes(const testsupport::Bytes& image) const {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
      if (testsupport::PathExists(BackFile()) && testsupport::ReadFileBytes(BackFile()) == image) return true;
    return false;
  }
};

const char* const NotRegistered = "/Tavlik is not registered to open its file types: ";

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every extension switched on, so that the one line stands for five registrations.
TEST_P(ProgramFolderPath, StartsProgramsAndRegistersWhatTheDesktopCanHold) {
  const TFolderCase& c = GetParam();
  InstallProgram(Folder / c.Folder);
  testsupport::WriteTextFile(SettingsFile(), "[OPTION]\nASSHEX=1\nASSH00=1\nASSBIN=1\n");
  const testsupport::Bytes image = RandomImage(8192);
  testsupport::WriteFileBytes(Work + "/image.bin", image);

  auto first = StartFirst({"image.bin"});
  EXPECT_TRUE(BackFileBecomes(image)) << "programmed when shown";

  const std::string log = first->Log();
  const std::string entry = Data() + "/applications/tavlik-open.desktop";
  EXPECT_TRUE(testsupport::PathExists(Data() + "/mime/packages/application-x-tavlik.xml"));
  EXPECT_TRUE(testsupport::PathExists(Data() + "/icons/hicolor/48x48/mimetypes/application-x-tavlik.png"));
  const bool registered = c.Printed == nullptr;
  EXPECT_EQ(testsupport::PathExists(entry), registered);
  EXPECT_EQ(testsupport::ReadTextFile(Config() + "/mimeapps.list").find("application/x-tavlik=tavlik-open.desktop;") !=
                std::string::npos,
            registered);
  EXPECT_EQ(Count(log, NotRegistered), registered ? 0 : 1) << log;
  if (!registered) {
    EXPECT_NE(log.find("Tavlik: " + (Folder / c.Printed) + NotRegistered + c.Reason + ".\n"), std::string::npos) << log;
  } else {
    // Opened as the desktop opens it: the start that the entry makes hands the file over. No
    // session bus, and none started for the launcher.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (Folder / "no-bus")).c_str(), 1);
    const testsupport::Bytes other(image.rbegin(), image.rend());
    testsupport::WriteFileBytes(Work + "/other image.bin", other);
    TProgram open("gio", Work, {"launch", entry, Work + "/other image.bin"}, Folder / "gio.log");
    EXPECT_EQ(open.ExitCode(), 0) << open.Log();
    EXPECT_TRUE(BackFileBecomes(other)) << "the opened file was programmed";
  }
  EXPECT_EQ(CloseFirst(*first), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolderPath,
    ::testing::Values(
        TFolderCase{"PerCent", "per%cent/bin", "per%cent/bin",
                    "desktop launchers cannot start a program whose path holds '%'"},
        TFolderCase{"NotUtf8", "\xFF/bin", "\\xFF/bin", "a desktop entry cannot hold bytes that are not UTF-8"},
        TFolderCase{"BlanksQuotesDollar", "it's \"my\" $HOME `x`/bin", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

// A real write failure still ends start-up with the registry's error, wherever the program is.
TEST_F(ProgramTest, AnUnwritableDataFolderEndsStartUpWithTheRegistryError) {
  InstallProgram(Folder / "per%cent/bin");
  testsupport::WriteTextFile(Folder / "plain", "x");
  setenv("XDG_DATA_HOME", (Folder / "plain/data").c_str(), 1);
  auto start = Start();
  const unsigned long box = MainXWindow();  // the error's box has the program's title
  ASSERT_TRUE(start->Running()) << start->Log();
  EXPECT_EQ(FindWindowA(nullptr, "KOLT Isp Tools"), nullptr) << "no main window came up";
  // The box ends on its key, as an operator ends it; it does not take a close request.
  TProgram key("xdotool", Work, {"windowfocus", "--sync", std::to_string(box), "key", "Escape"}, Folder / "key.log");
  EXPECT_EQ(key.ExitCode(), 0) << key.Log();
  EXPECT_EQ(start->ExitCode(), 0);
  EXPECT_EQ(Settings().find("LAST_ISP"), std::string::npos) << "no main window closed";
  EXPECT_EQ(start->Log().find(NotRegistered), std::string::npos);
}

}  // namespace

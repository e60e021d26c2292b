// File-type registration on the freedesktop files, checked with the desktop's own tools: xdg-mime
// for the types and default applications, gio for launching a desktop entry.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "host/Regfileunit.h"
#include "platform/Registry.h"
#include "platform/Shellapi.h"
#include "tests/support/Testsupport.h"

// Handed to each tool that is started, so that it sees the variables the fixture has set.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::MakeFolder;
using testsupport::PathExists;
using testsupport::ReadTextFile;
using testsupport::WriteTextFile;

// Status stays -1 when the pipe or the start failed or a signal ended the program, so a comparison
// with 0 fails in each of these cases.
struct TRun {
  int Status = -1;  // the exit code, or -1
  std::string Out;  // standard output without its last line end
};

// Runs a program without a shell.
TRun RunTool(const std::vector<std::string>& args) {
  // The pointers borrow the strings of args, which outlive the call; the list must end with a null
  // pointer.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's writing end. Standard error is not redirected,
  // so a tool's complaints appear in the test's own output.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the writing end has to go before the reading starts, or read() would
  // never report the end.
  close(out[1]);
  TRun run;
  char buffer[4096];
  // Reads to the end before waiting: a tool that prints more than the pipe holds would block, and
  // waiting for it first would never return.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.Out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // After a failed start there is no child to wait for, so spawned is tested first.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return {};
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!run.Out.empty() && run.Out.back() == '\n') run.Out.pop_back();
  return run;
}

// Looks through PATH entry by entry for an executable of that name. For "a:b" it tries a/tool from
// position 0, then b/tool from position 2; with no further colon, end becomes the length 3, start
// becomes 4 and the loop ends.
bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::string::size_type start = 0; start <= dirs.size();) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    if (access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Everything below a folder: each entry's kind, content and modification time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st{};
    // lstat describes a link itself, not its target. The time is kept to the nanosecond, so a file
    // rewritten with the same content still counts as changed.
    lstat(entry.path().c_str(), &st);
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (entry.is_regular_file()) state += " " + ReadTextFile(entry.path());
    entries[entry.path().string()] = state;
  }
  return entries;
}

// The installed MIME database that registrations meet, as a newer shared-mime-info has it: a type
// of its own for Intel HEX files (the one of this machine's /usr/share/mime has none), and the
// generic types claiming two extensions.
const char* const SystemPackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/plain"><comment>plain text</comment><glob pattern="*.h00"/></mime-type>
  <mime-type type="application/octet-stream"><comment>binary</comment><glob pattern="*.bin"/></mime-type>
  <mime-type type="text/x-ihex">
    <comment>Intel HEX</comment><sub-class-of type="text/plain"/><glob pattern="*.hex"/>
  </mime-type>
</mime-info>
)";

// Another program installed for the system, the default for Intel HEX and for this program's type.
const char* const OtherEntry =
    "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\nMimeType=text/x-ihex;application/x-tavlik;\n";
// These defaults make the tests meaningful: a registration has to override them in the user's own
// mimeapps.list, and where it keeps no command they must show through again.
const char* const OtherDefaults =
    "[Default Applications]\ntext/x-ihex=other.desktop;\napplication/x-tavlik=other.desktop;\n";

// Gives each test a private desktop: home, data, configuration and system folders below the
// program folder, reached through the XDG variables, which both the registration and the tools
// read. Program is the path that Register writes into the open command; a test that changes it
// changes what later registrations start.
class Registration : public testsupport::ProgramFolderTest {
protected:
  // The variables come first, because the tools that InstallSystem runs inherit them. A missing
  // tool is a fatal failure, so the test body does not run, but TearDown still puts back what was
  // changed.
  void SetUp() override {
    ProgramFolderTest::SetUp();
    for (const char* tool : {"xdg-mime", "update-mime-database", "update-desktop-database", "gio", "desktop-file-validate"})
      ASSERT_TRUE(OnPath(tool)) << tool << " is missing: ./setup.sh installs it";
    MakeFolder(InFolder("run"));
    // The XDG base directory rules ask that the runtime folder be open to its owner alone.
    chmod(InFolder("run").c_str(), 0700);
    SetEnv("HOME", InFolder("home"));
    SetEnv("XDG_DATA_HOME", Data());
    SetEnv("XDG_CONFIG_HOME", Config());
    SetEnv("XDG_DATA_DIRS", Data() + ":" + InFolder("system"));
    SetEnv("XDG_CONFIG_DIRS", InFolder("system-config"));
    SetEnv("XDG_RUNTIME_DIR", InFolder("run"));
    // Without a desktop session xdg-mime would type files with the mimetype tool, which lets the
    // system's glob of an extension win over the user's whatever their weights; as on GNOME it asks
    // GIO, which weighs them as desktops do. Default applications it finds by the generic rules
    // (mimeapps.list, then mimeinfo.cache) in either case.
    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");
    // Unset, not emptied, so that the tools find no session bus or display of the desktop on which
    // the tests run.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_MENU_PREFIX"})
      SetEnv(name, std::nullopt);
    InstallSystem(SystemPackage);
    Program = InstallProgram("bin");
  }

  void TearDown() override {
    SetIconProgramFileForTesting("");
    // Backwards, because a variable set more than once has several entries and only its first
    // holds the value from before the test. XDG_DATA_HOME set by SetUp and again by a test goes
    // back to SetUp's value first, then to the original.
    for (auto it = Saved.rbegin(); it != Saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
    ProgramFolderTest::TearDown();
  }

  // Sets a variable, or removes it when there is no value, and notes the old state for TearDown.
  // The old value is copied before the change, since the pointer from getenv may not survive
  // setenv.
  void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  std::string Data() const { return InFolder("data"); }
  std::string Config() const { return InFolder("config"); }

  // Writes the sources and then has the desktop's tools build the databases from them, as a
  // package installation would; the lookups read the built files, so the tools must run after the
  // writing.
  void InstallSystem(const std::string& package) {
    MakeFolder(InFolder("system/mime/packages"));
    MakeFolder(InFolder("system/applications"));
    WriteTextFile(InFolder("system/mime/packages/system.xml"), package);
    WriteTextFile(InFolder("system/applications/other.desktop"), OtherEntry);
    WriteTextFile(InFolder("system/applications/mimeapps.list"), OtherDefaults);
    ASSERT_EQ(RunTool({"update-mime-database", InFolder("system/mime")}).Status, 0);
    ASSERT_EQ(RunTool({"update-desktop-database", InFolder("system/applications")}).Status, 0);
  }

  // The probe as the program, in a folder of that name; it has the program's icons.
  std::string InstallProgram(const std::string& folder) {
    const std::string path = InFolder(folder) + "/Tavlik";
    MakeFolder(InFolder(folder));
    // copy_file throws when the target exists, so each folder name can be used only once in a
    // test.
    fs::copy_file(REGISTRATION_PROBE, path);
    SetIconProgramFileForTesting(path);
    return path;
  }

  // As the main window registers: type Tavlik, this program, its second icon.
  void Register(const std::string& ext, const std::string& type = "Tavlik") {
    TAssFile file;
    file.FExt = ext;
    file.FFileType = type;
    file.FExeName = Program;
    file.FIconIndex = 1;
    file.Register();
  }

  std::string FileType(const std::string& name) {
    const std::string path = InFolder("files/" + name);
    MakeFolder(InFolder("files"));
    // Binary, so that GIO's look at the content does not take plain text where globs of equal
    // length name it and another type.
    WriteTextFile(path, std::string("\0\x01\x02QBN\xff", 7));
    return RunTool({"xdg-mime", "query", "filetype", path}).Out;
  }

  // Gives the desktop entry's file name, or an empty string when no application is the default.
  std::string DefaultApplication(const std::string& mime) { return RunTool({"xdg-mime", "query", "default", mime}).Out; }

  // The built glob list of the user's data folder alone, one weight:type:pattern per line;
  // patterns of the installed system are not in it.
  std::string Globs() const { return ReadTextFile(Data() + "/mime/globs2"); }
  // The entry's name comes from the type name in small letters: Tavlik gives tavlik-open.desktop,
  // Other gives other-open.desktop.
  std::string Entry() const { return Data() + "/applications/tavlik-open.desktop"; }
  std::string IconFile() const { return Data() + "/icons/hicolor/48x48/mimetypes/application-x-tavlik.png"; }

  std::string Program;
  // One entry per SetEnv call in the order of the calls, without a value where the variable was
  // not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

// The icon's PNG data as a string, to compare with a file's content; the icon must not be null.
std::string Bytes(HICON icon) { return std::string(icon->Png.begin(), icon->Png.end()); }

TEST_F(Registration, QbnFilesGetTheProgramsTypeIconAndDefaultApplication) {
  Register(".qbn");
  EXPECT_EQ(FileType("image.qbn"), "application/x-tavlik");
  EXPECT_EQ(FileType("IMAGE.QBN"), "application/x-tavlik");
  EXPECT_EQ(DefaultApplication("application/x-tavlik"), "tavlik-open.desktop");

  // The weight of 60 lies above the 50 that a glob has when none is given, so the program's
  // pattern wins over an installed one for the same extension.
  EXPECT_EQ(ReadTextFile(Data() + "/mime/packages/application-x-tavlik.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" "
            "xmlns:registry=\"urn:x-tavlik:hkey-classes-root\">\n"
            "  <mime-type type=\"application/x-tavlik\">\n"
            "    <comment>Tavlik</comment>\n"
            "    <icon name=\"application-x-tavlik\"/>\n"
            "    <glob pattern=\"*.qbn\" weight=\"60\"/>\n"
            "    <registry:extension name=\".qbn\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  EXPECT_NE(ReadTextFile(Data() + "/mime/icons").find("application/x-tavlik:application-x-tavlik"), std::string::npos);
  EXPECT_EQ(ReadTextFile(IconFile()), Bytes(ExtractIconA(nullptr, Program.c_str(), 1)));
  // The first icon must differ from the installed one; otherwise the line above would also hold if
  // the icon index were ignored.
  EXPECT_NE(ReadTextFile(IconFile()), Bytes(ExtractIconA(nullptr, Program.c_str(), 0)));

  EXPECT_EQ(ReadTextFile(Entry()), "[Desktop Entry]\nType=Application\nName=Tavlik\nExec=" + Program +
                                       " %f\nMimeType=application/x-tavlik;\nNoDisplay=true\n");
  EXPECT_EQ(RunTool({"desktop-file-validate", Entry()}).Status, 0);
  EXPECT_NE(ReadTextFile(Data() + "/applications/mimeinfo.cache").find("application/x-tavlik=tavlik-open.desktop;"),
            std::string::npos);
  // The user's list names only the program's type, so the installed default for Intel HEX is left
  // alone here.
  EXPECT_EQ(ReadTextFile(Config() + "/mimeapps.list"),
            "[Default Applications]\napplication/x-tavlik=tavlik-open.desktop;\n");
}

TEST_F(Registration, AnExtensionTakesTheInstalledTypeButNeverAGenericOne) {
  const struct {
    const char* Ext;
    const char* Mime;
  } cases[] = {
    {".hex", "text/x-ihex"},          // the installed database has a type of its own for it
    {".bin", "application/x-tavlik"},  // only the generic binary type has it
    {".h00", "application/x-tavlik"},  // only plain text has it
    {".h01", "application/x-tavlik"},  // nothing has it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ext);
    Register(c.Ext);
    EXPECT_EQ(FileType(std::string("image") + c.Ext), c.Mime);
    EXPECT_EQ(DefaultApplication(c.Mime), "tavlik-open.desktop");
    // True where the extension keeps its installed type, here for .hex. No pattern may then appear
    // in the user's globs, as it would draw the files away to the program's type; for the others
    // the pattern must be there.
    const bool taken = std::string(c.Mime) != "application/x-tavlik";
    EXPECT_EQ(Globs().find(std::string("*") + c.Ext) == std::string::npos, taken) << Globs();
  }
  // An installed type that is taken over gets the program's icon and a place in the entry's
  // MimeType list, although its name stays.
  EXPECT_NE(ReadTextFile(Data() + "/mime/icons").find("text/x-ihex:application-x-tavlik"), std::string::npos);
  EXPECT_NE(ReadTextFile(Entry()).find("MimeType=application/x-tavlik;text/x-ihex;\n"), std::string::npos);
  EXPECT_EQ(DefaultApplication("text/plain"), "") << "plain text keeps its default application";
  EXPECT_EQ(DefaultApplication("application/octet-stream"), "");
}

// Each folder name holds characters that mean something to a shell, to the Exec line of a desktop
// entry or to the quoting of either. A real launch through gio shows whether the written command
// leads back to exactly this path.
TEST_F(Registration, TheOpenCommandStartsTheProgramWithTheOpenedFile) {
  const char* const folders[] = {"plain", "with blanks", "it's", "say \"hi\"", "it's \"my\" tool", "a\" b\"",
                                 "$HOME and `date`", "back\\slash", "semi;colon & (more) <x> | y", "what?*#~",
                                 "ünïcode"};
  const std::string opened = InFolder("my files/an image.qbn");
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    Program = InstallProgram(folder);
    Register(".qbn");
    EXPECT_EQ(RunTool({"desktop-file-validate", Entry()}).Status, 0) << ReadTextFile(Entry());
    ASSERT_EQ(RunTool({"gio", "launch", Entry(), opened}).Status, 0);
    const std::string record = Program + ".argv";
    // gio may return before the started program has written its record, so the test waits for it,
    // at most 200 * 25 ms = 5 seconds.
    for (int i = 0; i < 200 && !PathExists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Exactly two arguments, each closed by a NUL: the program's own path and the opened file,
    // whose blanks must not have split it.
    EXPECT_EQ(ReadTextFile(record), Program + '\0' + opened + '\0') << ReadTextFile(Entry());
  }
}

// In each case one value is unusable and the others are good, so the error can be put down to that
// value. The message names '' because the value being written is a key's default value, which has
// no name.
TEST_F(Registration, ValuesThatCannotBeKeptRaiseTheRegistryError) {
  const struct {
    const char* Name;
    std::string Ext, Type, Program;
  } cases[] = {
    {"a relative program path", ".qbn", "Tavlik", "Tavlik"},
    {"a relative program path with a per cent sign", ".qbn", "Tavlik", "100%/Tavlik"},
    {"a type name leaving the folder", ".qbn", "../x", Program},
    {"a type name with a slash", ".qbn", "a/b", Program},
    {"a type name with a blank", ".qbn", "a b", Program},
    {"an empty type name", ".qbn", "", Program},
    {"an extension with a slash", ".a/b", "Tavlik", Program},
    {"an extension with a glob", ".*", "Tavlik", Program},
    {"a dot alone", ".", "Tavlik", Program},
    {"no dot", "qbn", "Tavlik", Program},
    {"no extension", "", "Tavlik", Program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Program != Program && c.Program[0] == '/') {  // a program with the icons, at that path
      MakeFolder(fs::path(c.Program).parent_path());
      fs::copy_file(REGISTRATION_PROBE, c.Program);
      SetIconProgramFileForTesting(c.Program);
    }
    TAssFile file;
    file.FExt = c.Ext;
    file.FFileType = c.Type;
    file.FExeName = c.Program;
    file.FIconIndex = 1;
    try {
      file.Register();
      // Reached only when Register returned; the failure is noted and the remaining cases still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), "Failed to set data for ''");
    }
    EXPECT_FALSE(PathExists(Data() + "/applications")) << "no open command was kept";
  }
  // The cases with a relative program path fail only after their type has been written, so the
  // folder exists with that one package. Any other name would come from a type or extension that
  // should have been refused.
  for (const auto& entry : fs::directory_iterator(Data() + "/mime/packages"))
    EXPECT_EQ(entry.path().filename(), "application-x-tavlik.xml");
}

// The mapping's limit, not a failed write: the types and the icon are registered, the open command
// and the default are not, and standard error names the path once however many extensions name it.
TEST_F(Registration, AProgramThatNoDesktopEntryCanStartGetsItsTypesAndIconButNoCommand) {
  // The bytes that are not UTF-8 come in several shapes: bytes that never occur in it, a lead byte
  // without its continuation, an overlong form and an encoded surrogate. Printed differs from
  // Folder wherever the message has to escape a byte, as the line feed shown as \x0A.
  const struct {
    const char* Folder;
    const char* Printed;  // as standard error shows it
    const char* Reason;
  } cases[] = {
    {"100% done", "100% done", "desktop launchers cannot start a program whose path holds '%'"},
    {"new\nline", "new\\x0Aline", "a desktop entry cannot hold a control character"},
    {"tab\there", "tab\\x09here", "a desktop entry cannot hold a control character"},
    {"\xFF\xFEraw", "\\xFF\\xFEraw", "a desktop entry cannot hold bytes that are not UTF-8"},
    {"caf\xC3", "caf\\xC3", "a desktop entry cannot hold bytes that are not UTF-8"},  // cut off
    {"over\xC0\xAFlong", "over\\xC0\\xAFlong", "a desktop entry cannot hold bytes that are not UTF-8"},
    {"\xED\xA0\x80surrogate", "\\xED\\xA0\\x80surrogate", "a desktop entry cannot hold bytes that are not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Printed);
    Program = InstallProgram(c.Folder);
    testing::internal::CaptureStderr();
    // The capture spans all three registrations, so a message printed for each of them would make
    // the comparison below fail. Registering .qbn twice also covers the repeated extension.
    for (const char* ext : {".qbn", ".h01", ".qbn"}) EXPECT_NO_THROW(Register(ext)) << ext;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tavlik: " + InFolder(c.Printed) + "/Tavlik is not registered to open its file types: " + c.Reason +
                  ".\n");
    EXPECT_EQ(FileType("image.qbn"), "application/x-tavlik");
    EXPECT_EQ(FileType("image.h01"), "application/x-tavlik");
    EXPECT_EQ(ReadTextFile(IconFile()), Bytes(ExtractIconA(nullptr, Program.c_str(), 1)));
    EXPECT_FALSE(PathExists(Data() + "/applications"));
    EXPECT_FALSE(PathExists(Config() + "/mimeapps.list"));
    EXPECT_EQ(DefaultApplication("application/x-tavlik"), "other.desktop") << "the installed default stays";
  }
}

// Nothing is ever unregistered: the command from a start elsewhere stays the types' default.
TEST_F(Registration, AnEarlierCommandStaysWhenTheProgramRunsWhereNoEntryCanStartIt) {
  Register(".qbn");
  // Contents and times are both kept, so even rewriting the entry with the same text would be
  // noticed.
  const auto before = Snapshot(Data() + "/applications");
  const std::string defaults = ReadTextFile(Config() + "/mimeapps.list");
  Program = InstallProgram("100%");
  testing::internal::CaptureStderr();
  Register(".qbn");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not registered"), std::string::npos);
  EXPECT_EQ(Snapshot(Data() + "/applications"), before);
  EXPECT_EQ(ReadTextFile(Config() + "/mimeapps.list"), defaults);
  EXPECT_EQ(DefaultApplication("application/x-tavlik"), "tavlik-open.desktop");
}

// The program's path is taken whole; what follows it must still map.
TEST_F(Registration, CommandsWhoseArgumentsDoNotMapRaiseTheRegistryError) {
  const std::string quoted = "\"" + Program + "\"";
  // In turn: a quote left open in the arguments, a stray per cent sign, a tab, a byte that is not
  // UTF-8, a program path whose quote never closes, and text stuck to the closing quote.
  for (const std::string& command : {quoted + " \"x", quoted + " 50%", quoted + " a\tb", quoted + " \xFF",
                                     "\"" + Program + " %1", quoted + "x %1"}) {
    SCOPED_TRACE(command);
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    // Opening the key succeeds each time, so the refusal must come from writing the value.
    ASSERT_TRUE(registry.OpenKey("Tavlik\\Shell\\Open\\Command", true));
    EXPECT_THROW(registry.WriteString("", command), ERegistryException);
  }
  EXPECT_FALSE(PathExists(Data() + "/applications"));
}

TEST_F(Registration, ValuesWrittenBeforeAFailureStay) {
  Program = "Tavlik";  // no icons in a relative path: the icon cannot be installed
  EXPECT_THROW(Register(".qbn"), ERegistryException);
  // The type had been written before the icon failed and is not rolled back; the command had not
  // been reached, so there is no entry.
  EXPECT_EQ(FileType("image.qbn"), "application/x-tavlik");
  EXPECT_FALSE(PathExists(Entry()));
}

// Root writes regardless of permissions, so the registration runs in a child that has given root up.
[[noreturn]] void RegisterWithoutPrivileges(const std::string& program) {
  // The group goes first: once the user id is given up, the process may no longer change its
  // group. Exit code 2 tells a failure here from the outcomes below.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
  try {
    TAssFile file;
    file.FExt = ".qbn";
    file.FFileType = "Tavlik";
    file.FExeName = program;
    file.FIconIndex = 1;
    file.Register();
  } catch (const ERegistryException& e) {
    // 0 stands for the expected error, 3 for one with another message, and 1 further down for a
    // registration that went through. _Exit runs no destructors or exit handlers, so the child
    // does not clean up what still belongs to the parent.
    std::_Exit(e.Message() == "Failed to set data for ''" ? 0 : 3);
  }
  std::_Exit(1);
}

TEST_F(Registration, AFolderThatCannotBeWrittenRaisesTheRegistryError) {
  const struct {
    const char* Name;
    const char* Variable;
    std::string Value;
  } cases[] = {
    {"data folder below a file", "XDG_DATA_HOME", InFolder("plain/data")},
    {"configuration folder below a file", "XDG_CONFIG_HOME", InFolder("plain/config")},
    {"read-only data folder", "XDG_DATA_HOME", InFolder("read-only")},
    {"read-only configuration folder", "XDG_CONFIG_HOME", InFolder("read-only")},
    {"no home and no data folder", "HOME", ""},
  };
  // An ordinary file named plain, so that no folder can be made at plain/data or plain/config.
  WriteTextFile(InFolder("plain"), "x");
  MakeFolder(Data());
  chmod(Data().c_str(), 0777);  // open to the child, so that only the folder of each case refuses
  MakeFolder(InFolder("read-only"));
  chmod(InFolder("read-only").c_str(), 0555);
  // The child runs under another user id and has to pass through this folder to reach the ones
  // below it.
  chmod(Folder.Path().c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetEnv(c.Variable, c.Value);
    // With XDG_DATA_HOME still set, the data folder would be found without HOME, and the case
    // would not test what its name says.
    if (c.Value.empty()) SetEnv("XDG_DATA_HOME", std::nullopt);
    // The registration runs in a child process that inherits the variables set just before; the
    // ids it gives up and anything it changes in memory do not reach this process.
    EXPECT_EXIT(RegisterWithoutPrivileges(Program), ::testing::ExitedWithCode(0), "");
    // Puts all three back whichever one the case changed, so that the next case has one fault
    // only.
    SetEnv("HOME", InFolder("home"));
    SetEnv("XDG_DATA_HOME", Data());
    SetEnv("XDG_CONFIG_HOME", Config());
  }
  // The refused registrations must not leave a partial or temporary file behind either.
  EXPECT_TRUE(fs::is_empty(InFolder("read-only")));
}

TEST_F(Registration, RegisteringAgainChangesNoFileAndKeepsTheOtherDefaults) {
  MakeFolder(Config());
  WriteTextFile(Config() + "/mimeapps.list",
                "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\n"
                "image/png=gimp.desktop;\n");
  const auto all = [&] {
    // .hex brings in the installed type text/x-ihex, the other four share the program's own type,
    // so a repeat passes through both paths.
    for (const char* ext : {".hex", ".h00", ".h01", ".bin", ".qbn"}) Register(ext);
  };
  all();
  // Taken over the whole program folder, system and home included, and with times: the second
  // round may not even rewrite a file with equal content.
  const auto before = Snapshot(Folder.Path());
  all();
  EXPECT_EQ(Snapshot(Folder.Path()), before);
  // The new defaults go to the end of their own group, before the blank line; the comment, the
  // foreign default and the following group stay as they were.
  EXPECT_EQ(ReadTextFile(Config() + "/mimeapps.list"),
            "# mine\n[Default Applications]\ntext/html=firefox.desktop;\napplication/x-tavlik=tavlik-open.desktop;\n"
            "text/x-ihex=tavlik-open.desktop;\n\n[Added Associations]\nimage/png=gimp.desktop;\n");
}

TEST_F(Registration, TwoExtensionsUnderOneTypeShareItsIconAndCommand) {
  // The folder does not exist, so .hex finds no type of its own here and falls to the program's
  // type as .bin does.
  SetEnv("XDG_DATA_DIRS", InFolder("bare-system"));  // no installed type for either extension
  Register(".hex");
  const std::string icon = ReadTextFile(IconFile()), entry = ReadTextFile(Entry());
  const auto typeFiles = Snapshot(Data() + "/icons");
  Register(".bin");
  for (const char* name : {"a.hex", "b.bin"}) EXPECT_EQ(FileType(name), "application/x-tavlik") << name;
  EXPECT_NE(Globs().find("60:application/x-tavlik:*.hex"), std::string::npos);
  EXPECT_NE(Globs().find("60:application/x-tavlik:*.bin"), std::string::npos);
  EXPECT_EQ(Snapshot(Data() + "/icons"), typeFiles);
  // The entry lists types, not extensions, so a second extension of the same type leaves it as it
  // was.
  EXPECT_EQ(ReadTextFile(Entry()), entry);
  EXPECT_EQ(DefaultApplication("application/x-tavlik"), "tavlik-open.desktop");
}

// Covers both ways an extension is held: .qbn by a glob in the program's own type, .hex through
// the installed text/x-ihex. Either way the old type must let go of it, or two entries would claim
// the same files.
TEST_F(Registration, AnExtensionNamedAgainMovesToTheNewType) {
  Register(".qbn");
  Register(".hex");
  Register(".qbn", "Other");
  Register(".hex", "Other");
  EXPECT_EQ(FileType("image.qbn"), "application/x-other");
  EXPECT_EQ(DefaultApplication("application/x-other"), "other-open.desktop");
  EXPECT_EQ(DefaultApplication("text/x-ihex"), "other-open.desktop");
  const std::string tavlik = ReadTextFile(Data() + "/mime/packages/application-x-tavlik.xml");
  EXPECT_EQ(tavlik.find(".qbn"), std::string::npos) << tavlik;
  EXPECT_EQ(tavlik.find("text/x-ihex"), std::string::npos) << tavlik;
  // The first entry loses text/x-ihex but keeps its own type, and so remains a valid command for
  // it.
  EXPECT_NE(ReadTextFile(Entry()).find("MimeType=application/x-tavlik;\n"), std::string::npos);
}

TEST_F(Registration, WithoutTheirVariablesTheFoldersAreBelowHome) {
  SetEnv("XDG_DATA_HOME", std::nullopt);
  SetEnv("XDG_CONFIG_HOME", std::nullopt);
  // Leaves out the usual data folder, which this test must not touch; the last check shows that it
  // was never created.
  SetEnv("XDG_DATA_DIRS", InFolder("system"));
  Register(".qbn");
  const std::string home = InFolder("home");
  EXPECT_TRUE(PathExists(home + "/.local/share/mime/packages/application-x-tavlik.xml"));
  EXPECT_TRUE(PathExists(home + "/.local/share/icons/hicolor/48x48/mimetypes/application-x-tavlik.png"));
  EXPECT_TRUE(PathExists(home + "/.local/share/applications/tavlik-open.desktop"));
  EXPECT_TRUE(PathExists(home + "/.config/mimeapps.list"));
  EXPECT_EQ(FileType("image.qbn"), "application/x-tavlik");
  EXPECT_FALSE(PathExists(Data()));
}

TEST_F(Registration, TheAccessorHoldsOnlyTheKeysItCanKeep) {
  TRegistry user;
  EXPECT_EQ(user.RootKey(), HKEY_CURRENT_USER);
  // OpenKey reports a key it cannot keep by returning false, while a write without an open key
  // throws; callers have to handle both.
  EXPECT_FALSE(user.OpenKey("Software\\Tavlik", true)) << "only HKEY_CLASSES_ROOT is kept";
  EXPECT_THROW(user.WriteString("LAST", "x"), ERegistryException);

  TRegistry classes;
  classes.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(classes.OpenKey(".qbn", false));
  EXPECT_FALSE(classes.OpenKey("Tavlik\\Shell\\Edit\\Command", true)) << "no other verb";
  // The doubled backslash makes an empty key name in the middle of the path, which is refused.
  EXPECT_FALSE(classes.OpenKey("Tavlik\\\\Shell", true));
  ASSERT_TRUE(classes.OpenKey("Tavlik\\Shell", true));
  // Without a leading backslash the name continues from the open key. Letter case does not matter
  // for finding it, but the current path keeps the spelling it was given.
  ASSERT_TRUE(classes.OpenKey("open\\COMMAND", true));
  EXPECT_EQ(classes.CurrentPath(), "Tavlik\\Shell\\open\\COMMAND");
  try {
    // Only the default value, the one with the empty name, can be kept here; the same text is
    // accepted under that name below, so it is the name that is refused.
    classes.WriteString("Name", "\"" + Program + "\" %1");
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Name'");
  }
  classes.WriteString("", "\"" + Program + "\" %1");
  EXPECT_TRUE(PathExists(Entry()));
  classes.CloseKey();
  EXPECT_THROW(classes.WriteString("", "Tavlik"), ERegistryException) << "no key open";

  Register(".qbn");
  TRegistry reader(KEY_READ);
  reader.SetRootKey(HKEY_CLASSES_ROOT);
  for (const char* key : {".QBN", "Tavlik", "Tavlik\\DefaultIcon", "tavlik\\shell\\open\\command"}) {
    // A reader may pass true for creating as long as the key exists, whatever its letter case; for
    // the missing .hex below the same call returns false.
    EXPECT_TRUE(reader.OpenKey(key, true)) << key;
    reader.CloseKey();
  }
  ASSERT_TRUE(reader.OpenKey("Tavlik\\Shell", false));
  EXPECT_TRUE(reader.OpenKey("\\.qbn", false)) << "from the root, not below the open key";
  EXPECT_FALSE(reader.OpenKey(".hex", true)) << "a reader creates nothing";
  EXPECT_THROW(reader.WriteString("", "Tavlik"), ERegistryException);
}

}  // namespace

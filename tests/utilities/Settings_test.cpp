// The settings file: reads, writes and their failures, through OpenSettingsFile.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/support/Testsupport.h"
#include "utilities/Tulounit.h"

using testsupport::PathExists;
using testsupport::ReadTextFile;
using testsupport::WriteTextFile;

namespace {

// Picks which typed pair of TIniFile calls Read and Write go through, so that tables can hold
// every value as text and still exercise the string, integer and boolean paths.
enum class TKind { String, Integer, Bool };

// Values as text: integers in decimal, booleans as "true" and "false".
std::string Read(const TIniFile& ini, TKind kind, const char* section, const char* key, const std::string& def) {
  // The default must suit the kind: for Integer, std::stoi throws on text without a leading
  // number, and for Bool any text but "true" means false. Integers come back through
  // std::to_string, so a stored 0x1F is compared as "31".
  switch (kind) {
    case TKind::Integer: return std::to_string(ini.ReadInteger(section, key, std::stoi(def)));
    case TKind::Bool: return ini.ReadBool(section, key, def == "true") ? "true" : "false";
    default: return ini.ReadString(section, key, def);
  }
}

// The counterpart of Read: it takes the same text forms, so what Write is given can be compared
// directly with what Read returns.
void Write(TIniFile& ini, TKind kind, const char* section, const char* key, const std::string& value) {
  switch (kind) {
    case TKind::Integer: ini.WriteInteger(section, key, std::stoi(value)); break;
    case TKind::Bool: ini.WriteBool(section, key, value == "true"); break;
    default: ini.WriteString(section, key, value);
  }
}

// Lists one level, subfolders included by name but not entered. The iteration order is
// unspecified, which does not matter to callers that expect exactly one entry.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class SettingsFile : public testsupport::ProgramFolderTest {
protected:
  // OpenSettingsFile takes no path, so the tests rely on it opening this very file in the
  // fixture's folder. What they write to Path() is what Open() has to read.
  std::string Path() const { return InFolder("Tavlik.ini"); }
  // Takes ownership of the raw pointer. Each call makes a new object, and in an expression such as
  // *Open() it lives until the end of the full expression, so consecutive statements share nothing
  // but the file.
  std::unique_ptr<TIniFile> Open() const { return std::unique_ptr<TIniFile>(OpenSettingsFile()); }
};

// One file text and one read from it. Text is a std::string because one row builds its
// 3000-character value at run time; Default and Expected use the text forms of Read.
struct TReadCase {
  const char* Name;
  std::string Text;  // the file
  const char* Section;
  const char* Key;
  TKind Kind;
  const char* Default;
  std::string Expected;
};

struct TWrite {
  TKind Kind;
  const char* Section;
  const char* Key;
  std::string Value;
};

// Writes are applied in order, each on the result of the one before. After is the whole file byte
// for byte, so it also pins the line ends, blanks and comments that no read would show.
struct TWriteCase {
  const char* Name;
  const char* Before;  // null: no file
  std::vector<TWrite> Writes;
  const char* After;
};

}  // namespace

TEST_F(SettingsFile, ReadsValuesAsWritten) {
  using enum TKind;
  // A default that differs from the expected value shows that the file was used; an equal one
  // shows that the text was rejected. 4294967296 is 2^32, which must give the default 5 rather
  // than wrap to 0. The word "false" is no number, so EN_SETTING=false gives the default true,
  // while 2 counts as true. Outer blanks go first, then one matching pair of quotes, so the blanks
  // inside " /a " stay.
  const TReadCase cases[] = {
    // name                    file                                       section       key            kind     default  expected
    {"hexadecimal",            "[APP]\nISPBOARD=0x1F\n",                  "APP",        "ISPBOARD",    Integer, "0",     "31"},
    {"hexadecimal capital X",  "[APP]\nISPBOARD=0X1f\n",                  "APP",        "ISPBOARD",    Integer, "0",     "31"},
    {"letters",                "[APP]\nPARALLEL_IIC_DELAY=abc\n",         "APP",        "PARALLEL_IIC_DELAY", Integer, "3", "3"},
    {"empty integer",          "[APP]\nPARALLEL_IIC_DELAY=\n",            "APP",        "PARALLEL_IIC_DELAY", Integer, "3", "3"},
    {"bare 0x",                "[APP]\nISPBOARD=0x\n",                    "APP",        "ISPBOARD",    Integer, "5",     "5"},
    {"number and letters",     "[APP]\nISPBOARD=12abc\n",                 "APP",        "ISPBOARD",    Integer, "5",     "5"},
    {"negative",               "[APP]\nISPBOARD=-1\n",                    "APP",        "ISPBOARD",    Integer, "0",     "-1"},
    {"beyond 32 bits",         "[APP]\nISPBOARD=4294967296\n",            "APP",        "ISPBOARD",    Integer, "5",     "5"},
    {"blanks around =",        "[APP]\n  ISPBOARD =  2  \n",              "APP",        "ISPBOARD",    Integer, "0",     "2"},
    {"EN_SETTING 0",           "[CUSTOM]\nEN_SETTING=0\n",                "CUSTOM",     "EN_SETTING",  Bool,    "true",  "false"},
    {"EN_SETTING 2",           "[CUSTOM]\nEN_SETTING=2\n",                "CUSTOM",     "EN_SETTING",  Bool,    "false", "true"},
    {"EN_SETTING false",       "[CUSTOM]\nEN_SETTING=false\n",            "CUSTOM",     "EN_SETTING",  Bool,    "true",  "true"},
    {"names in any case",      "[custom]\nen_Setting=0\n",                "CUSTOM",     "EN_SETTING",  Bool,    "true",  "false"},
    {"section name in blanks", "[ OPTION ]\nASSHEX=1\n",                  "OPTION",     "ASSHEX",      Bool,    "false", "true"},
    {"string",                 "[APP]\nLAST_FILE=/a b/c.qbn\n",           "APP",        "LAST_FILE",   String,  "",      "/a b/c.qbn"},
    {"string in blanks",       "[APP]\nLAST_FILE =  /a  \n",              "APP",        "LAST_FILE",   String,  "",      "/a"},
    {"quoted string",          "[APP]\nLAST_FILE=\" /a \"\n",             "APP",        "LAST_FILE",   String,  "",      " /a "},
    {"single-quoted string",   "[APP]\nLAST_FILE=' /a '\n",               "APP",        "LAST_FILE",   String,  "",      " /a "},
    {"quotes that differ",     "[APP]\nLAST_FILE='/a\"\n",                "APP",        "LAST_FILE",   String,  "",      "'/a\""},
    {"byte-order mark",        "\xEF\xBB\xBF[APP]\nISPBOARD=2\n",          "APP",        "ISPBOARD",    Integer, "0",     "2"},
    {"empty string",           "[APP]\nLAST_FILE=\n",                     "APP",        "LAST_FILE",   String,  "d",     ""},
    {"CRLF line ends",         "[APP]\r\nLAST_FILE=/a\r\n",               "APP",        "LAST_FILE",   String,  "",      "/a"},
    {"missing key",            "[APP]\nLAST_ISP=1\n",                     "APP",        "LAST_FILE",   String,  "d",     "d"},
    {"key of another section", "[APP]\n[CUSTOM]\nLAST_FILE=/a\n",         "APP",        "LAST_FILE",   String,  "d",     "d"},
    {"key before any section", "LAST_FILE=/a\n[APP]\n",                   "APP",        "LAST_FILE",   String,  "d",     "d"},
    {"comment lines",          "[APP]\n;LAST_FILE=/a\n#LAST_FILE=/b\n",   "APP",        "LAST_FILE",   String,  "d",     "d"},
    {"first of repeated keys", "[APP]\nLAST_FILE=/a\nLAST_FILE=/b\n",     "APP",        "LAST_FILE",   String,  "",      "/a"},
    {"at most 2047 characters", "[APP]\nLAST_FILE=" + std::string(3000, 'x'), "APP", "LAST_FILE", String, "", std::string(2047, 'x')},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case overwrites the file of the previous one, and the read below uses a new object, so
    // no case depends on another.
    WriteTextFile(Path(), c.Text);
    EXPECT_EQ(Read(*Open(), c.Kind, c.Section, c.Key, c.Default), c.Expected);
  }
}

// The keys of a section as its reads see them: the first section of the name only, the values as
// ReadString gives them.
TEST_F(SettingsFile, ReadSectionValuesListsTheKeysOfTheFirstSectionOfTheName) {
  // Each line tests one rule: the section name matches in any case, the comment and the line
  // without '=' are dropped, and only the first '=' splits, so FILE2 keeps "/x=y". The repeated
  // FILE1 is listed although a read by key would stop at file1. FILE4 is in a second section of
  // the same name and must not be merged in.
  WriteTextFile(Path(), "[fire_files]\nFIRE_COUNT=2\n; FILE9=/comment\n  file1 = \" /a b \" \nFILE1=/again\n"
                        "not a key\nFILE2=/x=y\n[APP]\nFILE3=/app\n[FIRE_FILES]\nFILE4=/later\n");
  TStringList values;
  // An entry from before the call, which must be gone afterwards: the list is replaced, not
  // appended to.
  values.Add("left over");
  Open()->ReadSectionValues("FIRE_FILES", &values);
  std::vector<std::string> lines;
  for (int i = 0; i < values.Count(); ++i) lines.push_back(values.Get(i));
  EXPECT_EQ(lines, (std::vector<std::string>{"FIRE_COUNT=2", "file1= /a b ", "FILE1=/again", "FILE2=/x=y"}));
  // The list still holds the four lines from above, so a count of 0 shows that a missing section
  // empties it too.
  Open()->ReadSectionValues("CUSTOM", &values);
  EXPECT_EQ(values.Count(), 0);
}

TEST_F(SettingsFile, WithoutFileEveryReadGivesItsDefault) {
  using enum TKind;
  // Default is both passed in and expected back. Integers pass through std::stoi and
  // std::to_string on the way, so they have to be in plain decimal form: "03" would return as "3".
  struct {
    const char* Section;
    const char* Key;
    TKind Kind;
    const char* Default;
  } const cases[] = {
    // section     key                   kind     default
    {"APP",        "ISPBOARD",           Integer, "0"},
    {"APP",        "LAST_ISP",           Integer, "0"},
    {"APP",        "Lock",               Bool,    "false"},
    {"APP",        "LAST_FILE",          String,  ""},
    {"APP",        "PARALLEL_IIC_DELAY", Integer, "3"},
    {"APP",        "CY_IIC_DELAY",       Integer, "3"},
    {"CUSTOM",     "LPT_BASS_ADDRESS",   Integer, "888"},
    {"CUSTOM",     "EN_SETTING",         Bool,    "true"},
    {"CUSTOM",     "SPEAK_ON",           Bool,    "false"},
    {"OPTION",     "ASSHEX",             Bool,    "false"},
    {"OPTION",     "ASSBIN",             Bool,    "false"},
    {"OPTION",     "ASSH00",             Bool,    "false"},
    {"FIRE_FILES", "FIRE_COUNT",         Integer, "0"},
  };
  const auto ini = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(Read(*ini, c.Kind, c.Section, c.Key, c.Default), c.Default);
  }
  EXPECT_FALSE(PathExists(Path()));  // reading never makes the file
}

TEST_F(SettingsFile, WritesKeepTheRestOfTheFile) {
  using enum TKind;
  // A changed value keeps its line's own spelling and spacing: writing LOCK turns "  Lock = 0"
  // into "  Lock = 1". A new key goes after the last key of its section, before the blank line
  // that follows, and takes the file's line ends. Values with blanks or quotes at the ends gain a
  // pair of double quotes, since a read strips one pair: "q" is stored as ""q"" and reads back
  // with its own quotes.
  const TWriteCase cases[] = {
    {"fresh file", nullptr,
     {{Integer, "APP", "ISPBOARD", "-1"}, {Bool, "APP", "Lock", "true"}, {String, "FIRE_FILES", "FILE1", "/a"}},
     "[APP]\nISPBOARD=-1\nLock=1\n[FIRE_FILES]\nFILE1=/a\n"},
    {"three recent files over five",
     "[APP]\nLAST_FILE=/x\n[FIRE_FILES]\nFIRE_COUNT=5\nFILE1=/1\nFILE2=/2\nFILE3=/3\nFILE4=/4\nFILE5=/5\n",
     {{Integer, "FIRE_FILES", "FIRE_COUNT", "3"}, {String, "FIRE_FILES", "FILE1", "/a"},
      {String, "FIRE_FILES", "FILE2", "/b"}, {String, "FIRE_FILES", "FILE3", "/c"}},
     "[APP]\nLAST_FILE=/x\n[FIRE_FILES]\nFIRE_COUNT=3\nFILE1=/a\nFILE2=/b\nFILE3=/c\nFILE4=/4\nFILE5=/5\n"},
    {"hand-edited file",
     "; set by hand\n\n[ app ]\n  Lock = 0\n# the board\nIspBoard =  2\n\n[CUSTOM]\nSPEAK_ON=1\n",
     {{Integer, "APP", "ISPBOARD", "0"}, {Bool, "APP", "LOCK", "true"}, {String, "APP", "LAST_FILE", "/f"}},
     "; set by hand\n\n[ app ]\n  Lock = 1\n# the board\nIspBoard =  0\nLAST_FILE=/f\n\n[CUSTOM]\nSPEAK_ON=1\n"},
    {"CRLF file", "[APP]\r\nLock=0\r\n",
     {{Bool, "APP", "Lock", "true"}, {Integer, "APP", "CY_IIC_DELAY", "5"}, {Integer, "FIRE_FILES", "FIRE_COUNT", "0"}},
     "[APP]\r\nLock=1\r\nCY_IIC_DELAY=5\r\n[FIRE_FILES]\r\nFIRE_COUNT=0\r\n"},
    {"no line end at the end", "[APP]\nLock=0",
     {{Integer, "APP", "CY_IIC_DELAY", "4"}},
     "[APP]\nLock=0\nCY_IIC_DELAY=4\n"},
    {"first of repeated keys", "[APP]\nLock=0\nLock=0\n",
     {{Bool, "APP", "Lock", "true"}},
     "[APP]\nLock=1\nLock=0\n"},
    {"line break in a value", "[APP]\n",
     {{String, "APP", "LAST_FILE", "/a\n[APP]\nISPBOARD=9"}},
     "[APP]\nLAST_FILE=/a\n"},
    {"blanks and quotes at the ends", nullptr,
     {{String, "APP", "LAST_FILE", " /a "}, {String, "APP", "FILE1", "\"q\""}},
     "[APP]\nLAST_FILE=\" /a \"\nFILE1=\"\"q\"\"\n"},
    {"single quotes at the ends", nullptr,
     {{String, "APP", "LAST_FILE", "'q'"}, {String, "APP", "FILE1", "'q"}},
     "[APP]\nLAST_FILE=\"'q'\"\nFILE1=\"'q\"\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[APP]\nLock=0\n",
     {{Bool, "APP", "Lock", "true"}, {Integer, "APP", "ISPBOARD", "1"}, {String, "FIRE_FILES", "FILE1", "/a"}},
     "\xEF\xBB\xBF[APP]\nLock=1\nISPBOARD=1\n[FIRE_FILES]\nFILE1=/a\n"},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what the previous case left, as a null Before needs the file to be absent. The result
    // is ignored because the first case has nothing to remove.
    std::remove(Path().c_str());
    if (c.Before) WriteTextFile(Path(), c.Before);
    for (const TWrite& w : c.Writes) {
      // Writing and reading back use separate objects, so the value has to have reached the file
      // by the end of this statement.
      Write(*Open(), w.Kind, w.Section, w.Key, w.Value);
      // A string ends at its line break: "/a\n[APP]\nISPBOARD=9" is expected back as "/a", and the
      // rest must not become lines of its own. Without a break, find gives npos and substr keeps
      // the whole value.
      const std::string expected = w.Kind == String ? w.Value.substr(0, w.Value.find('\n')) : w.Value;
      // For Bool the default "0" is not "true" and so means false, which makes a lost write of
      // true visible.
      EXPECT_EQ(Read(*Open(), w.Kind, w.Section, w.Key, w.Kind == String ? "" : "0"), expected) << w.Key;
    }
    // Also covers what the reads above cannot tell apart, such as an integer 0 written where the
    // default is 0 as well.
    EXPECT_EQ(ReadTextFile(Path()), c.After);
    EXPECT_EQ(FolderEntries(Folder.Path()), std::vector<std::string>{"Tavlik.ini"});  // no temporary left
  }
}

TEST_F(SettingsFile, TwoObjectsSeeEachOthersWrites) {
  // Both objects exist before the first write, so neither may answer from a copy taken when it was
  // opened. The first one writes 7 itself and must still read the 9 that the second one wrote
  // later.
  const auto first = Open();
  const auto second = Open();
  first->WriteInteger("APP", "PARALLEL_IIC_DELAY", 7);
  EXPECT_EQ(second->ReadInteger("APP", "PARALLEL_IIC_DELAY", 3), 7);
  second->WriteInteger("APP", "PARALLEL_IIC_DELAY", 9);
  EXPECT_EQ(first->ReadInteger("APP", "PARALLEL_IIC_DELAY", 3), 9);
  first->WriteString("APP", "LAST_FILE", "/b");
  EXPECT_EQ(second->ReadString("APP", "LAST_FILE", ""), "/b");
}

TEST_F(SettingsFile, AWriteThroughALinkKeepsTheLink) {
  // The target has a folder of its own, so the listing at the end shows anything left beside the
  // target rather than beside the link.
  testsupport::MakeFolder(InFolder("kept"));
  const std::string target = InFolder("kept/settings.ini");
  WriteTextFile(target, "[APP]\nLock=0\n");
  std::filesystem::create_symlink(target, Path());
  Open()->WriteBool("APP", "Lock", true);
  // Renaming a new file over the link's path would put a regular file in its place and leave the
  // target with the old value.
  EXPECT_TRUE(std::filesystem::is_symlink(Path()));
  EXPECT_EQ(ReadTextFile(target), "[APP]\nLock=1\n");
  EXPECT_EQ(FolderEntries(InFolder("kept")), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsFile, RefusedWriteRaisesWithThePath) {
  struct {
    const char* Name;
    std::string Path;
  } const cases[] = {
    {"folder missing",          InFolder("missing/Tavlik.ini")},
    {"a file in place of the folder", InFolder("plain/Tavlik.ini")},
    {"a folder in place of the file", InFolder("Tavlik.ini")},
    {"a pipe in place of the file", InFolder("pipe.ini")},
  };
  // Opening a pipe normally blocks until its other end is opened, and nothing here opens it. Both
  // the write and the read below therefore have to turn it down without waiting, or the test
  // hangs.
  mkfifo(InFolder("pipe.ini").c_str(), 0666);
  WriteTextFile(InFolder("plain"), "x");
  testsupport::MakeFolder(InFolder("Tavlik.ini"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Constructed outside the try block: an unusable path must not raise until something is
    // written.
    TIniFile ini(c.Path);
    try {
      ini.WriteInteger("APP", "ISPBOARD", 1);
      ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.Path);
    }
    // The refused 1 must not linger in the object, and reading from an unusable path gives the
    // default instead of raising.
    EXPECT_EQ(ini.ReadInteger("APP", "ISPBOARD", 5), 5);
  }
}

// Root writes regardless of permissions, so the write runs in a child that has given root up.
[[noreturn]] static void WriteWithoutPrivileges(const std::string& path) {
  // The group goes first, because a process that has given up its root user may no longer change
  // its group. Exit codes tell the outcomes apart: 0 for the expected error, 1 for no error, 2 for
  // privileges that could not be dropped, 3 for another message.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
  try {
    TIniFile(path).WriteInteger("APP", "ISPBOARD", 1);
  } catch (const EIniFileException& e) {
    // std::_Exit ends the child without running static destructors or exit handlers, which belong
    // to the test process it was forked from.
    std::_Exit(e.what() == "Unable to write to " + path ? 0 : 3);
  }
  std::_Exit(1);
}

TEST_F(SettingsFile, ReadOnlyFolderOrFileRaisesWithThePath) {
  const std::string readOnly = InFolder("ro/");
  testsupport::MakeFolder(readOnly);
  // Both files are written before any permission is taken away, since without root nothing could
  // be created in the folder afterwards.
  WriteTextFile(readOnly + "Tavlik.ini", "[APP]\nISPBOARD=2\n");
  WriteTextFile(Path(), "[APP]\nISPBOARD=2\n");
  chmod((readOnly + "Tavlik.ini").c_str(), 0666);  // only the folder refuses
  chmod(Path().c_str(), 0444);
  chmod(readOnly.c_str(), 0555);
  // In a folder open to everyone, a read-only file could still be replaced by renaming another
  // over it. The write is expected to respect the file's own mode and raise all the same.
  chmod(Folder.Path().c_str(), 0777);  // only the file refuses
  for (const std::string& path : {readOnly + "Tavlik.ini", Path()}) {
    SCOPED_TRACE(path);
    // The statement runs in a child process, so the dropped privileges do not affect this one. The
    // empty pattern accepts any error output; only the exit code counts.
    EXPECT_EXIT(WriteWithoutPrivileges(path), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadTextFile(path), "[APP]\nISPBOARD=2\n");
  }
  // Without write permission on the folder, a user other than root could not delete the file in
  // it.
  chmod(readOnly.c_str(), 0755);
}

// A file size limit stands for a full disk: the old file stays whole and nothing is left behind.
TEST_F(SettingsFile, FailedWriteLeavesTheFileWhole) {
  // The old file is 6 + 10 + 600 + 1 = 617 bytes and fits under the limit of 1024 set below; with
  // the new value it would be 2017 bytes and cannot.
  const std::string before = "[APP]\nLAST_FILE=" + std::string(600, 'a') + "\n";
  WriteTextFile(Path(), before);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error code that can be turned into an exception.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  limit.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  // A non-fatal check, so the limit, which holds for the whole process, is lifted on the next line
  // even if this fails.
  EXPECT_THROW(Open()->WriteString("APP", "LAST_FILE", std::string(2000, 'b')), EIniFileException);
  setrlimit(RLIMIT_FSIZE, &old);
  // Overwriting in place would have destroyed the old value before the limit was reached.
  EXPECT_EQ(ReadTextFile(Path()), before);
  EXPECT_EQ(FolderEntries(Folder.Path()), std::vector<std::string>{"Tavlik.ini"});
}

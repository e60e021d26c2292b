// The plug-in as the program meets it: mapped with dlopen, reached only through its exports.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "platform/Classes.h"
#include "platform/Winapi.h"
#include "tests/support/Testsupport.h"

namespace {

using TextExport = void (*)(char*);
using BoolExport = bool (*)();
using NameExport = bool (*)(const char*);
using PointerExport = void (*)(void*);

// Maps the plug-in anew for each test, after the program folder has been prepared, and unmaps it
// before that folder's own teardown. Tests that need to see loading itself reset Plugin and call
// Map again.
class Boundary : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Map();
  }
  void TearDown() override {
    Plugin.reset();
    ProgramFolderTest::TearDown();
  }
  void Map() {
    // Constructing the library object loads the plug-in. A failed assertion here returns from Map
    // only, not from a test that called it.
    Plugin.emplace();
    ASSERT_TRUE(Plugin->Loaded()) << Plugin->Error();
  }
  // The caller supplies the function type and nothing checks it against the export, so F must
  // match the real signature.
  template <class F>
  F Entry(const char* name) {
    return Plugin->Entry<F>(name);
  }

  std::optional<testsupport::TPluginLibrary> Plugin;
};

}  // namespace

// The exports receive a bare pointer with no size, so the test checks how far they write. A buffer
// filled with 0x7E shows any byte touched after the closing zero.
TEST_F(Boundary, TextExportsWriteExactlyTheirTextAndOneZero) {
  struct Case {
    const char* entry;
    const char* text;
  };
  for (const Case& c : {Case{"SUMcuName", "HVZ3310"}, Case{"ExtFuncName", "Fast ISP"},
                        Case{"SetIspFileExt", "(*.qbn;*.hex;*.bin;*.h00;*.b00)|*.qbn;*.hex;*.bin;*.h00;*.b00"}}) {
    std::array<char, 256> buffer;
    buffer.fill('\x7E');
    Entry<TextExport>(c.entry)(buffer.data());
    const size_t n = std::strlen(c.text);
    EXPECT_EQ(std::string(buffer.data(), n), c.text) << c.entry;
    EXPECT_EQ(buffer[n], '\0') << c.entry;
    for (size_t i = n + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7E') << c.entry << " byte " << i;
  }
  EXPECT_EQ(std::strlen("(*.qbn;*.hex;*.bin;*.h00;*.b00)|*.qbn;*.hex;*.bin;*.h00;*.b00"), 61u);
}

TEST_F(Boundary, SupportsAllThreeFunctionsAlways) {
  // The second round shows that asking once does not change the answer.
  for (int round = 0; round < 2; ++round)
    for (const char* name : {"SupportReset", "SupportErase", "SupportExtFunc"})
      EXPECT_TRUE(Entry<BoolExport>(name)()) << name;
}

TEST_F(Boundary, SetupDoesNothing) {
  TStringList log;
  // The line put in beforehand would vanish if Setup cleared the log, and the count would grow if
  // it wrote to it.
  log.Add("kept");
  Entry<PointerExport>("SetInfoList")(&log);
  Entry<void (*)()>("Setup")();
  EXPECT_EQ(log.Count(), 1);
}

TEST_F(Boundary, WithoutAnInterfaceObjectEveryOperationFailsAfterItsFirstLine) {
  TStringList log;
  Entry<PointerExport>("SetInfoList")(&log);
  Entry<PointerExport>("SetIICInterFace")(nullptr);
  for (const char* name : {"Write", "ExtFunc"}) {
    // The stale line must be gone after the calls, which shows that an operation clears the log
    // before it writes its first line.
    log.Add("stale");
    EXPECT_FALSE(Entry<NameExport>(name)("image.qbn")) << name;
    // A null file name must end the same way as a real one: false, with one line in the log.
    EXPECT_FALSE(Entry<NameExport>(name)(nullptr)) << name;
    ASSERT_EQ(log.Count(), 1) << name;
    EXPECT_EQ(log[0], "Begin ...") << name;
  }
  for (const char* name : {"Erase", "Reset"}) {
    EXPECT_FALSE(Entry<BoolExport>(name)()) << name;
    ASSERT_EQ(log.Count(), 1) << name;
    EXPECT_EQ(log[0], "Begin ...") << name;
  }
}

TEST_F(Boundary, ANullLogListIsSafe) {
  TStringList log;
  Entry<PointerExport>("SetInfoList")(&log);
  // The list is set first and then withdrawn, so the final count of 0 proves that the plug-in
  // dropped the old pointer and did not go on writing to it.
  Entry<PointerExport>("SetInfoList")(nullptr);
  Entry<PointerExport>("SetMainFrm")(nullptr);
  EXPECT_FALSE(Entry<NameExport>("Write")("x.hex"));
  EXPECT_FALSE(Entry<BoolExport>("Reset")());
  EXPECT_EQ(log.Count(), 0);
}

TEST_F(Boundary, EachLoadEmptiesTheDebugFilesAndUnloadReallyUnmaps) {
  testsupport::WriteTextFile(InFolder("error.txt"), "old trace");
  testsupport::WriteTextFile(InFolder("1.txt"), "old");
  Plugin.reset();
  // RTLD_NOLOAD returns a handle only if the library is still mapped, so null proves that the
  // unload was complete. Without that, the next Map would not run the load code again.
  EXPECT_EQ(dlopen(testsupport::BuiltPluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the plug-in stayed mapped after dlclose";
  for (int load = 0; load < 2; ++load) {
    // The first pass starts unmapped and meets the old texts. The second must unload first, and
    // then meets the text written at the end of the first pass.
    if (load) Plugin.reset();
    Map();
    EXPECT_EQ(testsupport::ReadTextFile(InFolder("error.txt")), "");
    EXPECT_EQ(testsupport::ReadTextFile(InFolder("1.txt")), "");
    testsupport::WriteTextFile(InFolder("1.txt"), "written between loads");
  }
}

TEST_F(Boundary, DebugFilesAreNeverWrittenThroughALink) {
  Plugin.reset();
  testsupport::WriteTextFile(InFolder("victim"), "precious");
  // The load in SetUp may have left this file, and symlink fails if the name is already taken.
  std::remove(InFolder("error.txt").c_str());
  ASSERT_EQ(symlink(InFolder("victim").c_str(), InFolder("error.txt").c_str()), 0);
  Map();
  // Emptying or writing error.txt through the link would have changed this file.
  EXPECT_EQ(testsupport::ReadTextFile(InFolder("victim")), "precious");
  EXPECT_TRUE(Entry<BoolExport>("SupportErase")()) << "a debug file that cannot be made changes nothing else";
}

TEST(BoundaryExports, TheLibraryExportsExactlyTheFifteenEntries) {
  const std::string command = "nm -D --defined-only " + testsupport::BuiltPluginPath();
  // The pipe closes itself with pclose on each way out, including a failed assertion.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    char address[64], type[8], name[256];
    // A defined symbol is printed as address, type and name; lines without three fields are
    // skipped. Since whole sets are compared, an extra export fails the test just as a missing one
    // does.
    if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"SUMcuName", "SetIICInterFace", "SetMainFrm", "SupportReset",
                                          "SupportErase", "SupportExtFunc", "About", "Setup", "ExtFunc", "Write",
                                          "Erase", "Reset", "SetIspFileExt", "ExtFuncName", "SetInfoList"}));
}

// The plug-in manager against real shared libraries: stand-ins that write down every call they
// receive, and the built HVZ3310 plug-in, installed into each case's own mcu folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "host/Dllmanagerunit.h"
#include "platform/ui/Forms.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"
#include "tests/manager/Testplugin.h"
#include "tests/support/Testsupport.h"
#include "transport/Iicunit.h"
#include "utilities/Ispmessages.h"

namespace {

using Lines = std::vector<std::string>;
using testplugin::PointerText;

const char Full[] = MANAGER_PLUGIN_FULL;
// Lacks About, Setup and SupportErase but answers SupportReset, SupportExtFunc and ExtFunc, which
// is what the case on missing exports relies on.
const char Partial[] = MANAGER_PLUGIN_PARTIAL;
const char Minimal[] = MANAGER_PLUGIN_MINIMAL;
// Loads as a library and records attach and detach, but the scan must not list it.
const char Nameless[] = MANAGER_LIBRARY_NAMELESS;
const char HvzFilter[] = "(*.qbn;*.hex;*.bin;*.h00;*.b00)|*.qbn;*.hex;*.bin;*.h00;*.b00";

std::string McuPath(const std::string& folder, const std::string& file) { return folder + "mcu/" + file; }

// A real copy is needed, not a second load of the same file: each copy is mapped as a library of
// its own and takes its MCU name from its file name. The source need not be a library, so a text
// file can pose as a plug-in.
void Install(const std::string& folder, const std::string& library, const std::string& as) {
  testsupport::MakeFolder(folder + "mcu");
  std::filesystem::copy_file(library, McuPath(folder, as), std::filesystem::copy_options::overwrite_existing);
}

Lines LinesOf(const TStrings& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// Takes the left side by value, so a shared expectation such as b can be extended in several
// checks without being changed.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What every load hands a plug-in.
Lines Loaded(const void* iic, const void* form) {
  return {"attach", "SetIICInterFace " + PointerText(iic), "SetMainFrm " + PointerText(form)};
}

// Every wrapper but GetMcuName gives its default.
void ExpectDefaults(TDllManager& manager) {
  // Used with nothing mapped and with the plug-in that exports just its name. The void wrappers
  // have no result to compare; here they only have to return.
  EXPECT_FALSE(manager.SupportReset());
  EXPECT_FALSE(manager.SupportErase());
  EXPECT_FALSE(manager.SupportExtFunc());
  EXPECT_FALSE(manager.Write("image.qbn"));
  EXPECT_FALSE(manager.ExtFunc("image.qbn"));
  EXPECT_FALSE(manager.Erase());
  EXPECT_FALSE(manager.Reset());
  EXPECT_EQ(manager.GetIspFileExt(), "");
  EXPECT_EQ(manager.GetExtFuncName(), "");
  TStringList log;
  manager.SetInfoList(&log);
  manager.SetIICInterFace(nullptr);
  manager.SetMainFrm(nullptr);
  manager.About();
  manager.Setup();
}

class DllManager : public testsupport::ProgramFolderTest {
protected:
  void TearDown() override {
    Manager.reset();  // the mapped plug-in writes its unload into this case's folder
    // Scanned() expects a null board pointer, so the address of one case's local board must not
    // reach the scan of the next.
    CurrentIIC = nullptr;
    ProgramFolderTest::TearDown();
  }

  // The member hides the free function of the same name, hence the leading colons; the case tables
  // have no fixture and call the free one.
  void Install(const std::string& library, const std::string& as) { ::Install(Folder.Path(), library, as); }
  // Deleting the file does not unmap a library that is already loaded. The loss shows when the
  // manager next tries to load that path.
  void Remove(const std::string& file) { std::filesystem::remove(McuPath(Folder.Path(), file)); }
  // The main window hands itself to the manager that it builds.
  void Scan(TForm* mainForm) { Manager = std::make_unique<TDllManager>(mainForm); }
  void Scan() { Scan(&Form); }
  // Returns everything recorded since the case began, not just the latest calls. A plug-in that
  // never ran is expected to give an empty list.
  Lines Calls(const std::string& mcuName) const {
    std::istringstream in(testsupport::ReadTextFile(testplugin::RecordPath(Folder.Path(), mcuName)));
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Two stand-ins A and B, scanned with no board object yet, as at start-up.
  void ScanAB() {
    Install(Full, "A.so");
    Install(Full, "B.so");
    Scan();
  }
  // A scan loads the library first and then asks its name once, which makes four lines: attach,
  // the two pointers, SUMcuName.
  Lines Scanned() const { return Loaded(nullptr, &Form) + Lines{"SUMcuName"}; }

  // Declared before Manager so that it is destroyed after it: the manager and the mapped plug-in
  // have been given its address.
  TForm Form;
  std::unique_ptr<TDllManager> Manager;
};

// ---- folders without plug-ins -----------------------------------------------------------------

struct TNoPluginCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture and get the folder as
  // their argument.
  void (*prepare)(const std::string& folder);
  Lines callsOfA;  // what a library installed as A received
};

class DllManagerEmpty : public DllManager, public ::testing::WithParamInterface<TNoPluginCase> {};

// The rows run from no folder at all to a library that loads but has no name entry. Only that last
// one leaves a record under A, and its detach shows that a rejected library is released again.
const TNoPluginCase NoPluginCases[] = {
    // name                     prepare                                                          calls of A
    {"NoMcuFolder",            [](const std::string&) {},                                       {}},
    {"EmptyMcuFolder",         [](const std::string& f) { testsupport::MakeFolder(f + "mcu"); }, {}},
    {"FileThatIsNoLibrary",    [](const std::string& f) { Install(f, TAVLIK_SOURCE_DIR "/README.md", "A.so"); }, {}},
    {"FolderNamedLikeAPlugin", [](const std::string& f) { testsupport::MakeFolder(McuPath(f, "A.so")); }, {}},
    {"PluginWithOtherSuffix",  [](const std::string& f) { Install(f, Full, "A.dll"); },         {}},
    {"LibraryWithoutMcuName",  [](const std::string& f) { Install(f, Nameless, "A.so"); },      {"attach", "detach"}},
};

TEST_P(DllManagerEmpty, ListsStayEmptyAndEveryWrapperGivesItsDefault) {
  GetParam().prepare(Folder.Path());
  Scan();
  EXPECT_EQ(Manager->GetDllFiles()->Count(), 0);
  EXPECT_EQ(Manager->GetMcuNames()->Count(), 0);
  EXPECT_EQ(Manager->FCurIndex, -1);
  EXPECT_EQ(Manager->FHandle, nullptr);
  EXPECT_EQ(Calls("A"), GetParam().callsOfA);
  EXPECT_FALSE(Manager->SelectDll(0));
  // After an empty scan -1 is also the value of FCurIndex, so this checks that a match with the
  // current index alone is not taken for a success.
  EXPECT_FALSE(Manager->SelectDll(-1));
  EXPECT_EQ(Manager->GetMcuName(), "NONE");
  ExpectDefaults(*Manager);
  EXPECT_EQ(Manager->FCurIndex, -1);
}

INSTANTIATE_TEST_SUITE_P(Folders, DllManagerEmpty, ::testing::ValuesIn(NoPluginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the scan ---------------------------------------------------------------------------------

struct TThirdFileCase {
  const char* name;
  void (*prepare)(const std::string& folder);
  // Decides which record of B the test expects: four lines when B stayed mapped, eight when it was
  // released and loaded again.
  bool releasesB;  // loading the third file released B, and the scan mapped B again
};

class DllManagerScan : public DllManager, public ::testing::WithParamInterface<TThirdFileCase> {};

// C.so is tried after B. Even a file that turns out to be no library costs B its mapping, because
// the old plug-in is released before the new load is attempted.
const TThirdFileCase ThirdFileCases[] = {
    // name                     prepare                                                                 releases B
    {"Alone",                  [](const std::string&) {},                                              false},
    {"LibraryWithoutMcuName",  [](const std::string& f) { Install(f, Nameless, "C.so"); },             true},
    {"FileThatIsNoLibrary",    [](const std::string& f) { Install(f, TAVLIK_SOURCE_DIR "/README.md", "C.so"); }, true},
};

// The third file is installed before A and B, yet the lists are expected to hold A and then B, and
// nothing for C.
TEST_P(DllManagerScan, LeavesTheLastPluginMappedAndCurrent) {
  GetParam().prepare(Folder.Path());
  ScanAB();
  EXPECT_EQ(Manager->GetMcuNames()->Text(), "A\nB\n");
  EXPECT_EQ(Manager->GetDllFiles()->Text(),
            McuPath(Folder.Path(), "A.so") + "\n" + McuPath(Folder.Path(), "B.so") + "\n");
  EXPECT_EQ(Manager->FCurIndex, 1);
  EXPECT_TRUE(Manager->FLoaded);
  EXPECT_NE(Manager->FHandle, nullptr);
  // One plug-in is mapped at a time: loading B made A write its detach.
  EXPECT_EQ(Calls("A"), Scanned() + Lines{"detach"});
  // With a third file B goes through attach, two pointers, SUMcuName, detach, and then attach and
  // two pointers again. The name is not asked a second time, because the list already holds it.
  const Lines b = GetParam().releasesB ? Scanned() + Lines{"detach"} + Loaded(nullptr, &Form) : Scanned();
  EXPECT_EQ(Calls("B"), b);
  EXPECT_EQ(Manager->GetMcuName(), "B");

  Manager.reset();
  // SUMcuName comes from the GetMcuName() call above, detach from destroying the manager. The
  // parentheses around the braces keep the macro from splitting its argument at the comma.
  EXPECT_EQ(Calls("B"), b + Lines({"SUMcuName", "detach"}));
}

INSTANTIATE_TEST_SUITE_P(ThirdFile, DllManagerScan, ::testing::ValuesIn(ThirdFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names may repeat, so a plug-in is identified by its index and path. B.so is no library and takes
// no entry, which puts Z.so at index 2 although it is the fourth file.
TEST_F(DllManager, PluginsReportingTheSameNameAreBothRecorded) {
  Install(Full, "A.so");
  Install(TAVLIK_SOURCE_DIR "/README.md", "B.so");
  Install(Full, "HVZ3310.so");
  Install(testsupport::BuiltPluginPath(), "Z.so");
  Scan();
  EXPECT_EQ(Manager->GetMcuNames()->Text(), "A\nHVZ3310\nHVZ3310\n");
  EXPECT_EQ(Manager->GetDllFiles()->Get(2), McuPath(Folder.Path(), "Z.so"));
  EXPECT_EQ(Manager->FCurIndex, 2);
}

// ---- selection --------------------------------------------------------------------------------

TEST_F(DllManager, SelectingTheCurrentLoadsNothingAndAnotherReleasesItFirst) {
  ScanAB();
  TIICBase iic;
  // Set after the scan, so it separates the two selections: B, already current, is not told of the
  // new board, while A receives its address as part of being loaded.
  CurrentIIC = &iic;
  EXPECT_TRUE(Manager->SelectDll(1));
  EXPECT_EQ(Calls("B"), Scanned());

  EXPECT_TRUE(Manager->SelectDll(0));
  EXPECT_EQ(Manager->FCurIndex, 0);
  EXPECT_EQ(Calls("B"), Scanned() + Lines{"detach"});
  EXPECT_EQ(Calls("A"), Scanned() + Lines{"detach"} + Loaded(&iic, &Form));
}

// With two plug-ins 2 is the first index past the end, and the two extremes guard against
// arithmetic on the index. A refusal clears FLoaded but leaves handle and index alone, so B goes
// on answering.
TEST_F(DllManager, AnIndexOutsideTheListIsRefusedAndTheCurrentPluginStays) {
  ScanAB();
  const HMODULE mapped = Manager->FHandle;
  for (std::int32_t index : {2, -2, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(Manager->SelectDll(index)) << index;
    EXPECT_FALSE(Manager->FLoaded) << index;
    EXPECT_EQ(Manager->FCurIndex, 1) << index;
    EXPECT_EQ(Manager->FHandle, mapped) << index;
  }
  // The refusal is remembered: selecting the current one now answers false, still without a load.
  EXPECT_FALSE(Manager->SelectDll(1));
  // Has to stand before GetMcuName(), which would add a SUMcuName line to the record of B.
  EXPECT_EQ(Calls("B"), Scanned());
  EXPECT_EQ(Manager->GetMcuName(), "B");
}

TEST_F(DllManager, APluginRemovedSinceTheScanBringsThePreviousOneBackFreshlyLoaded) {
  ScanAB();
  Remove("A.so");
  TIICBase iic;
  CurrentIIC = &iic;
  // True here does not mean that A was loaded. It reports that the fallback to B worked, and
  // FCurIndex tells the caller which plug-in is current.
  EXPECT_TRUE(Manager->SelectDll(0));
  EXPECT_EQ(Manager->FCurIndex, 1);
  EXPECT_TRUE(Manager->FLoaded);
  // B was released before the load of A was tried, so coming back is a full new load that also
  // passes on the board set in the meantime.
  EXPECT_EQ(Calls("B"), Scanned() + Lines{"detach"} + Loaded(&iic, &Form));
  EXPECT_EQ(Calls("A"), Scanned() + Lines{"detach"});
  EXPECT_EQ(Manager->GetMcuName(), "B");
}

TEST_F(DllManager, TheRealPluginMappedAgainEmptiesItsDebugFiles) {
  Install(Full, "A.so");
  Install(testsupport::BuiltPluginPath(), "HVZ3310.so");
  Scan();
  ASSERT_EQ(Manager->GetMcuNames()->Text(), "A\nHVZ3310\n");
  EXPECT_EQ(Manager->FCurIndex, 1);
  EXPECT_EQ(Manager->GetIspFileExt(), HvzFilter);
  EXPECT_EQ(Manager->GetExtFuncName(), "Fast ISP");
  EXPECT_TRUE(Manager->SupportReset());
  EXPECT_TRUE(Manager->SupportErase());
  EXPECT_TRUE(Manager->SupportExtFunc());

  // Text is put into the files while the plug-in is mapped. Selecting the deleted A forces a
  // release and a new load of HVZ3310, and empty files afterwards show that the load really
  // happened.
  for (const char* file : {"error.txt", "1.txt"}) testsupport::WriteTextFile(InFolder(file), "left over\n");
  Remove("A.so");
  EXPECT_TRUE(Manager->SelectDll(0));
  EXPECT_EQ(Manager->FCurIndex, 1);
  EXPECT_EQ(Manager->GetMcuName(), "HVZ3310");
  for (const char* file : {"error.txt", "1.txt"}) EXPECT_EQ(testsupport::ReadTextFile(InFolder(file)), "") << file;
}

TEST_F(DllManager, WhenThePreviousPluginIsGoneTooNothingStaysMapped) {
  ScanAB();
  Remove("A.so");
  Remove("B.so");
  EXPECT_FALSE(Manager->SelectDll(0));
  EXPECT_FALSE(Manager->FLoaded);
  EXPECT_EQ(Manager->FHandle, nullptr);
  // The index still names B although nothing is mapped, so FCurIndex alone does not tell whether a
  // plug-in is there; FHandle does.
  EXPECT_EQ(Manager->FCurIndex, 1);
  EXPECT_EQ(Manager->GetMcuName(), "NONE");
  ExpectDefaults(*Manager);
  // Index 1 equals FCurIndex, but the failed load has left FLoaded false. The answer stays false
  // and B gains no further lines.
  EXPECT_FALSE(Manager->SelectDll(1));
  EXPECT_EQ(Calls("B"), Scanned() + Lines{"detach"});
}

TEST_F(DllManager, LoadingTheMappedFileAgainReleasesItFirst) {
  Install(Full, "A.so");
  Scan();
  // Opening a library that is still mapped would merely raise its use count and run no
  // constructor. The second attach therefore proves that the first mapping was let go beforehand.
  EXPECT_TRUE(Manager->LoadDll(McuPath(Folder.Path(), "A.so")));
  EXPECT_EQ(Calls("A"), Scanned() + Lines{"detach"} + Loaded(nullptr, &Form));

  Manager->UnloadDll();
  EXPECT_EQ(Manager->FHandle, nullptr);
  EXPECT_EQ(Manager->FCurIndex, 0);
  // UnloadDll() clears the handle and nothing else: FLoaded stays true and the index stays 0,
  // while the wrappers already give their defaults.
  EXPECT_TRUE(Manager->FLoaded);
  EXPECT_EQ(Manager->GetMcuName(), "NONE");
  ExpectDefaults(*Manager);
  Manager.reset();
  // One detach for the second load, written by UnloadDll(). Destroying the manager afterwards adds
  // none.
  EXPECT_EQ(Calls("A"), Scanned() + Lines{"detach"} + Loaded(nullptr, &Form) + Lines{"detach"});
}

// ---- the wrappers -----------------------------------------------------------------------------

struct TWrapperCase {
  const char* wrapper;
  // A std::function and not a function pointer, because some rows capture the board, the list or
  // the form of the case.
  std::function<std::string(TDllManager&)> call;
  std::string result;
  Lines received;  // what the plug-in wrote down for the call
};

// Turns bool answers into text so that they share one result column with the wrappers that return
// strings.
std::string BoolText(bool value) { return value ? "true" : "false"; }

TEST_F(DllManager, EachWrapperCallsItsExportWithItsArgument) {
  Install(Full, "A.so");
  Scan();
  TIICBase iic;
  TStringList log;
  // An empty file name must arrive as an empty string, recorded as [], and not as null. The filter
  // answer for A is "A|" padded with asterisks to 255 characters, so a host that cuts the text
  // short fails the comparison.
  const TWrapperCase cases[] = {
      // wrapper          call                                                    result                       received
      {"GetMcuName",      [](TDllManager& m) { return m.GetMcuName(); },          "A",                         {"SUMcuName"}},
      {"SetIICInterFace", [&](TDllManager& m) { m.SetIICInterFace(&iic); return ""; }, "",                     {"SetIICInterFace " + PointerText(&iic)}},
      {"SetIICInterFace", [](TDllManager& m) { m.SetIICInterFace(nullptr); return ""; }, "",                   {"SetIICInterFace " + PointerText(nullptr)}},
      {"SetMainFrm",      [&](TDllManager& m) { m.SetMainFrm(&Form); return ""; }, "",                         {"SetMainFrm " + PointerText(&Form)}},
      {"SupportReset",    [](TDllManager& m) { return BoolText(m.SupportReset()); }, "true",                   {"SupportReset"}},
      {"SupportErase",    [](TDllManager& m) { return BoolText(m.SupportErase()); }, "true",                   {"SupportErase"}},
      {"SupportExtFunc",  [](TDllManager& m) { return BoolText(m.SupportExtFunc()); }, "true",                 {"SupportExtFunc"}},
      {"About",           [](TDllManager& m) { m.About(); return ""; },           "",                          {"About"}},
      {"Setup",           [](TDllManager& m) { m.Setup(); return ""; },           "",                          {"Setup"}},
      {"ExtFunc",         [](TDllManager& m) { return BoolText(m.ExtFunc("")); }, "true",                      {"ExtFunc []"}},
      {"ExtFunc",         [](TDllManager& m) { return BoolText(m.ExtFunc("/a b/x.qbn")); }, "true",            {"ExtFunc [/a b/x.qbn]"}},
      {"Write",           [](TDllManager& m) { return BoolText(m.Write("")); },   "true",                      {"Write []"}},
      {"Write",           [](TDllManager& m) { return BoolText(m.Write("x.hex")); }, "true",                   {"Write [x.hex]"}},
      {"Erase",           [](TDllManager& m) { return BoolText(m.Erase()); },     "true",                      {"Erase"}},
      {"Reset",           [](TDllManager& m) { return BoolText(m.Reset()); },     "true",                      {"Reset"}},
      {"GetIspFileExt",   [](TDllManager& m) { return m.GetIspFileExt(); },       testplugin::FilterText("A"), {"SetIspFileExt"}},
      {"GetExtFuncName",  [](TDllManager& m) { return m.GetExtFuncName(); },      testplugin::ExtFuncText("A"), {"ExtFuncName"}},
      {"SetInfoList",     [&](TDllManager& m) { m.SetInfoList(&log); return ""; }, "",                         {"SetInfoList " + PointerText(&log)}},
      {"SetInfoList",     [](TDllManager& m) { m.SetInfoList(nullptr); return ""; }, "",                       {"SetInfoList " + PointerText(nullptr)}},
  };
  for (const TWrapperCase& c : cases) {
    // The record already holds the load, the scan and the earlier rows. Comparing with before +
    // received shows that a wrapper causes exactly its own line and no extra call.
    const Lines before = Calls("A");
    EXPECT_EQ(c.call(*Manager), c.result) << c.wrapper;
    EXPECT_EQ(Calls("A"), before + c.received) << c.wrapper;
  }
  EXPECT_EQ(Manager->FCurIndex, 0);
}

TEST_F(DllManager, WrappersOfMissingExportsGiveTheirDefaults) {
  Install(Partial, "P.so");
  Scan();
  Manager->About();
  Manager->Setup();
  EXPECT_FALSE(Manager->SupportErase());
  // Checked before the exports that do exist are called: the three wrappers above must not have
  // reached the plug-in at all.
  EXPECT_EQ(Calls("P"), Scanned());
  EXPECT_TRUE(Manager->SupportReset());
  EXPECT_TRUE(Manager->SupportExtFunc());
  EXPECT_TRUE(Manager->ExtFunc(""));
  EXPECT_EQ(Calls("P"), Scanned() + Lines({"SupportReset", "SupportExtFunc", "ExtFunc []"}));
}

TEST_F(DllManager, APluginWithOnlyItsNameIsAPluginWithEveryDefault) {
  Install(Minimal, "M.so");
  Scan();
  EXPECT_EQ(Manager->FCurIndex, 0);
  EXPECT_TRUE(Manager->FLoaded);
  EXPECT_EQ(Manager->GetMcuName(), "M");
  ExpectDefaults(*Manager);
  // No pointer lines appear, so a load succeeds without the two setter exports. The first
  // SUMcuName is from the scan, the second from GetMcuName() above.
  EXPECT_EQ(Calls("M"), Lines({"attach", "SUMcuName", "SUMcuName"}));
}

// ---- through the real plug-in on a simulated target -----------------------------------------

class TProgressForm : public TForm {
public:
  void WndProc(TMessage& message) override {
    // Keeps the progress values in order of arrival and drops other messages.
    if (message.Msg == WM_ISP_PROGRESS) Percents.push_back(message.WParam);
  }
  std::vector<WPARAM> Percents;
};

TEST_F(DllManager, OperationsOfTheRealPluginGiveTheirResultsAndLogIntoTheHandedList) {
  Install(testsupport::BuiltPluginPath(), "HVZ3310.so");
  TProgressForm window;
  Scan(&window);  // as at start-up, before there is a board object
  sim::TChip chip{sim::TChipConfig{sim::FindPart("W25X40")}};
  sim::IicAdapter adapter{chip};
  CurrentIIC = &adapter;
  TStringList log;
  // The plug-in was loaded with a null board, and setting CurrentIIC alone does not reach one that
  // is already mapped.
  Manager->SetIICInterFace(CurrentIIC);
  Manager->SetInfoList(&log);

  testsupport::Bytes image(0x10000);
  // The values run from 0 to 250, so 0xFF cannot occur. As 251 does not divide 256, the pattern
  // shifts from page to page (offset 256 holds 5), and data written to the wrong page would show.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i % 251);  // no erased byte
  const std::string file = InFolder("fw.bin");
  testsupport::WriteFileBytes(file, image);
  // Copies the first 64 KB anew at each call, so every comparison sees the flash as the latest
  // operation left it.
  const auto flash = [&] { return testsupport::Bytes(chip.Flash().begin(), chip.Flash().begin() + 0x10000); };

  ASSERT_TRUE(Manager->Write(file));
  EXPECT_EQ(flash(), image);
  // Guards the indexing of the first and last line below.
  ASSERT_GT(log.Count(), 2);
  EXPECT_EQ(log[0], "Begin ...");
  EXPECT_NE(log.IndexOf("Load file:" + file), -1);
  EXPECT_NE(log.IndexOf("Flash Type:W25X40"), -1);
  EXPECT_EQ(log[log.Count() - 1], "Reset ...");
  EXPECT_FALSE(window.Percents.empty());

  // One byte changes from 0xF0 to 0xAA (0x3000 % 251 is 240). The rest of the flash already
  // matches the file, so the fast path has a single difference to deal with.
  image[0x3000] ^= 0x5A;
  testsupport::WriteFileBytes(file, image);
  window.Percents.clear();
  ASSERT_TRUE(Manager->ExtFunc(file));
  EXPECT_EQ(flash(), image);
  EXPECT_EQ(log[0], "Begin ...");
  // The absence of this line shows that the fast path did not fall back to writing the whole
  // image.
  EXPECT_EQ(log.IndexOf("Full write ..."), -1);
  EXPECT_TRUE(window.Percents.empty()) << "the sector path posts no progress";

  ASSERT_TRUE(Manager->Erase());
  // The whole list is compared: four lines and none from the operation before, so an operation
  // starts the handed list afresh.
  EXPECT_EQ(LinesOf(log), Lines({"Begin ...", "Flash Type:W25X40", "Erase ...", "Reset ..."}));
  EXPECT_EQ(flash(), testsupport::Bytes(0x10000, 0xFF));

  ASSERT_TRUE(Manager->Reset());
  EXPECT_EQ(LinesOf(log), Lines({"Begin ...", "Flash Type:W25X40", "Reset ..."}));
  EXPECT_FALSE(chip.InIsp());

  chip.Faults().IspNeverReached = true;
  EXPECT_FALSE(Manager->Reset());
  // The log ends after its first line: without ISP mode neither the flash type nor the closing
  // reset is reached.
  EXPECT_EQ(LinesOf(log), Lines({"Begin ..."}));
}

}  // namespace

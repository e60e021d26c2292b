// The file types that start-up registers, in their order, with a registration that writes down
// what it is asked instead of writing the desktop's files.
#include "host/Regfileunit.h"
#include "platform/Registry.h"
#include "platform/Winapi.h"
#include "tests/mainwindow/Mainwindowfixture.h"
#include "transport/Iicunit.h"
#include "transport/Iicunitmanager.h"

namespace {

// Replaces TAssFile::Register with a recorder, so that building the main window fills the global
// Registered with the file types it asks for. The cases write the OPTION switches, call Build and
// compare the whole list, order included. Registered and Refused outlive a case, so SetUp clears
// both before each. One case names an extension in Refused, which makes the recorder throw in the
// middle of the window's construction.
struct TRegistered {
  std::string Ext, FileType, ExeName;
  std::int32_t IconIndex;
  bool operator==(const TRegistered&) const = default;
};
std::vector<TRegistered> Registered;
std::string Refused;  // the extension whose registration the registry refuses

}  // namespace

// In place of the unit's own: the program's calls in their order.
void TAssFile::Register() {
  // Thrown before the entry is added, so a refused type leaves no trace in the list.
  if (FExt == Refused) throw ERegistryException("Failed to set data for ''");
  Registered.push_back({FExt, FFileType, FExeName, FIconIndex});
}

namespace mainwindowtest {
namespace {

struct TSwitchCase {
  const char* Name;
  const char* Options;  // section OPTION
  Lines Extensions;
};
void PrintTo(const TSwitchCase& c, std::ostream* os) { *os << c.Name; }

class Registration : public MainWindowTest, public ::testing::WithParamInterface<TSwitchCase> {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Registered.clear();
    Refused.clear();
  }
};

TEST_P(Registration, StartUpRegistersTheSwitchedTypesInOrderForThisProgram) {
  const TSwitchCase& c = GetParam();
  WriteSettings(std::string("[OPTION]\n") + c.Options);
  Build();
  std::vector<TRegistered> expected;
  for (const std::string& ext : c.Extensions) expected.push_back({ext, "Tavlik", GetProgramFileName(), 1});
  EXPECT_EQ(Registered, expected);
}

// The order is the program's, not that of the settings: All writes ASSBIN first and still gets
// .bin after .h00 and .h01. ASSH00 switches those two together, and .qbn comes last without a
// switch.
INSTANTIATE_TEST_SUITE_P(
    Cases, Registration,
    ::testing::Values(
        //          name           OPTION                                extensions in order
        TSwitchCase{"None",        "",                                   {".qbn"}},
        TSwitchCase{"HexAndH00",   "ASSHEX=1\nASSH00=1\n",               {".hex", ".h00", ".h01", ".qbn"}},
        TSwitchCase{"All",         "ASSBIN=1\nASSHEX=1\nASSH00=1\n",     {".hex", ".h00", ".h01", ".bin", ".qbn"}},
        TSwitchCase{"BinOnly",     "ASSBIN=1\n",                         {".bin", ".qbn"}},
        TSwitchCase{"SwitchedOff", "ASSBIN=0\nASSHEX=0\nASSH00=0\n",     {".qbn"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Reuses the clearing in SetUp but runs as a plain test, so GetParam must not be called here.
class RegistrationRefused : public Registration {};

TEST_F(RegistrationRefused, ARefusedRegistrationEndsTheWindowsConstructionWithNothingLeftBehind) {
  Install(FullPlugin, "A.so");
  WriteSettings("[OPTION]\nASSHEX=1\nASSH00=1\n");
  // Second in line after .hex, so exactly one registration has gone through when it fails.
  Refused = ".h00";
  try {
    Build();
    ADD_FAILURE() << "the window was built";
  } catch (const ERegistryException& error) {
    EXPECT_STREQ(error.what(), "Failed to set data for ''");
  }
  Form = nullptr;
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(Registered.size(), 1u) << "what was registered before stays";
  EXPECT_EQ(DllManager, nullptr);
  EXPECT_EQ(IICDeviceManager, nullptr);
  EXPECT_EQ(CurrentIIC, nullptr);
  EXPECT_EQ(Calls("A").back(), "detach");
}

}  // namespace
}  // namespace mainwindowtest

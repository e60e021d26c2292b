// A hand-edited recent-file count: whatever it says, the built program starts in its usual time
// with the list that the count and the stored keys give, and stores the list it had.
#include "platform/Inifiles.h"
#include "tests/startup/Programfixture.h"

namespace {

using namespace programtest;

struct TCountCase {
  const char* Name;
  const char* Count;
  std::vector<const char*> Expected;  // files of the work folder, in their order
};

void PrintTo(const TCountCase& c, std::ostream* os) { *os << c.Name; }

class RecentCountTest : public ProgramTest, public ::testing::WithParamInterface<TCountCase> {};

TEST_P(RecentCountTest, StartsAtOnceWithTheListTheKeysGive) {
  const TCountCase& c = GetParam();
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin", "g.bin", "h.bin"})
    testsupport::WriteFileBytes(Work + "/" + name, RandomImage(16));
  const std::string w = Work + "/";
  // The keys are out of order on purpose. Sorted by number they give a, b, d, c and f. gone.bin
  // was never written, FILE05 is not the plain spelling of 5, the second FILE1 loses to the first,
  // and FILE2147483648 lies past the largest 32-bit integer.
  testsupport::WriteTextFile(SettingsFile(), "[FIRE_FILES]\nFIRE_COUNT=" + std::string(c.Count) +
                                                 "\nFILE5=" + w + "b.bin\nFILE1=" + w + "a.bin\nFILE2=" + w +
                                                 "gone.bin\nfile7=" + w + "d.bin\nFILE05=" + w + "e.bin\nFILE1=" + w +
                                                 "h.bin\nFILE1000001=" + w + "c.bin\nFILE2147483647=" + w +
                                                 "f.bin\nFILE2147483648=" + w + "g.bin\n");
  const auto started = std::chrono::steady_clock::now();
  auto program = StartFirst();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the usual start takes well under a second";
  ASSERT_EQ(CloseFirst(*program), 0) << program->Log();

  const TIniFile settings(SettingsFile());
  EXPECT_EQ(settings.ReadString("FIRE_FILES", "FIRE_COUNT", ""), std::to_string(c.Expected.size()));
  // The stored list is numbered from 1 without gaps: for a count of 1000000, d.bin moves from
  // file7 to FILE3 and the stored count is 3.
  for (size_t i = 0; i < c.Expected.size(); ++i)
    EXPECT_EQ(settings.ReadString("FIRE_FILES", "FILE" + std::to_string(i + 1), ""), w + c.Expected[i]) << i + 1;
  EXPECT_EQ(settings.ReadString("FIRE_FILES", "FILE1000001", ""), w + "c.bin") << "keys are never deleted";
}

// The count is the highest key number looked at, not the length of the list: 5 reaches FILE1 and
// FILE5 but not file7, and 1000000 stops just short of FILE1000001. A negative count, or one that
// does not fit a 32-bit integer, gives an empty list.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, RecentCountTest,
    ::testing::Values(TCountCase{"Largest", "2147483647", {"a.bin", "b.bin", "d.bin", "c.bin", "f.bin"}},
                      TCountCase{"BeyondAnInteger", "2147483648", {}},
                      TCountCase{"Negative", "-1", {}},
                      TCountCase{"AMillion", "1000000", {"a.bin", "b.bin", "d.bin"}},
                      TCountCase{"Five", "5", {"a.bin", "b.bin"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

// The channel between two real starts of the built program under conditions that a user's own
// other programs can bring about.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/startup/Programfixture.h"

namespace {

using namespace peertest;
using namespace programtest;

// Once the start-up work (the board's calibration, the first painting) is done: no processor time
// used for half a second.
bool SettlesWithin20s(pid_t pid) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    const double before = CpuSeconds(pid);
    std::this_thread::sleep_for(500ms);
    if (CpuSeconds(pid) == before) return true;
  }
  return false;
}

// 400 connections that never send anything, against a limit of 256 descriptors: the program
// neither fills its table with them nor spins, and the hand-over works while they stay (once
// the ones it took have been dropped) and after they have gone.
TEST_F(ProgramTest, IdleConnectionsBeyondTheDescriptorLimitLeaveTheHandOverWorking) {
  auto first = StartFirst();
  const pid_t pid = first->Pid();
  ASSERT_TRUE(LimitDescriptors(pid, 256));
  ASSERT_TRUE(SettlesWithin20s(pid));
  const size_t open = Descriptors(pid).size();

  std::vector<int> idle = IdleConnections(EndpointFile(pid, ".sock"), 400);
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(3s);
  const double used = CpuSeconds(pid) - before;
  EXPECT_LT(used, 0.3) << "processor seconds used in 3 s";
  RecordProperty("CpuSecondsIn3s", std::to_string(used));
  EXPECT_LE(Descriptors(pid).size(), open + 16) << "idle connections take few descriptors";

  const testsupport::Bytes staying = RandomImage(4096), gone = RandomImage(8192);
  testsupport::WriteFileBytes(Work + "/staying.bin", staying);
  testsupport::WriteFileBytes(Work + "/gone.bin", gone);
  auto second = Start({"staying.bin"});
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(BackFile()), staying) << "handed over while they stay";

  for (int fd : idle) close(fd);
  auto third = Start({"gone.bin"});
  EXPECT_EQ(third->ExitCode(), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(BackFile()), gone) << "handed over after they have gone";
  EXPECT_EQ(CloseFirst(*first), 0);
}

// Without a runtime folder the meeting folder's name in the temporary folder (here one of the
// case's own) is anybody's to take first.
class NoRuntimeFolderTest : public ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    unsetenv("XDG_RUNTIME_DIR");
    testsupport::MakeFolder(Temp);
    ASSERT_EQ(chmod(Temp.c_str(), 01777), 0);
    setenv("TMPDIR", Temp.c_str(), 1);
  }

  // Another user's link in place of the name, to a folder that would pass every check.
  void PlantLink() {
    testsupport::MakeFolder(Folder / "elsewhere");
    ASSERT_EQ(chmod((Folder / "elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((Folder / "elsewhere").c_str(), Planted.c_str()), 0);
  }

  std::string Temp = Folder / "tmp";
  std::string Planted = Temp + "/tavlik-" + std::to_string(geteuid());
};

constexpr const char* Refusal = "Tavlik: no private folder to meet other instances in";

class PlantedNameTest : public NoRuntimeFolderTest, public ::testing::WithParamInterface<const char*> {};

// The user's starts meet in the user's cache instead: the second hands its file over and ends.
TEST_P(PlantedNameTest, TwoStartsOfTheUserStillMeet) {
  const std::string planted = GetParam();
  if (planted == "ForeignFolder") {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    testsupport::MakeFolder(Planted);
    ASSERT_EQ(chown(Planted.c_str(), 65534, 65534), 0);
  } else {
    PlantLink();
  }
  auto first = StartFirst();
  const testsupport::Bytes image = RandomImage(4096);
  testsupport::WriteFileBytes(Work + "/image.bin", image);
  auto second = Start({"image.bin"});
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(BackFile()), image) << "handed over to the first start";
  EXPECT_TRUE(testsupport::PathExists(Folder / "home/.cache/tavlik"));
  EXPECT_EQ(CloseFirst(*first), 0);
  EXPECT_EQ(first->Log().find(Refusal), std::string::npos) << first->Log();
  EXPECT_EQ(second->Log().find(Refusal), std::string::npos) << second->Log();
  EXPECT_TRUE(std::filesystem::is_empty(Planted)) << "nothing was put into the planted name";
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedNameTest, ::testing::Values("ForeignFolder", "Link"),
                         [](const auto& info) { return std::string(info.param); });

// Nor can the cache hold one (its sockets' names would be too long): the program says so once
// and runs on its own.
TEST_F(NoRuntimeFolderTest, WithoutAnyPrivateFolderTheProgramSaysSoOnce) {
  PlantLink();
  const std::string cache = Folder / std::string(80, 'c');
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  auto first = Start();
  const unsigned long window = MainXWindow();
  ASSERT_NE(window, 0u);
  RequestXWindowClose(window);
  EXPECT_EQ(first->ExitCode(), 0);
  const std::string log = first->Log();
  const std::string line = std::string(Refusal) + " (tried " + Planted + ", " + cache +
                           "/tavlik); this one runs on its own.\n";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(Refusal, at + 1), std::string::npos) << "said once: " << log;
}

}  // namespace

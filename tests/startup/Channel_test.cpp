// The channel between two real starts of the built program under conditions that a user's own
// other programs can bring about.
#include <unistd.h>

#include <thread>

#include "tests/startup/Programfixture.h"

namespace {

using namespace peertest;
using namespace programtest;

// 400 connections that never send anything, against a limit of 256 descriptors: the program
// neither fills its table with them nor spins, and the hand-over works while they stay (once
// the ones it took have been dropped) and after they have gone.
TEST_F(ProgramTest, IdleConnectionsBeyondTheDescriptorLimitLeaveTheHandOverWorking) {
  auto first = StartFirst();
  const pid_t pid = first->Pid();
  ASSERT_TRUE(LimitDescriptors(pid, 256));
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

}  // namespace

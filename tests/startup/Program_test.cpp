// Two real starts of the built program: the hand-over between them.
#include <thread>

#include "platform/Messages.h"
#include "tests/startup/Programfixture.h"

namespace {

using namespace peertest;
using namespace programtest;

// The running instance makes the joined name its file and programs it before the second start
// ends; the other tool is asked to close at both starts.
TEST_F(ProgramTest, SecondStartWithArgumentsIsProgrammedByTheRunningInstance) {
  auto other = StartPeer("KOLT SN Tools");
  auto first = StartFirst();
  EXPECT_EQ(other->ExitCode(), 0) << "the first start asked the other tool to close";

  const testsupport::Bytes image = RandomImage(8192);
  testsupport::WriteFileBytes(Work + "/a b c.bin", image);
  auto again = StartPeer("KOLT SN Tools");
  auto second = Start({"a", "b", "c.bin"});
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_TRUE(Contains(again->Lines(), "close")) << "the second start asked the other tool to close";
  EXPECT_EQ(testsupport::ReadFileBytes(BackFile()), image) << "programmed before the second start ended";
  // The text went with the second start: an X11 clipboard lives with its owner (or a manager).

  EXPECT_EQ(CloseFirst(*first), 0);
  EXPECT_NE(Settings().find("a b c.bin"), std::string::npos)
      << "the handed-over file is the current one";
}

TEST_F(ProgramTest, SecondStartWithoutArgumentsChangesNothing) {
  auto first = StartFirst();
  PutClipboardText("kept");
  auto second = Start();
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_EQ(ClipboardText(), "kept");
  EXPECT_FALSE(testsupport::PathExists(BackFile()));
  EXPECT_EQ(CloseFirst(*first), 0);
  EXPECT_EQ(Settings().find("kept"), std::string::npos);
}

// A second start that arrives while the first programs is refused at once; the run goes on to
// its end. 512 KB as a series of eight 64 KB banks takes seconds through the parallel board.
TEST_F(ProgramTest, SecondStartWhileProgrammingIsRefusedAndTheRunEndsInSuccess) {
  const testsupport::Bytes image = RandomImage(0x80000);
  for (int i = 0; i < 8; ++i)
    testsupport::WriteFileBytes(Work + "/fw.b0" + std::to_string(i),
                                testsupport::Bytes(image.begin() + i * 0x10000, image.begin() + (i + 1) * 0x10000));
  testsupport::WriteTextFile(SettingsFile(), "[APP]\nISPBOARD=0\nPARALLEL_IIC_DELAY=3\n");
  testsupport::WriteFileBytes(Work + "/other.bin", RandomImage(4096));

  auto first = Start({"fw.b00"});
  for (auto end = std::chrono::steady_clock::now() + 60s;
       !FindWindowA(nullptr, "KOLT Isp Tools") && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(3s);  // shown, erased and into the pages, which take over ten seconds more

  auto second = Start({"other.bin"});
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_FALSE(testsupport::PathExists(BackFile())) << "the second start ended before the run did";

  for (auto end = std::chrono::steady_clock::now() + 120s;
       !testsupport::PathExists(BackFile()) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testsupport::ReadFileBytes(BackFile()), image) << "the run ended in success";
  EXPECT_EQ(CloseFirst(*first), 0);
  const std::string settings = Settings();
  EXPECT_NE(settings.find("fw.b00"), std::string::npos);
  EXPECT_EQ(settings.find("other.bin"), std::string::npos) << "the refused file never became current";
}

// A hand-edited base of -1, with no target to reach: standard error names the base that the board
// uses (its registers run on through 0 and 1), once.
TEST_F(ProgramTest, AnUnreachableParallelBaseIsNamedAsTheBoardUsesIt) {
  setenv("TAVLIK_SIMULATE", "NOSUCHPART", 1);  // nothing attached, and no real port is touched
  testsupport::WriteTextFile(SettingsFile(), "[APP]\nISPBOARD=0\n[CUSTOM]\nLPT_BASS_ADDRESS=-1\n");
  auto program = StartFirst();
  EXPECT_EQ(CloseFirst(*program), 0);
  const std::string said = program->Log();
  EXPECT_NE(said.find("parallel port 0xFFFF not reachable"), std::string::npos) << said;
  EXPECT_EQ(said.find("parallel port 0x1 "), std::string::npos) << said;
  EXPECT_EQ(said.find("parallel port 0x0 "), std::string::npos) << said;
}

}  // namespace

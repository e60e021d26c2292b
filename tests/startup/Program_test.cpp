// Two real starts of the built program, in a session and program folder of their own, on the
// simulated target.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/Clipbrd.h"
#include "platform/Messages.h"
#include "tests/ipc/Peertest.h"

extern char** environ;

namespace {

using namespace peertest;
using namespace std::chrono_literals;

// One start of the program, from the working folder given.
class TProgram {
public:
  TProgram(const std::string& program, const std::string& folder, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgram() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  // The exit code once the start has ended (within 60 s), or -1.
  int ExitCode() {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

private:
  pid_t FPid = -1;
};

class ProgramTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    setenv("TAVLIK_SIMULATE", "W25X40", 1);
    std::filesystem::copy(testsupport::BuiltBinFolder(), Program, std::filesystem::copy_options::recursive);
    testsupport::MakeFolder(Work);
  }

  std::unique_ptr<TProgram> Start(std::vector<std::string> args = {}) {
    return std::make_unique<TProgram>(Program + "/Tavlik", Work, std::move(args));
  }
  // The first start, once its main window can be found.
  std::unique_ptr<TProgram> StartFirst() {
    auto first = Start();
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (FindWindowA(nullptr, "KOLT Isp Tools")) return first;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the main window did not come up";
    return first;
  }
  // Asks the running instance to close, as the window manager would; it writes its settings.
  int CloseFirst(TProgram& first) {
    SendMessageA(FindWindowA(nullptr, "KOLT Isp Tools"), WM_CLOSE, 0, 0);
    return first.ExitCode();
  }
  std::string BackFile() const { return Program + "/mcu/fr.b"; }

  std::string Program = Folder / "program";
  std::string Work = Folder / "work";
};

testsupport::Bytes RandomImage(size_t size) {
  std::mt19937 random(7);
  testsupport::Bytes image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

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
  EXPECT_NE(testsupport::ReadTextFile(Program + "/Tavlik.ini").find("a b c.bin"), std::string::npos)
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
  EXPECT_EQ(testsupport::ReadTextFile(Program + "/Tavlik.ini").find("kept"), std::string::npos);
}

}  // namespace

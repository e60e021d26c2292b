// Windows found by title across processes, messages sent between them, and the desktop clipboard
// between them; runs under an X server of its own (Xvfb).
#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Clipbrd.h"
#include "platform/Messages.h"
#include "platform/Remotewindows.h"
#include "tests/ipc/Ipcpeer.h"
#include "tests/ipc/Peertest.h"
#include "tests/support/Testsupport.h"

namespace {

using namespace peertest;

int ListenRaw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = SocketAddress(path);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class PumpTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Found by title; sent messages come back with the receiver's result, posted ones arrive;
// WM_CLOSE reaches the window. In Qt's loop, in the plug-in's pumping and in a nested loop.
TEST_P(PumpTest, FindsAnotherProcesssWindowAndSendReturnsItsResult) {
  auto peer = StartPeer("Peer window", GetParam());
  HWND wnd = FindWindowA(nullptr, "Peer window");
  ASSERT_NE(wnd, nullptr);
  EXPECT_TRUE(IsWindow(wnd));
  EXPECT_EQ(FindWindowA(nullptr, "Peer windo"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Peer window"), wnd) << "one handle per window";

  EXPECT_EQ(SendMessageA(wnd, peer::Echo, 7, -5), 6995);
  EXPECT_TRUE(Contains(peer->Lines(), MessageLine(peer::Echo, 7, -5)));
  EXPECT_EQ(SendMessageA(wnd, peer::Echo, 0x123456789, 1), 0x123456789LL * 1000 + 1) << "full-width parameters";

  EXPECT_TRUE(PostMessageA(wnd, peer::Echo, 3, 4));
  EXPECT_TRUE(peer->WaitFor(MessageLine(peer::Echo, 3, 4)));

  EXPECT_EQ(SendMessageA(wnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(Contains(peer->Lines(), "close"));
  EXPECT_EQ(peer->ExitCode(), 0);
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_EQ(FindWindowA(nullptr, "Peer window"), nullptr);
  EXPECT_TRUE(FolderEntries().empty()) << "a process takes its endpoint away when it ends";
}

INSTANTIATE_TEST_SUITE_P(Pumps, PumpTest, ::testing::Values("exec", "process", "nested"));

TEST_F(SessionTest, AProcessWithoutQtApplicationIsNotFound) {
  auto peer = StartPeer("No application", "noapp");
  EXPECT_EQ(FindWindowA(nullptr, "No application"), nullptr);
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(SessionTest, EndpointOfAKilledProcessIsSkippedAndRemoved) {
  auto killed = StartPeer("Twin");
  HWND old = FindWindowA(nullptr, "Twin");
  ASSERT_NE(old, nullptr);
  killed->Kill();
  ASSERT_EQ(FolderEntries().size(), 2u) << "the killed process left its socket and list";
  EXPECT_FALSE(IsWindow(old));
  EXPECT_EQ(SendMessageA(old, peer::Echo, 1, 1), 0);
  EXPECT_FALSE(PostMessageA(old, peer::Echo, 1, 1));
  EXPECT_EQ(FindWindowA(nullptr, "Twin"), nullptr);
  EXPECT_TRUE(FolderEntries().empty()) << "the dead endpoint is cleared";

  // A dead endpoint that sorts before the live one with the same title: a socket file nobody
  // listens on any more.
  testsupport::WriteTextFile(IpcPath("0-stale.win"), "1 5477696e\n");  // "Twin"
  int fd = ListenRaw(IpcPath("0-stale.sock"));
  ASSERT_GE(fd, 0);
  close(fd);

  auto live = StartPeer("Twin");
  HWND wnd = FindWindowA(nullptr, "Twin");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(SendMessageA(wnd, peer::Echo, 2, 3), 2003);
  EXPECT_FALSE(testsupport::PathExists(IpcPath("0-stale.win")));
  EXPECT_FALSE(testsupport::PathExists(IpcPath("0-stale.sock")));
}

TEST_F(SessionTest, ReceiverThatDiesDuringTheSendReleasesTheSenderWithZero) {
  auto peer = StartPeer("Mortal");
  HWND wnd = FindWindowA(nullptr, "Mortal");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(SendMessageA(wnd, peer::Die, 0, 0), 0);
  EXPECT_EQ(peer->ExitCode(), 3);
  EXPECT_FALSE(IsWindow(wnd));
}

// A device notice points at its header in the sender's memory, which means nothing to another
// process: the receiver would read whatever lies at that address. Only notices without one travel.
TEST_F(SessionTest, ADeviceNoticeWithAHeaderIsNotTakenFromAnotherProcess) {
  constexpr WPARAM RemoveComplete = 0x8004, NodesChanged = 0x0007;
  auto peer = StartPeer("Device owner");
  HWND wnd = FindWindowA(nullptr, "Device owner");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(SendMessageA(wnd, WM_DEVICECHANGE, RemoveComplete, 0x1000), 0);
  EXPECT_TRUE(PostMessageA(wnd, WM_DEVICECHANGE, RemoveComplete, 0x2000));
  EXPECT_EQ(SendMessageA(wnd, WM_DEVICECHANGE, NodesChanged, 0), 0);
  EXPECT_TRUE(PostMessageA(wnd, peer::Echo, 5, 5));
  ASSERT_TRUE(peer->WaitFor(MessageLine(peer::Echo, 5, 5)));
  const auto lines = peer->Lines();
  EXPECT_TRUE(Contains(lines, MessageLine(WM_DEVICECHANGE, NodesChanged, 0)));
  EXPECT_FALSE(Contains(lines, MessageLine(WM_DEVICECHANGE, RemoveComplete, 0x1000)));
  EXPECT_FALSE(Contains(lines, MessageLine(WM_DEVICECHANGE, RemoveComplete, 0x2000)));
}

// The sender keeps serving the X server while it waits: the receiver reads the clipboard text
// that the sender owns. Also with the layer's own application object in the sender.
TEST_F(SessionTest, ClipboardTextOfTheWaitingSenderIsReadByTheReceiver) {
  auto peer = StartPeer("Reader");
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  char text[] = "C:/some file.qbn";
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  ASSERT_TRUE(CloseClipboard());

  HWND wnd = FindWindowA(nullptr, "Reader");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(SendMessageA(wnd, peer::ReadClipboard, 0, 0), 16);
  EXPECT_TRUE(Contains(peer->Lines(), "clipboard C:/some file.qbn"));

  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(SendMessageA(wnd, peer::ReadClipboard, 0, 0), -1) << "an emptied clipboard has no text";
}

// While it waits, the sender handles what is sent to its own windows (a call back from the
// receiver's handler), as a Windows thread does inside SendMessage.
TEST_F(SessionTest, SenderHandlesMessagesToItsOwnWindowsWhileItWaits) {
  struct TSenderWindow : TMessageTarget {
    void WndProc(TMessage& m) override {
      if (m.Msg == peer::CallBackArrived) m.Result = 41;
    }
  } sender;
  ASSERT_TRUE(EnsureGuiApplication());
  HWND own = AllocateHWnd(&sender);
  SetTopLevelWindowTitle(own, peer::SenderTitle);
  auto peer = StartPeer("Caller");
  EXPECT_EQ(SendMessageA(FindWindowA(nullptr, "Caller"), peer::CallBack, 0, 0), 42);
  DeallocateHWnd(own);
}

TEST_F(SessionTest, MeetingFolderIsPrivate) {
  EXPECT_EQ(IpcFolder(), Runtime + "/tavlik");
  struct stat st{};
  ASSERT_EQ(lstat((Runtime + "/tavlik").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // Open to others: not used.
  chmod((Runtime + "/tavlik").c_str(), 0755);
  EXPECT_EQ(IpcFolder(), "");
  // A link in its place, even to a private folder: not used.
  rmdir((Runtime + "/tavlik").c_str());
  testsupport::MakeFolder(Folder / "elsewhere");
  chmod((Folder / "elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink((Folder / "elsewhere").c_str(), (Runtime + "/tavlik").c_str()), 0);
  EXPECT_EQ(IpcFolder(), "");
  auto peer = StartPeer("Unsafe");  // it starts, but nobody can find it
  EXPECT_EQ(FindWindowA(nullptr, "Unsafe"), nullptr);
}

// ---- another user -----------------------------------------------------------------------------

constexpr uid_t Nobody = 65534;

// A child process that is the user nobody to its peers and root to the files it reaches (so it
// gets into the private folder); it runs the function and ends with its result.
template <class F>
pid_t ForkAsNobody(F f) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(Nobody, Nobody, 0) != 0 || setresuid(Nobody, Nobody, 0) != 0) _exit(100);
    setfsuid(0);
    _exit(f());
  }
  return pid;
}

template <class F>
int AsNobody(F f) {
  pid_t pid = ForkAsNobody(f);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Sends the request and reads what comes back until the receiver closes.
std::string Exchange(const std::string& socketPath, const std::string& request) {
  int fd = ConnectToSocket(socketPath);
  if (fd < 0) return "no connection";
  std::string answer;
  if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[64];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

class ForeignUserTest : public SessionTest {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    SessionTest::SetUp();
  }
};

TEST_F(ForeignUserTest, ReceiverRefusesAPeerOfAnotherUser) {
  auto peer = StartPeer("Guarded");
  std::string list, socketPath;
  for (const std::string& name : FolderEntries()) {
    if (name.ends_with(".win")) list = IpcPath(name);
    if (name.ends_with(".sock")) socketPath = IpcPath(name);
  }
  ASSERT_FALSE(socketPath.empty());
  const std::string request = EchoRequest(std::stoull(testsupport::ReadTextFile(list)));

  EXPECT_EQ(AsNobody([&] { return Exchange(socketPath, request).empty() ? 0 : 1; }), 0)
      << "nobody's request gets no answer";
  EXPECT_FALSE(Contains(peer->Lines(), MessageLine(peer::Echo, 9, 9)));
  // The same request of the same user is answered: the refusal was for the user alone.
  EXPECT_EQ(Exchange(socketPath, request).size(), 16u);
  EXPECT_TRUE(Contains(peer->Lines(), MessageLine(peer::Echo, 9, 9)));
}

TEST_F(ForeignUserTest, SenderRefusesAListenerOfAnotherUser) {
  ASSERT_FALSE(IpcFolder().empty());
  testsupport::WriteTextFile(IpcPath("1-foreign.win"), "1 466f726569676e\n");  // "Foreign"
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string path = IpcPath("1-foreign.sock");
  pid_t pid = ForkAsNobody([&] {
    int fd = ListenRaw(path);
    if (fd < 0 || write(ready[1], "r", 1) != 1) return 1;
    for (;;) pause();
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  int fd = ConnectToSocket(path);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(IsSameUserPeer(fd));
  close(fd);
  EXPECT_EQ(FindWindowA(nullptr, "Foreign"), nullptr);
  EXPECT_TRUE(testsupport::PathExists(path)) << "a live endpoint of another user is left alone";

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(IsSameUserPeer(pair[0]));
  close(pair[0]);
  close(pair[1]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace

/*
 * Starts the peer program as a child process and follows it through the record file it appends to,
 * polling because the two share no other signal here. SessionTest::SetUp points the environment at
 * folders of the case before StartPeer spawns a peer, which inherits it. TPeer owns the process id
 * and sets it to -1 once the child has been reaped.
 */
#include "tests/ipc/Peertest.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/Clipbrd.h"
#include "platform/Winapi.h"

extern char** environ;

namespace peertest {

using namespace std::chrono_literals;

namespace {

// Polls the condition for up to 20 s.
template <class F>
bool Within20s(F condition) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

std::vector<std::string> ReadLines(const std::string& path) {
  std::istringstream in(testsupport::ReadTextFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string MessageLine(UINT msg, WPARAM wParam, LPARAM lParam) {
  return std::to_string(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
}

void PutClipboardText(const char* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(CF_TEXT, const_cast<char*>(text)));
  ASSERT_TRUE(CloseClipboard());
}

std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return "(no clipboard)";
  const char* text = static_cast<const char*>(GetClipboardData(CF_TEXT));
  // Copied while the clipboard is still open, so the result does not depend on the pointer after
  // the close.
  std::string copy = text ? text : "(none)";
  CloseClipboard();
  return copy;
}

TPeer::TPeer(const std::string& record, const std::string& title, const std::string& pump) : FRecord(record) {
  std::vector<std::string> args{IPC_PEER, record, title, pump};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn. With
  // the program's name they make the four arguments the peer insists on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&FPid, IPC_PEER, nullptr, nullptr, argv.data(), environ) != 0) FPid = -1;
}

TPeer::~TPeer() {
  // The test matters: kill with -1 would signal every process this one may signal.
  if (FPid > 0) Kill();
}

std::vector<std::string> TPeer::Lines() const { return ReadLines(FRecord); }

bool TPeer::WaitFor(const std::string& line) const {
  return Within20s([&] { return Contains(Lines(), line); });
}

// A failed spawn answers at once instead of waiting 20 s for a line that cannot come.
bool TPeer::Ready() const { return FPid > 0 && WaitFor("ready"); }

int TPeer::ExitCode() {
  int status = 0;
  // WNOHANG keeps each try from blocking. On a timeout FPid stays set, so the destructor still
  // kills the peer.
  if (!Within20s([&] { return waitpid(FPid, &status, WNOHANG) == FPid; })) return -1;
  FPid = -1;
  // An end by a signal gives -1, just as a timeout does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TPeer::Kill() {
  kill(FPid, SIGKILL);
  // Reaps the child, so the process is gone when Kill returns.
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

void SessionTest::SetUp() {
  Runtime = Folder / "run";
  ASSERT_EQ(mkdir(Runtime.c_str(), 0700), 0);
  testsupport::MakeFolder(Folder / "home");
  setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
  setenv("HOME", (Folder / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Folder / "home/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Folder / "home/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (Folder / "home/.cache").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

std::unique_ptr<TPeer> SessionTest::StartPeer(const std::string& title, const std::string& pump) {
  // The peer appends to its record, so each gets a new file (peer1.txt, peer2.txt); in a shared
  // one an earlier "ready" would pass for its own.
  auto peer = std::make_unique<TPeer>(Folder / ("peer" + std::to_string(++Peers) + ".txt"), title, pump);
  EXPECT_TRUE(peer->Ready()) << title << " did not start";
  return peer;
}

std::vector<std::string> SessionTest::FolderEntries() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((Runtime + "/tavlik/*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileA(search, &data));
  FindClose(search);
  return names;
}

}  // namespace peertest

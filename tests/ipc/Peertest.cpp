/*
 * Runs peer processes for the cases and watches them from outside, through their record files,
 * /proc and their sockets. SetUp points the environment at the case's own folders, and it has to
 * run before StartPeer, because a peer inherits the environment at its start. StartPeer returns
 * after the peer has recorded "ready" or the wait has failed. From then on a case can find the
 * peer's endpoint files by process number and connect to its socket directly, without the layer's
 * sending code.
 */
#include "tests/ipc/Peertest.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/Clipbrd.h"
#include "platform/Winapi.h"
#include "tests/ipc/Ipcpeer.h"

extern char** environ;

namespace peertest {

using namespace std::chrono_literals;

namespace {

// Polls the condition for up to 20 s.
template <class F>
bool Within20s(F condition) {
  // The steady clock keeps the limit at 20 s even if the system time is changed meanwhile.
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

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and its last byte is never written, so the path stays terminated;
  // a longer one is cut off.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

namespace {

int Connect(const std::string& path, int flags) {
  // With SOCK_NONBLOCK, connect fails at once when the listener's queue is full, where a blocking
  // socket would wait for room. IdleConnections relies on this to get through all its attempts.
  int fd = socket(AF_UNIX, SOCK_STREAM | flags, 0);
  sockaddr_un address = SocketAddress(path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int ConnectToSocket(const std::string& path) { return Connect(path, 0); }

std::vector<int> IdleConnections(const std::string& path, int count) {
  std::vector<int> connections;
  for (int i = 0; i < count; ++i)
    if (int fd = Connect(path, SOCK_NONBLOCK); fd >= 0) connections.push_back(fd);
  return connections;
}

std::string EchoRequest(std::uint64_t serial) {
  // The fields fill 4 + 2 + 2 + 4 * 8 = 40 bytes without padding, so no undefined bytes are sent.
  // A case that stops after 20 bytes has sent the serial whole and half of msg.
  struct {
    std::uint32_t magic = 0x4B4C5654;
    std::uint16_t version = 1, kind = 1;
    std::uint64_t serial, msg = peer::Echo, wParam = 9, lParam = 9;
  } request;
  request.serial = serial;
  return std::string(reinterpret_cast<const char*>(&request), sizeof request);
}

double CpuSeconds(pid_t pid) {
  // The fields after the command name, which is in parentheses and may hold blanks.
  const std::string stat = testsupport::ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis is the one to look for, as the name may contain some itself: in "12 (a)
  // b) S 1" the fields start at S.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int i = 0; i < 11; ++i) fields >> field;  // state .. cmajflt
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  // Both counts are in clock ticks: at 100 ticks a second, 250 of them make 2.5 s.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<int> Descriptors(pid_t pid) {
  std::vector<int> descriptors;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return descriptors;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') descriptors.push_back(std::atoi(entry->d_name));
  closedir(dir);
  std::sort(descriptors.begin(), descriptors.end());
  return descriptors;
}

bool LimitDescriptors(pid_t pid, unsigned limit) {
  // A limit of 12 allows the numbers 0 to 11. Descriptors already open at or above it stay open.
  const rlimit descriptors{limit, limit};
  return prlimit(pid, RLIMIT_NOFILE, &descriptors, nullptr) == 0;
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
  // Copied before the clipboard is closed, since the pointer is only good while it is open.
  std::string copy = text ? text : "(none)";
  CloseClipboard();
  return copy;
}

TPeer::TPeer(const std::string& record, const std::string& title, const std::string& pump) : FRecord(record) {
  std::vector<std::string> args{IPC_PEER, record, title, pump};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn is
  // done.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Only the standard streams go with it, so that its descriptors are its own.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (posix_spawn(&FPid, IPC_PEER, &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

TPeer::~TPeer() {
  // The test matters: kill with -1 would signal every process this user may signal.
  if (FPid > 0) Kill();
}

std::vector<std::string> TPeer::Lines() const { return ReadLines(FRecord); }

bool TPeer::WaitFor(const std::string& line) const {
  return Within20s([&] { return Contains(Lines(), line); });
}

bool TPeer::Ready() const { return FPid > 0 && WaitFor("ready"); }

int TPeer::ExitCode() {
  int status = 0;
  // waitpid gives 0 while the peer still runs. After a timeout FPid is kept, so the destructor
  // still kills the peer; an end by a signal also gives -1.
  if (!Within20s([&] { return waitpid(FPid, &status, WNOHANG) == FPid; })) return -1;
  FPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TPeer::Kill() {
  kill(FPid, SIGKILL);
  // Waits until the process is really gone, so a case can check at once what it left behind.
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
  // Each peer gets a record of its own, as peers append: a second one sharing the file would seem
  // ready by the first one's line.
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

std::string SessionTest::EndpointFile(pid_t pid, const std::string& ending) const {
  // The dash keeps process 12 from matching a file of process 123.
  for (const std::string& name : FolderEntries())
    if (name.starts_with(std::to_string(pid) + "-") && name.ends_with(ending)) return IpcPath(name);
  return {};
}

}  // namespace peertest

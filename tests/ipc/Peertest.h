#pragma once
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Windef.h"
#include "tests/support/Testsupport.h"

// Running the peer program (Ipcpeer.cpp) and cases with a desktop session of their own.
namespace peertest {

std::vector<std::string> ReadLines(const std::string& path);
bool Contains(const std::vector<std::string>& lines, const std::string& line);
std::string MessageLine(UINT msg, WPARAM wParam, LPARAM lParam);

sockaddr_un SocketAddress(const std::string& path);
// A connection to the local socket at the path (blocking), or -1.
int ConnectToSocket(const std::string& path);
// Up to count connections to the socket that send nothing, made without waiting: as many as the
// listener takes. The caller closes them.
std::vector<int> IdleConnections(const std::string& path, int count);
// The request of an Echo (wParam 9, lParam 9) to the window of that number, as the layer writes it.
std::string EchoRequest(std::uint64_t serial);

// Of a running process: the processor time it has used (user and system) in seconds, its open
// descriptors in ascending order, and a new limit of them (soft and hard), which new ones stay below.
double CpuSeconds(pid_t pid);
std::vector<int> Descriptors(pid_t pid);
bool LimitDescriptors(pid_t pid, unsigned limit);

// The desktop clipboard through the layer: puts text in place of what it held; its text, or
// "(none)".
void PutClipboardText(const char* text);
std::string ClipboardText();

// One running peer program; killed on destruction if it still runs.
class TPeer {
public:
  TPeer(const std::string& record, const std::string& title, const std::string& pump);
  ~TPeer();
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  std::vector<std::string> Lines() const;
  bool WaitFor(const std::string& line) const;  // up to 20 s
  bool Ready() const;
  int ExitCode();  // once it has ended by itself (within 20 s), or -1
  void Kill();
  pid_t Pid() const { return FPid; }

private:
  std::string FRecord;
  pid_t FPid = -1;
};

// A case with a runtime folder and home of its own, on the X server it runs under.
class SessionTest : public ::testing::Test {
protected:
  void SetUp() override;
  std::unique_ptr<TPeer> StartPeer(const std::string& title, const std::string& pump = "exec");
  std::string IpcPath(const std::string& name) const { return Runtime + "/tavlik/" + name; }
  std::vector<std::string> FolderEntries() const;  // of the meeting folder
  // The file of the process's endpoint in the meeting folder with that ending (".sock", ".win"),
  // or empty.
  std::string EndpointFile(pid_t pid, const std::string& ending) const;

  testsupport::TTempFolder Folder;
  std::string Runtime;
  int Peers = 0;
};

}  // namespace peertest

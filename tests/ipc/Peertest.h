#pragma once
#include <sys/types.h>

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

  testsupport::TTempFolder Folder;
  std::string Runtime;
  int Peers = 0;
};

}  // namespace peertest

// Nothing at a name the plug-in opens can hold it up: a pipe waits for its other end, a device
// never ends. Images, series members, the debug files and the back file are taken only when they
// are regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Winapi.h"
#include "plugin/Flowunit.h"
#include "plugin/Ispunit.h"
#include "tests/loaders/Loaderfixture.h"

using namespace loadertest;

namespace {

enum class TKind { Fifo, FifoWithWriter, NullDevice, ZeroDevice, Folder };

const char* KindName(TKind kind) {
  switch (kind) {
    case TKind::Fifo: return "a FIFO";
    case TKind::FifoWithWriter: return "a FIFO with a writer";
    case TKind::NullDevice: return "/dev/null";
    case TKind::ZeroDevice: return "/dev/zero";
    case TKind::Folder: return "a folder";
  }
  return "";
}

const TKind Kinds[] = {TKind::Fifo, TKind::FifoWithWriter, TKind::NullDevice, TKind::ZeroDevice,
                       TKind::Folder};

}  // namespace

// A load that would wait ends the test program (SIGALRM) instead of holding up the test run.
class LoaderOpen : public LoaderTest {
protected:
  void SetUp() override {
    LoaderTest::SetUp();
    alarm(30);
  }
  void TearDown() override {
    alarm(0);
    for (int fd : FWriters) close(fd);
    LoaderTest::TearDown();
  }

  // Puts that kind of file at the path; a writer holds a FIFO open with a record waiting in it.
  void Make(TKind kind, const std::string& path) {
    switch (kind) {
      case TKind::Fifo:
      case TKind::FifoWithWriter:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        if (kind == TKind::FifoWithWriter) {
          const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);  // opens at once on Linux
          ASSERT_GE(fd, 0);
          FWriters.push_back(fd);
          ASSERT_EQ(write(fd, HexEnd.data(), HexEnd.size()), static_cast<ssize_t>(HexEnd.size()));
        }
        break;
      case TKind::NullDevice: ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); break;
      case TKind::ZeroDevice: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
      case TKind::Folder: testsupport::MakeFolder(path); break;
    }
  }
  // The file at the path is still what Make put there: nothing was read from a FIFO with a writer
  // or written into it, and nothing replaced it.
  static void ExpectUntouched(TKind kind, const std::string& path) {
    struct stat st{};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    const bool fifo = kind == TKind::Fifo || kind == TKind::FifoWithWriter;
    EXPECT_EQ(S_ISFIFO(st.st_mode), fifo);
    if (kind != TKind::FifoWithWriter) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), HexEnd);
  }

private:
  std::vector<int> FWriters;
};

TEST_F(LoaderOpen, ImageThatIsNoRegularFileFailsAtOnce) {
  for (TKind kind : Kinds) {
    for (const char* ext : {"hex", "bin", "qbn"}) {
      const std::string name = "x" + std::to_string(static_cast<int>(kind)) + "." + ext;
      SCOPED_TRACE(std::string(KindName(kind)) + " as " + name);
      Make(kind, InFolder(name));
      EXPECT_FALSE(Load(name).Loaded());
      EXPECT_EQ(LogLines(), FailureLines(ext[0] == 'q' ? "LoadFile:" : "Load file:", name,
                                         "Not a regular file."));
      ExpectUntouched(kind, InFolder(name));
    }
  }
}

TEST_F(LoaderOpen, SeriesMemberThatIsNoRegularFileFailsAtOnce) {
  for (TKind kind : Kinds) {
    SCOPED_TRACE(KindName(kind));
    const testsupport::TTempFolder files;
    testsupport::WriteTextFile(files / "fw.h00", HexData(0, {1}) + HexEnd);
    Make(kind, files / "fw.h01");
    testsupport::WriteTextFile(files / "fw.h02", HexData(0, {3}) + HexEnd);
    const TImage image = LoadPath(files / "fw.h00");
    ExpectUntouched(kind, files / "fw.h01");
    if (kind == TKind::Folder) {  // no file of that name: the series ends before it
      EXPECT_TRUE(image.Loaded());
      EXPECT_EQ(LogLines(), (Lines{"Load file:" + files / "fw.h00", "Size:000001"}));
      continue;
    }
    EXPECT_FALSE(image.Loaded());
    EXPECT_EQ(LogLines(), (Lines{"Load file:" + files / "fw.h00", "Size:000001",
                                 "Load file:" + files / "fw.h01", "File format error.",
                                 "fw.h01 (file 2 of the series): Not a regular file."}));
  }
}

// The library empties error.txt and 1.txt when it is loaded and a series load writes test1.bin;
// whatever else stands at these names is left alone, and loading goes on.
TEST_F(LoaderOpen, DebugFilesThatAreNoRegularFilesAreSkipped) {
  const char* const names[] = {"error.txt", "1.txt", "test1.bin"};
  for (TKind kind : Kinds) {
    SCOPED_TRACE(KindName(kind));
    LibraryDetach();
    const testsupport::TTempFolder program;
    SetProgramFolderForTesting(program.Path());
    for (const char* name : names) Make(kind, program / name);
    LibraryAttach();
    IspUnit->SetList(&Log);
    EXPECT_EQ(ErrorLog, nullptr);
    EXPECT_EQ(IspUnitLog, nullptr);
    testsupport::WriteTextFile(program / "fw.hex", HexData(0, {1}) + HexEnd);
    EXPECT_TRUE(LoadPath(program / "fw.hex").Loaded());
    for (const char* name : names) ExpectUntouched(kind, program / name);
  }
  SetProgramFolderForTesting(Folder.Path());
}

TEST_F(LoaderOpen, BackFileThatIsNoRegularFileCountsAsNone) {
  testsupport::MakeFolder(InFolder("mcu"));
  for (TKind kind : Kinds) {
    SCOPED_TRACE(KindName(kind));
    Make(kind, InFolder("mcu/fr.b"));
    std::uint32_t length = 7;
    EXPECT_EQ(LoadBackFile(length), nullptr);
    EXPECT_EQ(length, 7u);
    ExpectUntouched(kind, InFolder("mcu/fr.b"));
    std::filesystem::remove(InFolder("mcu/fr.b"));
  }
}

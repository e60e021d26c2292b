// Which folder a process chooses to meet the user's other processes in, when the usual names are
// missing, too long or taken by someone else. $TMPDIR always points into the case's own folder,
// so nothing is made under the real /tmp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Remotewindows.h"
#include "tests/support/Testsupport.h"

namespace {

using testsupport::TTempFolder;

constexpr uid_t Nobody = 65534;

const std::string TmpName = "tmp/tavlik-" + std::to_string(geteuid());
const std::string LongName = std::string(80, 'l');  // leaves too little of a socket address

struct TCase {
  const char* Name;
  std::function<void(const TTempFolder&)> Arrange;
  std::string Expected;  // in the case's folder; empty: none
  bool AsRoot = false;   // needs to give a folder to another user
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

void MakeFolder(const std::string& path, mode_t mode) {
  testsupport::MakeFolder(path);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Another user's link in place of the name in the temporary folder: the link goes to a folder that
// would pass every test, but the name is not the user's.
void PlantLink(const TTempFolder& folder) {
  MakeFolder(folder / "elsewhere", 0700);
  ASSERT_EQ(symlink((folder / "elsewhere").c_str(), (folder / TmpName).c_str()), 0);
}

const std::vector<TCase> Cases = {
    {"FreeNameInTheTemporaryFolder", [](const TTempFolder&) {}, TmpName},
    {"TemporaryFolderWithTrailingSlashes", [](const TTempFolder& f) { setenv("TMPDIR", (f / "tmp//").c_str(), 1); },
     TmpName},
    {"RuntimeFolderFirst",
     [](const TTempFolder& f) {
       MakeFolder(f / "run", 0700);
       setenv("XDG_RUNTIME_DIR", (f / "run").c_str(), 1);
       PlantLink(f);
     },
     "run/tavlik"},
    {"RuntimeFolderOpenToOthersIsPassedOver",
     [](const TTempFolder& f) {
       MakeFolder(f / "run", 0777);
       setenv("XDG_RUNTIME_DIR", (f / "run").c_str(), 1);
     },
     TmpName},
    {"LinkInPlaceOfTheName", PlantLink, "home/.cache/tavlik"},
    {"NameOpenToOthers", [](const TTempFolder& f) { MakeFolder(f / TmpName, 0755); }, "home/.cache/tavlik"},
    {"NameOfAnotherUser",
     [](const TTempFolder& f) {
       MakeFolder(f / TmpName, 0700);
       ASSERT_EQ(chown((f / TmpName).c_str(), Nobody, Nobody), 0);
     },
     "home/.cache/tavlik", true},
    {"TemporaryFolderTooLong",
     [](const TTempFolder& f) {
       MakeFolder(f / LongName, 0777);
       setenv("TMPDIR", (f / LongName).c_str(), 1);
     },
     "home/.cache/tavlik"},
    {"CacheFolderGiven",
     [](const TTempFolder& f) {
       setenv("XDG_CACHE_HOME", (f / "cachehome").c_str(), 1);
       PlantLink(f);
     },
     "cachehome/tavlik"},
    {"CacheFolderGivenAsRelativePath",
     [](const TTempFolder& f) {
       setenv("XDG_CACHE_HOME", "cachehome", 1);
       PlantLink(f);
     },
     "home/.cache/tavlik"},
    {"CacheOpenToOthersWriting",
     [](const TTempFolder& f) {
       PlantLink(f);
       MakeFolder(f / "home/.cache", 0777);
     },
     ""},
    {"LinkInTheCache",
     [](const TTempFolder& f) {
       PlantLink(f);
       MakeFolder(f / "home/.cache", 0700);
       ASSERT_EQ(symlink((f / "elsewhere").c_str(), (f / "home/.cache/tavlik").c_str()), 0);
     },
     ""},
    {"CacheTooLong",
     [](const TTempFolder& f) {
       PlantLink(f);
       setenv("XDG_CACHE_HOME", (f / LongName).c_str(), 1);
     },
     ""},
    {"NoHome",
     [](const TTempFolder& f) {
       PlantLink(f);
       unsetenv("HOME");
     },
     ""},
};

class MeetingFolder : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override {
    if (GetParam().AsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    MakeFolder(Folder / "tmp", 01777);
    MakeFolder(Folder / "home", 0700);
    setenv("TMPDIR", (Folder / "tmp").c_str(), 1);
    setenv("HOME", (Folder / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Folder / "home/.local/share").c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_RUNTIME_DIR");
  }

  TTempFolder Folder;
};

TEST_P(MeetingFolder, IsThePrivateFolderThatCanBeHad) {
  GetParam().Arrange(Folder);
  const std::string folder = IpcFolder();
  if (GetParam().Expected.empty()) {
    EXPECT_EQ(folder, "");
    return;
  }
  ASSERT_EQ(folder, Folder / GetParam().Expected);
  struct stat st{};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(IpcFolder(), folder) << "the same folder every time";
}

INSTANTIATE_TEST_SUITE_P(Cases, MeetingFolder, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

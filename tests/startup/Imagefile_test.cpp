// Real starts of the built program with something at the name of an image, a series member or the
// settings file that is no regular file: a pipe without a writer, a device, a folder. Nothing may
// hold up the window: the run is refused at once and the window takes the next hand-over.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/startup/Programfixture.h"

namespace {

using namespace programtest;

struct TCase {
  const char* Name;
  // Puts the file in place, in the work folder or the program folder, before the first start.
  std::function<void(const std::string& work, const std::string& program)> Make;
  const char* Refused;  // the image handed over first, in the work folder; null: none
};
std::ostream& operator<<(std::ostream& os, const TCase& c) { return os << c.Name; }

void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
void Link(const char* target, const std::string& path) { ASSERT_EQ(symlink(target, path.c_str()), 0); }

const TCase Cases[] = {
    {"FifoAsImage", [](const std::string& w, const std::string&) { Fifo(w + "/x.bin"); }, "x.bin"},
    {"DeviceAsImage", [](const std::string& w, const std::string&) { Link("/dev/zero", w + "/z.hex"); }, "z.hex"},
    {"FolderAsImage", [](const std::string& w, const std::string&) { testsupport::MakeFolder(w + "/d.bin"); },
     "d.bin"},
    {"FifoAsSeriesMember",
     [](const std::string& w, const std::string&) {
       testsupport::WriteFileBytes(w + "/fw.b00", RandomImage(0x100));
       Fifo(w + "/fw.b01");
     },
     "fw.b00"},
    {"FifoAsSettingsFile", [](const std::string&, const std::string& p) { Fifo(p + "/Tavlik.ini"); }, nullptr},
    {"DeviceAsSettingsFile", [](const std::string&, const std::string& p) { Link("/dev/null", p + "/Tavlik.ini"); },
     nullptr},
    {"FolderAsSettingsFile",
     [](const std::string&, const std::string& p) { testsupport::MakeFolder(p + "/Tavlik.ini"); }, nullptr},
};

class ImageFile : public ProgramTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(ImageFile, NothingHoldsUpTheWindow) {
  const TCase& c = GetParam();
  c.Make(Work, Program);
  auto first = StartFirst();
  ASSERT_TRUE(first->Running());

  if (c.Refused) {
    // The second start waits until the running instance has handled the hand-over.
    auto refused = Start({Work + "/" + c.Refused});
    ASSERT_EQ(refused->ExitCode(20s), 0) << "the refused run held up the window";
    EXPECT_FALSE(testsupport::PathExists(BackFile())) << "a refused image was programmed";
  }

  const testsupport::Bytes image = RandomImage(0x3000);
  testsupport::WriteFileBytes(Work + "/good.bin", image);
  auto good = Start({Work + "/good.bin"});
  ASSERT_EQ(good->ExitCode(20s), 0) << "the window did not take the next hand-over";
  EXPECT_EQ(testsupport::ReadFileBytes(BackFile()), image) << "the next hand-over was programmed";

  // A settings file that cannot be read cannot be written either: closing keeps the window open
  // with the write's error, so that start is simply ended.
  if (c.Refused) {
    EXPECT_EQ(CloseFirst(*first), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageFile, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

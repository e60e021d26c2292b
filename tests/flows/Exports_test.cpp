// The flows through the real boundary: the built plug-in mapped with dlopen, driving the
// simulated chip through the interface object the host hands over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <memory>
#include <utility>

#include "platform/Classes.h"
#include "platform/ui/Forms.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"
#include "tests/flows/Imagefiles.h"
#include "tests/support/Testsupport.h"
#include "utilities/Ispmessages.h"

namespace flowtest {
namespace {

using ::testing::ElementsAre;

// Plays the host: it hands the plug-in raw pointers to Adapter and Log, then calls the exported
// operations by name. Calls travel from the plug-in through Adapter to Chip, and the tests read
// the results from Chip, Log and the files in the program folder.
class Exports : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    testsupport::MakeFolder(InFolder("mcu"));
    // Mapped once the program folder is set: loading opens the plug-in's files there.
    Library = std::make_unique<testsupport::TPluginLibrary>();
    // A fatal failure here makes GoogleTest skip the test body, so no entry is looked up in a
    // library that did not load.
    ASSERT_TRUE(Library->Loaded()) << Library->Error();
    Entry<void (*)(void*)>("SetIICInterFace")(&Adapter);
    Entry<void (*)(void*)>("SetInfoList")(&Log);
  }
  void TearDown() override {
    // Library is the first member declared and would be destroyed last, after the Log, Adapter and
    // Chip it points to. Unloading it here lets the plug-in go while those objects and the program
    // folder still exist.
    Library.reset();
    ProgramFolderTest::TearDown();
  }
  template <class F>
  F Entry(const char* name) {
    // The lookup goes by name alone, so F must match the exported function's real signature; the
    // compiler cannot check it.
    return Library->Entry<F>(name);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log[i]);
    return lines;
  }

  std::unique_ptr<testsupport::TPluginLibrary> Library;
  sim::TChip Chip{sim::TChipConfig{sim::FindPart("W25X40")}};
  sim::IicAdapter Adapter{Chip};
  TStringList Log;
};

TEST_F(Exports, WriteFastIspEraseAndReset) {
  const Bytes image = PatternImage(QbnImageSize, 71);
  const std::string file = InFolder("fw.qbn");
  WriteQbnFile(file, image);
  // Copies the flash anew at each call, so every comparison sees the chip as the latest operation
  // left it.
  const auto flash = [&] { return Bytes(Chip.Flash().begin(), Chip.Flash().begin() + QbnImageSize); };

  ASSERT_TRUE(Entry<bool (*)(const char*)>("Write")(file.c_str()));
  EXPECT_EQ(flash(), image);
  EXPECT_EQ(testsupport::ReadFileBytes(InFolder("mcu/fr.b")), image);

  ASSERT_TRUE(Entry<bool (*)(const char*)>("ExtFunc")(file.c_str()));
  // The image equals both the flash and the back file just written, so the fast flow must not fall
  // back to the full one. Its own heading is looked up in the trace file error.txt.
  EXPECT_EQ(Log.IndexOf("Full write ..."), -1);
  EXPECT_NE(testsupport::ReadTextFile(InFolder("error.txt")).find("Fast Write ...\n"), std::string::npos);

  ASSERT_TRUE(Entry<bool (*)()>("Erase")());
  // The exact match also shows that an operation starts a fresh log: no line of the two writes
  // before it remains.
  EXPECT_THAT(Lines(), ElementsAre("Begin ...", "Flash Type:W25X40", "Erase ...", "Reset ..."));
  EXPECT_EQ(flash(), Bytes(QbnImageSize, 0xFF));

  ASSERT_TRUE(Entry<bool (*)()>("Reset")());
  EXPECT_THAT(Lines(), ElementsAre("Begin ...", "Flash Type:W25X40", "Reset ..."));
  EXPECT_FALSE(Chip.InIsp());
  // Erase and Reset leave the back file alone, so it still holds the image although the flash is
  // now blank.
  EXPECT_EQ(testsupport::ReadFileBytes(InFolder("mcu/fr.b")), image);
}

// A refused image file: the loader's lines, with the reason right after "File format error.", end
// the log of Write and ExtFunc alike, and the chip is not touched.
TEST_F(Exports, RefusedImageFilesSayWhy) {
  const auto hexLines = [this](const Bytes& bank) {
    WriteHexFile(InFolder("scratch.hex"), bank);
    std::vector<std::string> lines;
    std::istringstream text(testsupport::ReadTextFile(InFolder("scratch.hex")));
    for (std::string line; std::getline(text, line);) lines.push_back(line + "\n");
    lines.pop_back();  // the end record
    return lines;
  };
  const auto join = [](const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += lines[i];
    return text;
  };
  const std::vector<std::string> bank = hexLines(PatternImage(BankSize, 9));
  const std::string end = ":00000001FF\n";
  const std::string split = ": split the image into a numbered series fw.h00, fw.h01, \u2026 of 64 KB each.";

  std::string badChecksum = join(bank, 20) + end;
  const std::size_t line12 = join(bank, 11).size() + bank[11].size() - 2;  // before the line end
  // The replacement is still a hex digit, so the line stays well formed and can be refused for its
  // checksum only.
  badChecksum[line12] = badChecksum[line12] == '0' ? '1' : '0';
  const std::string pastBank = join(bank, 39) + ":10FFF8000102030405060708090A0B0C0D0E0F1071\n" + end;
  // 128 KB as another tool writes it: the second 64 KB after an upper linear address of 0001.
  const std::string twoBanks = join(bank, bank.size()) + ":020000040001F9\n" + join(bank, bank.size()) + end;
  const std::string linearLine = std::to_string(bank.size() + 1);

  struct TCase {
    const char* What;
    const char* File;
    std::function<void()> Make;
    std::vector<std::string> Loader;  // the lines after "Begin ..." and the time of day
  };
  const auto load = [this](const char* name) { return "Load file:" + InFolder(name); };
  const TCase cases[] = {
      {"binary of 512 KB", "fw.bin", [&] { testsupport::WriteFileBytes(InFolder("fw.bin"), PatternImage(0x80000, 1)); },
       {load("fw.bin"), "File format error.",
        "A binary file holds at most 64 KB (this one has 524288 bytes): split the image into a numbered series "
        "fw.b00, fw.b01, \u2026 of 64 KB each."}},
      {"bad checksum", "fw.hex", [&] { testsupport::WriteTextFile(InFolder("fw.hex"), badChecksum); },
       {load("fw.hex"), "File format error.", "Bad checksum in line 12."}},
      {"record past its bank", "fw.hex", [&] { testsupport::WriteTextFile(InFolder("fw.hex"), pastBank); },
       {load("fw.hex"), "File format error.", "Record in line 40 reaches past its 64 KB bank" + split}},
      {"128 KB in one HEX file", "fw.hex", [&] { testsupport::WriteTextFile(InFolder("fw.hex"), twoBanks); },
       {load("fw.hex"), "File format error.",
        "Linear address record in line " + linearLine + " leaves the 64 KB bank" + split}},
      {"no end record", "fw.hex", [&] { testsupport::WriteTextFile(InFolder("fw.hex"), join(bank, 5)); },
       {load("fw.hex"), "File format error.", "The file ends without an end record."}},
      {"missing", "gone.hex", [] {},
       {load("gone.hex"), "File format error.", "The file cannot be opened: No such file or directory."}},
      {"a FIFO", "x.bin", [&] { ASSERT_EQ(mkfifo(InFolder("x.bin").c_str(), 0644), 0); },
       {load("x.bin"), "File format error.", "Not a regular file."}},
      {"a series member that is a FIFO", "fw.h00",
       [&] {
         // One record and an end record make a valid first member of 16 bytes, hence
         // "Size:000010". The loader therefore goes on to fw.h01 and fails there.
         testsupport::WriteTextFile(InFolder("fw.h00"), join(bank, 1) + end);
         // A plain open of a FIFO for reading waits for a writer, and none ever comes here. The
         // loader has to refuse it by file type or the test would hang.
         ASSERT_EQ(mkfifo(InFolder("fw.h01").c_str(), 0644), 0);
       },
       {load("fw.h00"), "Size:000010", load("fw.h01"), "File format error.",
        "fw.h01 (file 2 of the series): Not a regular file."}},
      {"no QBN header", "fw.qbn", [&] { testsupport::WriteTextFile(InFolder("fw.qbn"), std::string(300, 'x')); },
       {"LoadFile:" + InFolder("fw.qbn"), "File format error.",
        "The file does not begin with the QBN header text Zel QBN V1.0."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Clears what earlier cases left behind: mkfifo fails on an existing name, and a stray fw.h01
    // would join the next series. Removing a file that is not there is no error.
    for (const char* name : {"fw.bin", "fw.hex", "fw.h00", "fw.h01", "x.bin", "fw.qbn"})
      std::filesystem::remove(InFolder(name));
    c.Make();
    const std::string file = InFolder(c.File);
    for (const char* flow : {"Write", "ExtFunc"}) {
      SCOPED_TRACE(flow);
      EXPECT_FALSE(Entry<bool (*)(const char*)>(flow)(file.c_str()));
      // The time of day cannot be predicted, so that line is taken from the log itself. With fewer
      // than two lines logged, the empty text stands in and the comparison fails without an index
      // out of range.
      std::vector<std::string> expected = {"Begin ...", Lines().size() > 1 ? Lines()[1] : ""};
      expected.insert(expected.end(), c.Loader.begin(), c.Loader.end());
      EXPECT_EQ(Lines(), expected);
    }
  }
  // The chip is shared by all the cases, so a single transfer in any of them, by either flow,
  // would show here.
  EXPECT_EQ(Chip.Counters().Transfers, 0u);
  EXPECT_FALSE(testsupport::PathExists(InFolder("mcu/fr.b")));
}

// The host pumps messages between pages; a second operation that reaches the plug-in then must be
// refused without touching the chip, and the running one must go on to its end.
class TReentrantForm : public TForm {
public:
  std::function<void()> OnProgress;
  void WndProc(TMessage& message) override {
    // The callback is taken out before it runs, so it runs once only: neither a progress message
    // sent during the inner calls nor a later page of the outer write can enter it again.
    if (message.Msg == WM_ISP_PROGRESS && OnProgress) std::exchange(OnProgress, nullptr)();
  }
};

TEST_F(Exports, AnOperationArrivingDuringAnotherIsRefused) {
  const Bytes image = PatternImage(QbnImageSize, 5);
  const std::string file = InFolder("fw.qbn");
  WriteQbnFile(file, image);
  TReentrantForm form;
  Entry<void (*)(void*)>("SetMainFrm")(&form);
  std::vector<bool> inner;
  std::vector<std::string> linesBefore;
  std::uint64_t transfersBefore = 0;
  form.OnProgress = [&] {
    linesBefore = Lines();
    transfersBefore = Chip.Counters().Transfers;
    // These calls run inside the outer Write, on its stack, while it is still sending progress
    // messages. Log and transfer count were saved just before, so any trace the four attempts
    // leave shows up below.
    inner.push_back(Entry<bool (*)()>("Erase")());
    inner.push_back(Entry<bool (*)()>("Reset")());
    inner.push_back(Entry<bool (*)(const char*)>("Write")(file.c_str()));
    inner.push_back(Entry<bool (*)(const char*)>("ExtFunc")(file.c_str()));
    EXPECT_EQ(Lines(), linesBefore) << "a refused operation wrote to the log";
    EXPECT_EQ(Chip.Counters().Transfers, transfersBefore) << "a refused operation used the bus";
  };
  ASSERT_TRUE(Entry<bool (*)(const char*)>("Write")(file.c_str()));
  // Four refusals are expected. Had no progress message arrived, the vector would be empty and
  // this would fail too, so the test cannot pass without the nested calls.
  EXPECT_EQ(inner, std::vector<bool>(4, false));
  EXPECT_EQ(Bytes(Chip.Flash().begin(), Chip.Flash().begin() + QbnImageSize), image);
  EXPECT_EQ(Log[Log.Count() - 1], "Reset ...");
  // The form is a local that dies at the end of this body, before TearDown unloads the plug-in, so
  // its pointer is withdrawn first.
  Entry<void (*)(void*)>("SetMainFrm")(nullptr);
}

}  // namespace
}  // namespace flowtest

// Progress messages to the host's main window during programming.
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "plugin/Ispunit.h"
#include "tests/flows/Flowfixture.h"
#include "utilities/Ispmessages.h"

namespace flowtest {
namespace {

// Records each progress message as it is dispatched, with the bursts programmed by then.
class TProgressForm : public TForm {
public:
  explicit TProgressForm(const sim::TChip& chip) : FChip(chip) {}
  void WndProc(TMessage& message) override {
    if (message.Msg != WM_ISP_PROGRESS) return;
    Percents.push_back(static_cast<std::uint32_t>(message.WParam));
    Bursts.push_back(FChip.Counters().Bursts);
  }
  std::vector<std::uint32_t> Percents;
  std::vector<std::uint64_t> Bursts;

private:
  const sim::TChip& FChip;
};

class Progress : public FlowTest {
protected:
  void SetUp() override {
    FlowTest::SetUp();
    UsePart("PS25LV512");
    Form = std::make_unique<TProgressForm>(Chip());
    IspUnit->SetMainForm(Form.get());
  }
  std::unique_ptr<TProgressForm> Form;
};

TEST_F(Progress, WritePostsOneMessagePerPageAndDispatchesBetweenPages) {
  const Bytes image = PatternImage(QbnImageSize, 61);
  ASSERT_TRUE(Run(TFlow::Write, QbnFile(image)));

  // 128 KB cut to the 64 KB flash: 256 pages, percentages over 64 KB.
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < 256; ++i) expected.push_back(i * 25600 / 0x10000);
  expected.push_back(100);
  EXPECT_EQ(Form->Percents, expected);
  // Each message was handled while programming went on, not after the run.
  ASSERT_EQ(Form->Bursts.size(), expected.size());
  EXPECT_EQ(Form->Bursts.front(), 1u);
  EXPECT_LT(Form->Bursts[100], Form->Bursts[200]);
}

TEST_F(Progress, FastPathPostsNone) {
  const Bytes image = PatternImage(0x10000, 62);
  Programmed(image);
  Bytes changed = image;
  changed[0x5123] ^= 0x5A;
  WriteHexFile(InFolder("fw.hex"), changed);
  ASSERT_TRUE(Run(TFlow::ExtFunc, InFolder("fw.hex")));
  ASSERT_EQ(CommandsOf(sim::TCommandKind::SectorCommand).size(), 1u);
  Application->ProcessMessages();
  EXPECT_TRUE(Form->Percents.empty());
}

}  // namespace
}  // namespace flowtest

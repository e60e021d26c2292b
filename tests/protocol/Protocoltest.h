#pragma once
// A simulated chip on the plug-in's interface object, with a log list and a main window that
// keeps the progress messages it is sent.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/ui/Forms.h"
#include "plugin/Chipunit.h"
#include "plugin/Ispunit.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"
#include "tests/support/Testsupport.h"
#include "utilities/Ispmessages.h"

namespace protocoltest {

using Lines = std::vector<std::string>;

class TProgressForm final : public TForm {
public:
  struct TProgress {
    WPARAM Percent;
    std::uint64_t BurstsBefore;  // bursts the chip had taken when the message arrived
  };
  explicit TProgressForm(const sim::TChip& chip) : FChip(chip) {}
  void WndProc(TMessage& message) override {
    if (message.Msg != WM_ISP_PROGRESS) return;
    Received.push_back({message.WParam, FChip.Counters().Bursts});
    if (OnProgress) OnProgress();
  }
  std::vector<TProgress> Received;
  std::vector<WPARAM> Percents() const {
    std::vector<WPARAM> p;
    for (const TProgress& r : Received) p.push_back(r.Percent);
    return p;
  }
  std::function<void()> OnProgress;

private:
  const sim::TChip& FChip;
};

class ProtocolTest : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    LibraryAttach();
    IspUnit->SetList(&Log);
  }
  void TearDown() override {
    LibraryDetach();
    ProgramFolderTest::TearDown();
  }

  // A chip with that part (by its name in the flash table) behind it, on the plug-in's bus.
  sim::TChip& Attach(const char* part, sim::TChipConfig config = {}) {
    config.Part = sim::FindPart(part);
    EXPECT_NE(config.Part, nullptr) << part;
    Adapter.reset();
    Chip = std::make_unique<sim::TChip>(config);
    Adapter = std::make_unique<sim::IicAdapter>(*Chip);
    IspUnit->SetIIC(Adapter.get());
    return *Chip;
  }
  // ISP mode with the flash unprotected and erased, the counters from 0.
  sim::TChip& Erased(const char* part, sim::TChipConfig config = {}) {
    sim::TChip& chip = Attach(part, config);
    EXPECT_EQ(EnterIsp(), IspDone);
    EXPECT_EQ(UnprotectFlash(), IspDone);
    EXPECT_EQ(ChipErase(), IspDone);
    chip.ResetCounters();
    return chip;
  }
  Lines Logged() const {
    Lines lines;
    for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log.Get(i));
    return lines;
  }

  TStringList Log;
  std::unique_ptr<sim::TChip> Chip;
  std::unique_ptr<sim::IicAdapter> Adapter;
};

// Image bytes that are never 0xFF, so that every byte is programmed.
inline testsupport::Bytes Dense(std::size_t length, unsigned seed = 1) {
  testsupport::Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = std::uint8_t((i * 31 + seed * 7) % 255);
  return bytes;
}

}  // namespace protocoltest

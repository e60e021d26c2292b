/*
 * Runs single operations through the global IspUnit against a simulated chip and gathers what they
 * leave behind: log lines, trace text, flash bytes, chip commands and the back file. SetUp
 * attaches the plug-in first, since the log and the chip's adapter are then handed to IspUnit.
 * UsePart can be called again later in a test to change the chip; the log and the program folder
 * stay as they are.
 */
#include "tests/flows/Flowfixture.h"

#include <algorithm>

#include "plugin/Fastunit.h"
#include "plugin/Flowunit.h"
#include "plugin/Ispunit.h"

namespace flowtest {

const char* FlowName(TFlow flow) {
  switch (flow) {
    case TFlow::Write: return "Write";
    case TFlow::ExtFunc: return "ExtFunc";
    case TFlow::Erase: return "Erase";
    case TFlow::Reset: return "Reset";
  }
  return "";
}

void FlowTest::SetUp() {
  ProgramFolderTest::SetUp();
  testsupport::MakeFolder(InFolder("mcu"));
  LibraryAttach();
  IspUnit->SetList(&Log);
  UsePart("W25X40");
}

void FlowTest::TearDown() {
  LibraryDetach();
  ProgramFolderTest::TearDown();
}

// The order matters: IspUnit lets go of the adapter before it is destroyed, and the adapter goes
// before the chip it was built on. References obtained from Chip() before this call no longer
// hold.
void FlowTest::UsePart(const char* part, std::int32_t customId) {
  sim::TChipConfig config;
  config.Part = sim::FindPart(part);
  config.CustomId = customId;
  IspUnit->SetIIC(nullptr);
  FAdapter.reset();
  FChip = std::make_unique<sim::TChip>(config);
  FAdapter = std::make_unique<sim::IicAdapter>(*FChip);
  IspUnit->SetIIC(FAdapter.get());
}

bool FlowTest::Run(TFlow flow, const std::string& file) {
  switch (flow) {
    case TFlow::Write: return RunWrite(file.c_str());
    case TFlow::ExtFunc: return RunExtFunc(file.c_str());
    case TFlow::Erase: return RunErase();
    case TFlow::Reset: return RunReset();
  }
  return false;
}

std::vector<std::string> FlowTest::Lines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log[i]);
  return lines;
}

std::vector<std::string> FlowTest::LastLines(std::size_t count) const {
  const std::vector<std::string> lines = Lines();
  // The smaller of the two counts keeps the start inside the list: asking for 7 of 3 lines returns
  // all 3.
  return {lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

std::string FlowTest::Trace() const { return testsupport::ReadTextFile(InFolder("error.txt")); }

Bytes FlowTest::FlashHead(std::size_t count) {
  const auto begin = Chip().Flash().begin();
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(count));
}

void FlowTest::Programmed(const Bytes& image) {
  // The copy has no bound of its own, so the image must fit in the flash.
  std::copy(image.begin(), image.end(), Chip().Flash().begin());
  PutBackFile(image);
}

std::string FlowTest::QbnFile(const Bytes& image, const std::string& name) const {
  WriteQbnFile(InFolder(name), image);
  return InFolder(name);
}

std::vector<sim::TCommandRecord> FlowTest::CommandsOf(sim::TCommandKind kind) const {
  std::vector<sim::TCommandRecord> found;
  for (const sim::TCommandRecord& command : FChip->Commands())
    if (command.Kind == kind) found.push_back(command);
  return found;
}

}  // namespace flowtest

#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "sim/Simchip.h"
#include "sim/Simiicadapter.h"
#include "tests/flows/Imagefiles.h"
#include "tests/support/Testsupport.h"

namespace flowtest {

enum class TFlow { Write, ExtFunc, Erase, Reset };
const char* FlowName(TFlow flow);

// One plug-in, attached as at library load, wired to a simulated chip and a log list. The program
// folder has its mcu folder, where the back file goes.
class FlowTest : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh chip of the part; the id answers may be replaced (-1: the part's own).
  void UsePart(const char* part, std::int32_t customId = -1);
  sim::TChip& Chip() { return *FChip; }

  bool Run(TFlow flow, const std::string& file = "");
  std::vector<std::string> Lines() const;
  // The last count lines of the log.
  std::vector<std::string> LastLines(std::size_t count) const;

  std::string BackFilePath() const { return InFolder("mcu/fr.b"); }
  Bytes BackFile() const { return testsupport::ReadFileBytes(BackFilePath()); }
  void PutBackFile(const Bytes& bytes) const { testsupport::WriteFileBytes(BackFilePath(), bytes); }
  // The trace written so far.
  std::string Trace() const;
  // The first count bytes of the flash.
  Bytes FlashHead(std::size_t count);
  // Lets the chip hold an image as if it had been programmed, with the back file to match.
  void Programmed(const Bytes& image);
  // A QBN file of the image in the program folder.
  std::string QbnFile(const Bytes& image, const std::string& name = "fw.qbn") const;
  std::vector<sim::TCommandRecord> CommandsOf(sim::TCommandKind kind) const;

  TStringList Log;

private:
  std::unique_ptr<sim::TChip> FChip;
  std::unique_ptr<sim::IicAdapter> FAdapter;
};

}  // namespace flowtest

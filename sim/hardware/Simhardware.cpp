// The entries by which the platform layer reaches the simulated hardware when TAVLIK_SIMULATE
// names a flash part. Both boards share one simulated target, as one target sits behind either.
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "sim/hardware/Simport.h"
#include "sim/hardware/Simusb.h"

#define SIMHW_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

sim::TChip* SimulatedChip(const char* part) {
  static std::map<std::string, std::unique_ptr<sim::TChip>> chips;
  const sim::TFlashPart* flash = sim::FindPart(part ? part : "");
  if (!flash) return nullptr;
  std::unique_ptr<sim::TChip>& chip = chips[flash->Name];
  if (!chip) {
    sim::TChipConfig config;
    config.Part = flash;
    chip = std::make_unique<sim::TChip>(config);
  }
  return chip.get();
}

}  // namespace

SIMHW_ENTRY TPortBackend* TavlikSimulatedPort(const char* part, std::uint16_t base) {
  sim::TChip* chip = SimulatedChip(part);
  if (!chip) return nullptr;
  auto* port = new sim::TSimPort(base, chip);
  port->SetRecording(false);  // the program runs for long; nobody reads the record
  return port;
}

SIMHW_ENTRY TUsbBackend* TavlikSimulatedUsb(const char* part) {
  sim::TChip* chip = SimulatedChip(part);
  if (!chip) return nullptr;
  auto* usb = new sim::TSimUsb;
  usb->SetRecording(false);
  sim::TSimUsbDevice board;
  board.Chip = chip;
  usb->Plug(board);
  return usb;
}

static_assert(std::is_same_v<decltype(&TavlikSimulatedPort), TSimulatedPortEntry>);
static_assert(std::is_same_v<decltype(&TavlikSimulatedUsb), TSimulatedUsbEntry>);

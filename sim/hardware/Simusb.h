#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Cyusb.h"
#include "sim/Simchip.h"

namespace sim {

// One device of the USB class as it is plugged in: by default a USB ISP board.
struct TSimUsbDevice {
  std::uint16_t Vendor = 0x04B4;
  std::vector<std::uint8_t> EndPoints = {0x02, 0x86};  // bulk endpoints of its interface
  int FailingOpens = 0;           // this many opens fail before one succeeds; -1: every one
  bool Late = false;              // answers come after the endpoint's time-out
  int ShortBy = 0;                // answers come this many bytes short
  std::vector<std::uint8_t> FixedAnswer;  // when not empty, the answer to every command
  int UnplugAfterTransfers = -1;  // the board is pulled out at this transfer (counted from 0)
  TChip* Chip = nullptr;          // the target behind the board; null: no acknowledge
};

// What the host did to one device.
struct TSimUsbLog {
  std::vector<std::vector<std::uint8_t>> Requests;  // every OUT transfer's bytes
  std::vector<std::int32_t> AskedLengths;           // every IN transfer's asked length
  int Opens = 0;
  int Resets = 0;
  int Transfers = 0;
};

// Simulated USB devices: the ISP board executes the write (0x93), read (0x92) and delay (0x94)
// commands on its chip and answers with echo and status. Devices keep their index for life;
// plugging and unplugging tell the watchers at once, on the calling thread.
class TSimUsb : public TUsbBackend {
public:
  TSimUsb();
  ~TSimUsb() override;

  std::size_t Plug(const TSimUsbDevice& device);
  void Unplug(std::size_t index);
  bool Present(std::size_t index) const;
  // Changes apply from the next transfer.
  TSimUsbDevice& Device(std::size_t index);
  const TSimUsbLog& Log(std::size_t index) const;
  std::int32_t BoardDelay(std::size_t index) const;
  // Long runs keep only the counts of the logs.
  void SetRecording(bool on) { FRecording = on; }

  std::vector<std::uint64_t> Devices() override;
  std::unique_ptr<TUsbConnection> Open(std::uint64_t device) override;

  struct TBoard;
  bool Recording() const { return FRecording; }

private:
  std::vector<std::shared_ptr<TBoard>> FBoards;
  bool FRecording = true;
};

}  // namespace sim

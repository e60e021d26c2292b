#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Cyusb.h"
#include "platform/Messages.h"
#include "transport/Iicunit.h"

class TForm;

// An event without arguments: the handler bound to its object.
using TBoardEvent = std::function<void()>;

// The USB ISP board: whole I2C transactions on command, a request on the OUT endpoint 0x02 and the
// board's answer on the IN endpoint 0x86. Follows the board through plug and unplug from the
// device-change messages its owner window passes on.
class TCyUsbIIC_Base : public TIICBase {
public:
  // The owner's window receives the device notifications.
  explicit TCyUsbIIC_Base(TForm* owner);
  ~TCyUsbIIC_Base() override;
  bool IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) override;
  bool IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) override;
  void SetDelay(std::int32_t value) override;

  bool SendDelay();
  void OpenDevice();
  void ConfigDevice();
  void FindEndPoints();
  void DeviceChange(TMessage& message);

  bool FArrivalPending = false;
  std::unique_ptr<CCyUSBDevice> FDevice;
  CCyUSBEndPoint* FInEndPt = nullptr;
  CCyUSBEndPoint* FOutEndPt = nullptr;
  TBoardEvent OnAttach;
  TBoardEvent OnDetach;

private:
  // Sends request bytes of the buffer and receives answer bytes into it; true when the whole
  // answer came with the command's echo and status 1.
  bool Command(std::int32_t request, std::int32_t answer, bool pause);

  std::uint8_t FBuffer[512] = {};
};

/*
 * Carries whole I2C transactions to a USB board: a request is built in one shared buffer and sent,
 * and the answer is received into the same buffer. IICWrite, IICRead and SendDelay fill in the
 * request and leave the exchange to Command, which refuses while FReady is false. OpenDevice looks
 * for the board and ConfigDevice prepares it. DeviceChange repeats this after an arrival and takes
 * the board out of use when it is removed.
 */
#include "transport/Cyusbiicunit.h"

#include <cstring>

#include "platform/ui/Forms.h"
#include "platform/Winapi.h"

namespace {

constexpr GUID CyUsbInterface = {0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};
constexpr std::uint16_t CypressVendor = 0x04B4;
constexpr std::uint8_t OutEndPointAddress = 0x02;
constexpr std::uint8_t InEndPointAddress = 0x86;
constexpr std::uint32_t EndPointTimeOutMs = 25;
constexpr std::int32_t BufferSize = 512;
constexpr std::int32_t HeaderSize = 4;   // command, address, length low, length high
constexpr std::int32_t AnswerHeader = 2;  // echo, status
constexpr int PauseRounds = 100000;
constexpr DWORD ReopenSleepMs = 1000;

enum : std::uint8_t { USB_CMD_READ = 0x92, USB_CMD_WRITE = 0x93, USB_CMD_DELAY = 0x94 };

void BusyPause() {
  // volatile: the pause must not be optimised away.
  volatile int round = 0;
  while (round < PauseRounds) round = round + 1;
}

}  // namespace

// FOpened says that the driver file exists, FReady that a board was found and has both endpoints.
// Without the driver FDevice stays null. OnAttach is still empty during construction, so whoever
// hooks it later must look at FReady first.
TCyUsbIIC_Base::TCyUsbIIC_Base(TForm* owner) {
  FBoardType = bkCyUsb;
  FOpened = DriverExists("CyUSB.sys");
  if (!FOpened) return;
  FDevice = std::make_unique<CCyUSBDevice>(owner ? owner->Handle() : nullptr, CyUsbInterface);
  OpenDevice();
}

TCyUsbIIC_Base::~TCyUsbIIC_Base() = default;

// The value is kept even when no board is ready; ConfigDevice sends it at the next attach.
void TCyUsbIIC_Base::SetDelay(std::int32_t value) {
  FDelay = value;
  SendDelay();
}

bool TCyUsbIIC_Base::Command(std::int32_t request, std::int32_t answer, bool pause) {
  if (!FReady) return false;
  // Saved because the answer overwrites the request. XferData changes length as well, so it is set
  // anew before the second transfer.
  const std::uint8_t command = FBuffer[0];
  std::int32_t length = request;
  if (!FOutEndPt->XferData(FBuffer, length)) return false;
  if (pause) BusyPause();
  length = answer;
  if (!FInEndPt->XferData(FBuffer, length)) return false;
  // A short answer would leave request bytes in the buffer where the data belongs.
  return length == answer && FBuffer[0] == command && FBuffer[1] == 1;
}

bool TCyUsbIIC_Base::SendDelay() {
  FBuffer[0] = USB_CMD_DELAY;
  // The low byte goes first: 300 is 0x012C and is sent as 0x2C, 0x01.
  FBuffer[1] = static_cast<std::uint8_t>(FDelay);
  FBuffer[2] = static_cast<std::uint8_t>(FDelay >> 8);
  return Command(3, AnswerHeader, false);
}

bool TCyUsbIIC_Base::IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) {
  // Header and data share the 512 bytes, which leaves 508 for data. With length 0 the data pointer
  // is not touched.
  if (length < 0 || length > BufferSize - HeaderSize) return false;
  FBuffer[0] = USB_CMD_WRITE;
  FBuffer[1] = address;
  FBuffer[2] = static_cast<std::uint8_t>(length);
  FBuffer[3] = static_cast<std::uint8_t>(length >> 8);
  if (length > 0) std::memcpy(FBuffer + HeaderSize, data, static_cast<std::size_t>(length));
  return Command(HeaderSize + length, AnswerHeader, true);
}

bool TCyUsbIIC_Base::IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) {
  if (length < 1 || length > BufferSize - AnswerHeader) return false;
  FBuffer[0] = USB_CMD_READ;
  FBuffer[1] = address;
  FBuffer[2] = static_cast<std::uint8_t>(length);
  FBuffer[3] = static_cast<std::uint8_t>(length >> 8);
  if (!Command(HeaderSize, AnswerHeader + length, true)) return false;
  std::memcpy(buffer, FBuffer + AnswerHeader, static_cast<std::size_t>(length));
  return true;
}

void TCyUsbIIC_Base::OpenDevice() {
  FReady = false;
  const std::uint8_t count = FDevice->DeviceCount();
  // Stays 0 when no device is listed, so the test after the loop then fails even if a handle is
  // still open.
  std::uint16_t vendor = 0;
  for (std::uint8_t i = 0; i < count; ++i) {
    FDevice->Open(i);
    if (!FDevice->IsOpen()) {
      FDevice->Reset();
      Sleep(ReopenSleepMs);
      FDevice->Open(i);
    }
    vendor = FDevice->VendorID();
    if (vendor == CypressVendor) break;
  }
  if (FDevice->IsOpen() && vendor == CypressVendor) {
    // Must be set before ConfigDevice, whose SendDelay goes through Command and would otherwise
    // send nothing.
    FReady = true;
    ConfigDevice();
  }
}

void TCyUsbIIC_Base::ConfigDevice() {
  FindEndPoints();
  // A device without both endpoints cannot carry a command.
  if (!FInEndPt || !FOutEndPt) {
    FReady = false;
    return;
  }
  SendDelay();
  if (OnAttach) OnAttach();
}

void TCyUsbIIC_Base::FindEndPoints() {
  FInEndPt = nullptr;
  FOutEndPt = nullptr;
  // Index 0 is the control endpoint, so the search starts at 1.
  for (int i = 1; i < FDevice->EndPointCount(); ++i) {
    CCyUSBEndPoint* endPoint = FDevice->EndPoint(i);
    if (endPoint->Address() == OutEndPointAddress) FOutEndPt = endPoint;
    if (endPoint->Address() == InEndPointAddress) FInEndPt = endPoint;
    if (endPoint == FOutEndPt || endPoint == FInEndPt) endPoint->SetTimeOut(EndPointTimeOutMs);
  }
}

void TCyUsbIIC_Base::DeviceChange(TMessage& message) {
  if (!FOpened) return;
  // An arrival is only noted below; the device is opened at the next device-change message,
  // whatever its kind.
  if (FArrivalPending) OpenDevice();
  FArrivalPending = message.WParam == DBT_DEVICEARRIVAL;
  if (message.WParam != DBT_DEVICEREMOVECOMPLETE || !message.LParam) return;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(message.LParam);
  // Checked before the cast, because the layout behind the common header depends on the device
  // type.
  if (header->dbch_devicetype != DBT_DEVTYP_HANDLE) return;
  const auto* handle = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(message.LParam);
  if (handle->dbch_handle != FDevice->DeviceHandle()) return;
  FDevice->Close();
  FReady = false;
  FInEndPt = nullptr;
  FOutEndPt = nullptr;
  if (OnDetach) OnDetach();
}

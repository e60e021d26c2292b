#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Platformapi.h"
#include "platform/Windef.h"

// The USB device class the USB ISP board is driven through, over libusb-1.0. The devices of the
// class are the USB devices that offer a vendor-specific interface with bulk endpoints that no
// kernel driver holds (platform/Usbhost.h); the interface identifier given to the device object
// is kept but selects nothing more on this platform. This layer is the board's driver here; the build installs its manifest as
// windows/system32/drivers/CyUSB.sys in the program folder.
//
// Backends: libusb (the default); the simulated board of libtavliksimhw.so in the program folder
// when TAVLIK_SIMULATE names a flash part; a test's own through SetUsbBackendForTesting.
//
// Arrivals and removals come from a thread inside this layer and reach the owner window on the
// user-interface thread as WM_DEVICECHANGE: DBT_DEVICEARRIVAL with an interface header, or
// DBT_DEVICEREMOVECOMPLETE with a handle header carrying the handle of the open device that
// left (an interface header for any other device). The header stays valid while the message is
// handled.

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr DWORD DBT_DEVTYP_HANDLE = 6;

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

struct DEV_BROADCAST_HANDLE {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
  HANDLE dbch_handle;
};

// ---- backends --------------------------------------------------------------------------------

// One opened device.
class PLATFORM_API TUsbConnection {
public:
  virtual ~TUsbConnection();
  virtual std::uint16_t VendorId() = 0;
  // Addresses of the bulk endpoints of the interface, in descriptor order.
  virtual std::vector<std::uint8_t> BulkEndPoints() = 0;
  // Moves up to length bytes; length becomes the count moved. False on failure or time-out.
  virtual bool Transfer(std::uint8_t endPoint, std::uint8_t* buffer, std::int32_t& length, std::uint32_t timeOutMs) = 0;
  virtual bool Reset() = 0;
};

// Arrivals (true) and removals (false) of a device, by its key; called from any thread.
using TUsbWatcher = std::function<void(std::uint64_t device, bool arrived)>;

class PLATFORM_API TUsbBackend {
public:
  virtual ~TUsbBackend();
  // Keys of the devices of the class present now, in a stable order; a key is not reused while
  // the backend lives.
  virtual std::vector<std::uint64_t> Devices() = 0;
  // Null when the device is gone or the user may not open it.
  virtual std::unique_ptr<TUsbConnection> Open(std::uint64_t device) = 0;

  int AddWatcher(TUsbWatcher watcher);
  // The watcher is not called any more once this returns.
  void RemoveWatcher(int token);

protected:
  void Notify(std::uint64_t device, bool arrived);
  // The first watcher came, the last one went.
  virtual void StartWatching() {}
  virtual void StopWatching() {}

private:
  std::mutex FLock;
  std::vector<std::pair<int, TUsbWatcher>> FWatchers;
  int FNextToken = 1;
};

// Tests install a backend of their own (the caller keeps it); nullptr ends this. Returns the
// previous one. Install it before the device object is built.
PLATFORM_API TUsbBackend* SetUsbBackendForTesting(TUsbBackend* backend);
// The library's entry for the simulated board: "TavlikSimulatedUsb"; the caller owns it.
using TSimulatedUsbEntry = TUsbBackend* (*)(const char* part);

// ---- the device class ------------------------------------------------------------------------

class PLATFORM_API CCyUSBEndPoint {
public:
  virtual ~CCyUSBEndPoint();
  CCyUSBEndPoint(const CCyUSBEndPoint&) = delete;
  CCyUSBEndPoint& operator=(const CCyUSBEndPoint&) = delete;

  std::uint8_t Address() const { return FAddress; }
  std::uint32_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(std::uint32_t ms) { FTimeOut = ms; }
  // Moves length bytes out of (OUT endpoint) or into (IN endpoint) the buffer within the time-out;
  // length becomes the count moved.
  virtual bool XferData(std::uint8_t* buffer, std::int32_t& length) = 0;

protected:
  explicit CCyUSBEndPoint(std::uint8_t address) : FAddress(address) {}

private:
  std::uint8_t FAddress;
  std::uint32_t FTimeOut = 10000;
};

class PLATFORM_API CCyBulkEndPoint : public CCyUSBEndPoint {
public:
  CCyBulkEndPoint(TUsbConnection& connection, std::uint8_t address) : CCyUSBEndPoint(address), FConnection(connection) {}
  bool XferData(std::uint8_t* buffer, std::int32_t& length) override;

private:
  TUsbConnection& FConnection;
};

// Endpoint 0 of the list; the board moves nothing through it.
class PLATFORM_API CCyControlEndPoint : public CCyUSBEndPoint {
public:
  CCyControlEndPoint() : CCyUSBEndPoint(0) {}
  bool XferData(std::uint8_t* buffer, std::int32_t& length) override;
};

class TDeviceNoticeRelay;

class PLATFORM_API CCyUSBDevice {
public:
  // Notifications go to owner from now on.
  CCyUSBDevice(HWND owner, const GUID& interfaceClass);
  // Closes the open device; the notifications end.
  ~CCyUSBDevice();
  CCyUSBDevice(const CCyUSBDevice&) = delete;
  CCyUSBDevice& operator=(const CCyUSBDevice&) = delete;

  // The devices of the class present now, 0 to 255; Open takes an index below it.
  std::uint8_t DeviceCount();
  // Closes any open device first. A device that is gone or may not be opened leaves none open.
  bool Open(std::uint8_t index);
  bool IsOpen() const { return FConnection != nullptr; }
  void Close();
  bool Reset();
  // Of the open device; 0 when none is open.
  std::uint16_t VendorID() const { return FVendorId; }
  // The control endpoint at index 0, then the bulk endpoints; empty when none is open.
  int EndPointCount() const { return static_cast<int>(FEndPoints.size()); }
  CCyUSBEndPoint* EndPoint(int index) const;
  // The open device's handle, named in the removal header; INVALID_HANDLE_VALUE when none is open.
  HANDLE DeviceHandle() const;

private:
  void OnDeviceEvent(std::uint64_t device, bool arrived);

  HWND FOwner;
  TUsbBackend& FBackend;
  std::unique_ptr<TDeviceNoticeRelay> FRelay;
  int FWatcher = 0;
  std::vector<std::uint64_t> FDevices;
  std::unique_ptr<TUsbConnection> FConnection;
  std::vector<std::unique_ptr<CCyUSBEndPoint>> FEndPoints;
  std::uint16_t FVendorId = 0;
  // Shared with the notification thread: which device is open, under which handle.
  mutable std::mutex FLock;
  std::uint64_t FOpenDevice = 0;
  std::uintptr_t FHandle = 0;
};

#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Cyusb.h"
#include "platform/Platformapi.h"

struct libusb_config_descriptor;

// How the machine's USB devices become the devices of the USB board's class (the default USB
// backend, over libusb-1.0 and the kernel's sysfs):
//   - a device is of the class when its active configuration has a vendor-specific interface with
//     bulk endpoints that no kernel driver holds; a device whose interface a kernel driver holds
//     (a USB-serial adapter, say) belongs to that driver and is not listed;
//   - opening a device claims nothing: its first transfer claims the interface (a claim that fails
//     fails that transfer) and closing releases it, so that a device opened only to read its
//     vendor is never taken from the program that uses it;
//   - a listed device that the user may not open is named once on standard error, with the hint
//     that a udev rule gives access.

// The interface of a device that the class uses; Number is -1 when there is none.
struct TUsbClassInterface {
  int Number = -1;
  std::vector<std::uint8_t> BulkEndPoints;  // addresses, in descriptor order
};

// The first vendor-specific interface of the configuration (its first alternate setting) that has
// bulk endpoints and that no kernel driver holds.
PLATFORM_API TUsbClassInterface FindClassInterface(const libusb_config_descriptor& config,
                                                   const std::function<bool(int number)>& heldByKernel);

// Whether a kernel driver is bound to the interface of that sysfs name ("1-2.3:1.0") below the
// kernel's folder of USB devices. usbfs, through which programs claim interfaces, counts as none.
PLATFORM_API bool KernelDriverBound(const std::string& devicesFolder, const std::string& interfaceName);

// An open device of the machine, closed on destruction. Results are libusb's codes (0: done).
class PLATFORM_API TUsbDeviceHandle {
public:
  virtual ~TUsbDeviceHandle();
  virtual int ClaimInterface(int number) = 0;
  virtual int ReleaseInterface(int number) = 0;
  virtual int BulkTransfer(std::uint8_t endPoint, std::uint8_t* buffer, int length, int& moved, unsigned timeOutMs) = 0;
  virtual int ResetDevice() = 0;
};

struct TUsbDeviceId {
  std::uint8_t Bus = 0;
  std::uint8_t Address = 0;
  std::uint16_t Vendor = 0;
  std::uint16_t Product = 0;
};

// A device present on the machine's USB.
class PLATFORM_API TUsbPresentDevice {
public:
  virtual ~TUsbPresentDevice();
  virtual TUsbDeviceId Id() const = 0;
  // Null when it cannot be read.
  virtual const libusb_config_descriptor* ActiveConfig() const = 0;
  virtual bool KernelDriverHolds(int interfaceNumber) const = 0;
  virtual int Open(std::unique_ptr<TUsbDeviceHandle>& handle) const = 0;
};

// A device arrived (with its description) or left (null: a departed device has none), by its key.
using TUsbHostWatcher = std::function<void(std::uint64_t key, const TUsbPresentDevice* arrived)>;

// The machine's USB: libusb and sysfs; tests describe a machine of their own.
class PLATFORM_API TUsbHost {
public:
  virtual ~TUsbHost();
  // Calls visit with each present device until it returns true.
  virtual void ForEachDevice(const std::function<bool(const TUsbPresentDevice&)>& visit) = 0;
  // The watcher is called from a thread of the host until StopWatching returns.
  virtual void StartWatching(TUsbHostWatcher watcher);
  virtual void StopWatching();
};

// A device's key while it is present: bus and address (the kernel gives a replugged device a new one).
PLATFORM_API std::uint64_t UsbDeviceKey(const TUsbDeviceId& id);

// The devices of the class on a host that the caller keeps.
PLATFORM_API std::unique_ptr<TUsbBackend> MakeUsbClassBackend(TUsbHost& host);

// The devices of the class on the machine, for the life of the process; the USB layer's default.
TUsbBackend& MachineUsbBackend();

/*
 * Turns the USB devices a host reports into a sorted list of keys, opens one by key, and passes
 * arrivals and departures on. The class backend works only through the abstract host, device and
 * handle types; the libusb classes further down implement them for the real machine. Listing,
 * opening and arrival share one interface search, so they agree on what belongs to the class,
 * except that arrival ignores kernel drivers. Hotplug events reach the backend on a thread of the
 * libusb host, which StopWatching joins.
 */
#include "platform/Usbhost.h"

#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

TUsbDeviceHandle::~TUsbDeviceHandle() = default;
TUsbPresentDevice::~TUsbPresentDevice() = default;
TUsbHost::~TUsbHost() = default;
// A host without hotplug support need not override these two: listing and opening still work, and
// no change is ever notified.
void TUsbHost::StartWatching(TUsbHostWatcher) {}
void TUsbHost::StopWatching() {}

TUsbClassInterface FindClassInterface(const libusb_config_descriptor& config,
                                      const std::function<bool(int number)>& heldByKernel) {
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface& interface = config.interface[i];
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    if (setting.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC) continue;
    TUsbClassInterface found{setting.bInterfaceNumber, {}};
    // The low two bits of bmAttributes hold the transfer type. Both directions are collected,
    // since the direction is the top bit of the address.
    for (int e = 0; e < setting.bNumEndpoints; ++e)
      if ((setting.endpoint[e].bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK)
        found.BulkEndPoints.push_back(setting.endpoint[e].bEndpointAddress);
    // The driver question comes last, so it is asked only for interfaces that otherwise qualify. A
    // held one is passed over and the search goes on to the next.
    if (!found.BulkEndPoints.empty() && !heldByKernel(found.Number)) return found;
  }
  return {};
}

bool KernelDriverBound(const std::string& devicesFolder, const std::string& interfaceName) {
  char target[PATH_MAX];
  const std::string link = devicesFolder + "/" + interfaceName + "/driver";
  // readlink adds no terminating zero, so the string is built from the returned length. No link
  // means no driver, which gives false.
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string driver(target, static_cast<std::size_t>(length));
  // A target ending in /drivers/ftdi_sio leaves ftdi_sio and gives true; one ending in
  // /drivers/usbfs gives false.
  return driver.substr(driver.rfind('/') + 1) != "usbfs";
}

// Bus 1, address 5 gives 0x105. Vendor and product stay out of the key, so a departed device,
// known only by bus and address, yields the key it arrived with.
std::uint64_t UsbDeviceKey(const TUsbDeviceId& id) { return (static_cast<std::uint64_t>(id.Bus) << 8) | id.Address; }

namespace {

// ---- the class on a host -----------------------------------------------------------------------

class TClaimingConnection final : public TUsbConnection {
public:
  TClaimingConnection(std::unique_ptr<TUsbDeviceHandle> handle, TUsbClassInterface interface, std::uint16_t vendor)
      : FHandle(std::move(handle)), FInterface(std::move(interface)), FVendor(vendor) {}
  // The release runs before the members are destroyed, while FHandle is still open.
  ~TClaimingConnection() override {
    if (FClaimed) FHandle->ReleaseInterface(FInterface.Number);
  }
  std::uint16_t VendorId() override { return FVendor; }
  std::vector<std::uint8_t> BulkEndPoints() override { return FInterface.BulkEndPoints; }
  // On entry length is the number of bytes asked for, on return the number moved. A failed
  // transfer, a timeout for instance, can still have moved some, so length counts even when the
  // result is false.
  bool Transfer(std::uint8_t endPoint, std::uint8_t* buffer, std::int32_t& length, std::uint32_t timeOutMs) override {
    const int asked = length;
    // Cleared first, so that a failed claim reports no bytes moved.
    length = 0;
    // Not claimed when opened: a device that is no board stays with whoever uses it.
    if (!FClaimed && FHandle->ClaimInterface(FInterface.Number) != 0) return false;
    // Set only after a successful claim: a failed one is tried again by the next transfer, and the
    // destructor releases only what was claimed.
    FClaimed = true;
    int moved = 0;
    const int rc = FHandle->BulkTransfer(endPoint, buffer, asked, moved, timeOutMs);
    length = moved;
    return rc == 0;
  }
  bool Reset() override { return FHandle->ResetDevice() == 0; }

private:
  std::unique_ptr<TUsbDeviceHandle> FHandle;
  TUsbClassInterface FInterface;
  std::uint16_t FVendor;
  bool FClaimed = false;
};

// An unreadable configuration gives Number -1, the same as a device without a matching interface.
TUsbClassInterface ClassInterfaceOf(const TUsbPresentDevice& device) {
  const libusb_config_descriptor* config = device.ActiveConfig();
  if (!config) return {};
  return FindClassInterface(*config, [&device](int number) { return device.KernelDriverHolds(number); });
}

class TUsbClassBackend final : public TUsbBackend {
public:
  explicit TUsbClassBackend(TUsbHost& host) : FHost(host) {}
  // Ends the host's calls into this object before its members go. The host must therefore outlive
  // the backend.
  ~TUsbClassBackend() override { StopWatching(); }

  std::vector<std::uint64_t> Devices() override {
    std::vector<std::uint64_t> keys;
    FHost.ForEachDevice([&keys](const TUsbPresentDevice& device) {
      if (ClassInterfaceOf(device).Number >= 0) keys.push_back(UsbDeviceKey(device.Id()));
      return false;
    });
    // Sorting by key orders the devices by bus, then by address, whatever order the host visits
    // them in.
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Null when the key is no longer present, the device is not of the class, or opening fails. The
  // search is done afresh here because a kernel driver may have bound since the list was read.
  std::unique_ptr<TUsbConnection> Open(std::uint64_t key) override {
    std::unique_ptr<TUsbConnection> connection;
    FHost.ForEachDevice([&](const TUsbPresentDevice& device) {
      const TUsbDeviceId id = device.Id();
      if (UsbDeviceKey(id) != key) return false;
      TUsbClassInterface interface = ClassInterfaceOf(device);
      // True ends the visit: the key has matched, so no further device needs a look.
      if (interface.Number < 0) return true;
      std::unique_ptr<TUsbDeviceHandle> handle;
      const int rc = device.Open(handle);
      if (rc == LIBUSB_ERROR_ACCESS) ReportNoAccess(id);
      if (rc == 0 && handle) connection = std::make_unique<TClaimingConnection>(std::move(handle), std::move(interface), id.Vendor);
      return true;
    });
    return connection;
  }

protected:
  void StartWatching() override {
    FHost.StartWatching([this](std::uint64_t key, const TUsbPresentDevice* arrived) {
      // An arrival is told before the kernel may have bound its drivers: the list, read when the
      // board opens, leaves those devices out.
      const auto free = [](int) { return false; };
      const libusb_config_descriptor* config = arrived ? arrived->ActiveConfig() : nullptr;
      // A departure is passed on for any device, as nothing is left to tell its class by.
      // Receivers can thus hear of keys that were never listed.
      if (!arrived || (config && FindClassInterface(*config, free).Number >= 0)) Notify(key, arrived != nullptr);
    });
  }
  void StopWatching() override { FHost.StopWatching(); }

private:
  void ReportNoAccess(const TUsbDeviceId& id) {
    std::lock_guard<std::mutex> guard(FLock);
    // insert reports false for a device already named. Vendor and product are part of the entry,
    // so another device at a reused address is still reported.
    if (!FReported.insert({id.Bus, id.Address, id.Vendor, id.Product}).second) return;
    std::fprintf(stderr,
                 "Tavlik: USB device %04x:%04x on bus %u, address %u may not be opened by this user; a udev rule "
                 "gives access, e.g. SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", "
                 "TAG+=\"uaccess\" in /etc/udev/rules.d/60-tavlik.rules\n",
                 id.Vendor, id.Product, id.Bus, id.Address, id.Vendor, id.Product);
  }

  TUsbHost& FHost;
  std::mutex FLock;
  std::set<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t>> FReported;
};

// ---- libusb and sysfs --------------------------------------------------------------------------

constexpr const char* SysUsbDevices = "/sys/bus/usb/devices";

// Owns the raw handle and closes it exactly once.
class TLibusbHandle final : public TUsbDeviceHandle {
public:
  explicit TLibusbHandle(libusb_device_handle* handle) : FHandle(handle) {}
  ~TLibusbHandle() override { libusb_close(FHandle); }
  int ClaimInterface(int number) override { return libusb_claim_interface(FHandle, number); }
  int ReleaseInterface(int number) override { return libusb_release_interface(FHandle, number); }
  int BulkTransfer(std::uint8_t endPoint, std::uint8_t* buffer, int length, int& moved, unsigned timeOutMs) override {
    return libusb_bulk_transfer(FHandle, endPoint, buffer, length, &moved, timeOutMs);
  }
  int ResetDevice() override { return libusb_reset_device(FHandle); }

private:
  libusb_device_handle* FHandle;
};

// Holds the configuration but takes no reference on the device, so it must not outlive the device
// list or hotplug callback that supplied the pointer.
class TLibusbDevice final : public TUsbPresentDevice {
public:
  explicit TLibusbDevice(libusb_device* device) : FDevice(device) {
    // Fails for an unconfigured device, among others; null then keeps the device out of the class.
    if (libusb_get_active_config_descriptor(device, &FConfig) != 0) FConfig = nullptr;
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    FId = {libusb_get_bus_number(device), libusb_get_device_address(device), descriptor.idVendor, descriptor.idProduct};
  }
  ~TLibusbDevice() override {
    if (FConfig) libusb_free_config_descriptor(FConfig);
  }
  // A copy would free the same configuration twice.
  TLibusbDevice(const TLibusbDevice&) = delete;
  TLibusbDevice& operator=(const TLibusbDevice&) = delete;

  TUsbDeviceId Id() const override { return FId; }
  const libusb_config_descriptor* ActiveConfig() const override { return FConfig; }

  // sysfs names an interface "<bus>-<port>.<port>...:<configuration>.<interface>"; it needs no
  // access to the device, which a USB-serial adapter's owner seldom gives.
  bool KernelDriverHolds(int interfaceNumber) const override {
    std::uint8_t ports[8];
    const int count = libusb_get_port_numbers(FDevice, ports, sizeof ports);
    // A root hub has no port numbers and gives 0; errors are negative. Neither has a name to look
    // up, so no driver is reported.
    if (count <= 0 || !FConfig) return false;
    std::string name = std::to_string(FId.Bus) + "-";
    // Bus 1 with ports 2 and 3 gives 1-2.3; configuration 1 and interface 0 then add :1.0.
    for (int i = 0; i < count; ++i) name += (i ? "." : "") + std::to_string(ports[i]);
    name += ":" + std::to_string(FConfig->bConfigurationValue) + "." + std::to_string(interfaceNumber);
    return KernelDriverBound(SysUsbDevices, name);
  }

  int Open(std::unique_ptr<TUsbDeviceHandle>& handle) const override {
    libusb_device_handle* raw = nullptr;
    // libusb_open takes its own reference on the device, so the handle stays usable after the
    // device list is freed.
    const int rc = libusb_open(FDevice, &raw);
    if (rc == 0) handle = std::make_unique<TLibusbHandle>(raw);
    return rc;
  }

private:
  libusb_device* FDevice;
  libusb_config_descriptor* FConfig = nullptr;
  TUsbDeviceId FId;
};

class TLibusbHost final : public TUsbHost {
public:
  TLibusbHost() {
    if (const int rc = libusb_init(&FContext); rc != 0) {
      std::fprintf(stderr, "Tavlik: USB not reachable: %s\n", libusb_strerror(rc));
      // A null context marks USB as unreachable: listing then visits nothing and watching does not
      // start.
      FContext = nullptr;
    }
  }
  ~TLibusbHost() override {
    // The event thread uses the context, so it must end before libusb_exit.
    StopWatching();
    if (FContext) libusb_exit(FContext);
  }

  void ForEachDevice(const std::function<bool(const TUsbPresentDevice&)>& visit) override {
    libusb_device** list = nullptr;
    if (!FContext) return;
    const ssize_t count = libusb_get_device_list(FContext, &list);
    for (ssize_t i = 0; i < count; ++i)
      if (visit(TLibusbDevice(list[i]))) break;
    // The 1 drops the list's reference on each device. A negative count means no list was
    // allocated.
    if (count >= 0) libusb_free_device_list(list, 1);
  }

  void StartWatching(TUsbHostWatcher watcher) override {
    if (!FContext || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return;
    // Stored before the callback is registered, so that no event can meet an empty watcher.
    // Devices already present are not announced, since no enumerate flag is passed.
    FWatcher = std::move(watcher);
    const auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    if (libusb_hotplug_register_callback(FContext, events, LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &TLibusbHost::OnHotplug,
                                         this, &FHotplug) != 0)
      return;
    // Cleared before the thread starts, or a start after an earlier stop would end its loop at
    // once.
    FStop = false;
    FEvents = std::thread([this] {
      // 100000 microseconds: the loop looks at FStop at least about every 0.1 s, even when no
      // event comes.
      timeval tick{0, 100000};
      while (!FStop) libusb_handle_events_timeout_completed(FContext, &tick, nullptr);
    });
  }

  // Does nothing when no thread runs, so repeated calls are harmless. It must not be called from
  // the watcher, which runs on the very thread joined here.
  void StopWatching() override {
    if (!FEvents.joinable()) return;
    // Set before the interrupt, so that the woken thread sees it and leaves the loop.
    FStop = true;
    libusb_hotplug_deregister_callback(FContext, FHotplug);
    libusb_interrupt_event_handler(FContext);
    FEvents.join();
  }

private:
  // Static because libusb takes a plain function; self is the host given at registration.
  // Returning 0 keeps the callback registered, while 1 would remove it.
  static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    auto& host = *static_cast<TLibusbHost*>(self);
    if (event != LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
      // A departed device has no descriptors left to read.
      host.FWatcher(UsbDeviceKey({libusb_get_bus_number(device), libusb_get_device_address(device), 0, 0}), nullptr);
      return 0;
    }
    // Lives only for this call, so the watcher must not keep the pointer it receives.
    const TLibusbDevice present(device);
    host.FWatcher(UsbDeviceKey(present.Id()), &present);
    return 0;
  }

  libusb_context* FContext = nullptr;
  libusb_hotplug_callback_handle FHotplug{};
  TUsbHostWatcher FWatcher;
  // Atomic because the stopping thread writes it while the event thread reads it.
  std::atomic<bool> FStop{false};
  std::thread FEvents;
};

}  // namespace

std::unique_ptr<TUsbBackend> MakeUsbClassBackend(TUsbHost& host) { return std::make_unique<TUsbClassBackend>(host); }

TUsbBackend& MachineUsbBackend() {
  static TLibusbHost host;
  // Built after the host and so destroyed before it, which its destructor needs in order to stop
  // the watching.
  static TUsbClassBackend backend(host);
  return backend;
}

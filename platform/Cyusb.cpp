#include "platform/Cyusb.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>

#include "platform/Messages.h"
#include "platform/Simulation.h"

TUsbConnection::~TUsbConnection() = default;
TUsbBackend::~TUsbBackend() = default;
CCyUSBEndPoint::~CCyUSBEndPoint() = default;

int TUsbBackend::AddWatcher(TUsbWatcher watcher) {
  bool first = false;
  int token = 0;
  {
    std::lock_guard<std::mutex> guard(FLock);
    first = FWatchers.empty();
    token = FNextToken++;
    FWatchers.emplace_back(token, std::move(watcher));
  }
  if (first) StartWatching();
  return token;
}

void TUsbBackend::RemoveWatcher(int token) {
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = std::find_if(FWatchers.begin(), FWatchers.end(), [token](const auto& w) { return w.first == token; });
    if (it == FWatchers.end()) return;
    FWatchers.erase(it);
    last = FWatchers.empty();
  }
  // Outside the lock: stopping joins the thread that may be waiting for it in Notify.
  if (last) StopWatching();
}

void TUsbBackend::Notify(std::uint64_t device, bool arrived) {
  std::lock_guard<std::mutex> guard(FLock);
  for (const auto& watcher : FWatchers) watcher.second(device, arrived);
}

namespace {

void Report(const std::string& what) { std::fprintf(stderr, "Tavlik: %s\n", what.c_str()); }

// ---- libusb ----------------------------------------------------------------------------------

// A device's key while it is present: bus and address (the kernel gives a replugged device a new one).
std::uint64_t KeyOf(libusb_device* device) {
  return (static_cast<std::uint64_t>(libusb_get_bus_number(device)) << 8) | libusb_get_device_address(device);
}

struct TVendorInterface {
  int Number = -1;
  std::vector<std::uint8_t> BulkEndPoints;
};

// The first vendor-specific interface of the active configuration that has bulk endpoints.
TVendorInterface FindVendorInterface(libusb_device* device) {
  TVendorInterface found;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return found;
  for (int i = 0; i < config->bNumInterfaces && found.Number < 0; ++i) {
    const libusb_interface& interface = config->interface[i];
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    if (setting.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC) continue;
    std::vector<std::uint8_t> bulk;
    for (int e = 0; e < setting.bNumEndpoints; ++e)
      if ((setting.endpoint[e].bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK)
        bulk.push_back(setting.endpoint[e].bEndpointAddress);
    if (!bulk.empty()) found = {setting.bInterfaceNumber, bulk};
  }
  libusb_free_config_descriptor(config);
  return found;
}

class TLibusbConnection final : public TUsbConnection {
public:
  TLibusbConnection(libusb_device_handle* handle, int interface, std::uint16_t vendor, std::vector<std::uint8_t> endPoints)
      : FHandle(handle), FInterface(interface), FVendor(vendor), FEndPoints(std::move(endPoints)) {}
  ~TLibusbConnection() override {
    libusb_release_interface(FHandle, FInterface);
    libusb_close(FHandle);
  }
  std::uint16_t VendorId() override { return FVendor; }
  std::vector<std::uint8_t> BulkEndPoints() override { return FEndPoints; }
  bool Transfer(std::uint8_t endPoint, std::uint8_t* buffer, std::int32_t& length, std::uint32_t timeOutMs) override {
    int moved = 0;
    const int rc = libusb_bulk_transfer(FHandle, endPoint, buffer, length, &moved, timeOutMs);
    length = moved;
    return rc == 0;
  }
  bool Reset() override { return libusb_reset_device(FHandle) == 0; }

private:
  libusb_device_handle* FHandle;
  int FInterface;
  std::uint16_t FVendor;
  std::vector<std::uint8_t> FEndPoints;
};

class TLibusbBackend final : public TUsbBackend {
public:
  TLibusbBackend() {
    if (const int rc = libusb_init(&FContext); rc != 0) {
      Report(std::string("USB not reachable: ") + libusb_strerror(rc));
      FContext = nullptr;
    }
  }
  ~TLibusbBackend() override {
    StopWatching();
    if (FContext) libusb_exit(FContext);
  }

  std::vector<std::uint64_t> Devices() override {
    std::vector<std::uint64_t> keys;
    ForEachDevice([&keys](libusb_device* device, const TVendorInterface&) {
      keys.push_back(KeyOf(device));
      return false;
    });
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::unique_ptr<TUsbConnection> Open(std::uint64_t key) override {
    std::unique_ptr<TUsbConnection> connection;
    ForEachDevice([&](libusb_device* device, const TVendorInterface& interface) {
      if (KeyOf(device) != key) return false;
      libusb_device_descriptor descriptor{};
      libusb_device_handle* handle = nullptr;
      if (libusb_get_device_descriptor(device, &descriptor) != 0 || libusb_open(device, &handle) != 0) return true;
      // A kernel driver that holds the interface is left alone: the device counts as not open.
      if (libusb_claim_interface(handle, interface.Number) != 0) {
        libusb_close(handle);
        return true;
      }
      connection = std::make_unique<TLibusbConnection>(handle, interface.Number, descriptor.idVendor, interface.BulkEndPoints);
      return true;
    });
    return connection;
  }

protected:
  void StartWatching() override {
    if (!FContext || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return;
    const auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    if (libusb_hotplug_register_callback(FContext, events, LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &TLibusbBackend::OnHotplug,
                                         this, &FHotplug) != 0)
      return;
    FStop = false;
    FEvents = std::thread([this] {
      timeval tick{0, 100000};
      while (!FStop) libusb_handle_events_timeout_completed(FContext, &tick, nullptr);
    });
  }
  void StopWatching() override {
    if (!FEvents.joinable()) return;
    FStop = true;
    libusb_hotplug_deregister_callback(FContext, FHotplug);
    libusb_interrupt_event_handler(FContext);
    FEvents.join();
  }

private:
  // Calls visit with each device of the class until it returns true.
  template <typename Visit>
  void ForEachDevice(Visit visit) {
    libusb_device** list = nullptr;
    if (!FContext) return;
    const ssize_t count = libusb_get_device_list(FContext, &list);
    for (ssize_t i = 0; i < count; ++i) {
      const TVendorInterface interface = FindVendorInterface(list[i]);
      if (interface.Number >= 0 && visit(list[i], interface)) break;
    }
    if (count >= 0) libusb_free_device_list(list, 1);
  }

  static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    const bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
    // A departed device has no descriptors left to test; its removal is told to every device object.
    if (!arrived || FindVendorInterface(device).Number >= 0) static_cast<TLibusbBackend*>(self)->Notify(KeyOf(device), arrived);
    return 0;
  }

  libusb_context* FContext = nullptr;
  libusb_hotplug_callback_handle FHotplug{};
  std::atomic<bool> FStop{false};
  std::thread FEvents;
};

// Stands in when the simulated board was asked for and cannot be had.
class TNoUsb final : public TUsbBackend {
public:
  std::vector<std::uint64_t> Devices() override { return {}; }
  std::unique_ptr<TUsbConnection> Open(std::uint64_t) override { return nullptr; }
};

TUsbBackend* TestBackend = nullptr;

std::unique_ptr<TUsbBackend> MakeSimulated() {
  std::string why;
  auto entry = reinterpret_cast<TSimulatedUsbEntry>(SimulatedHardwareEntry("TavlikSimulatedUsb", why));
  std::unique_ptr<TUsbBackend> backend(entry ? entry(SimulatedPart().c_str()) : nullptr);
  if (backend) return backend;
  Report("no simulated USB board (" + (why.empty() ? "unknown part " + SimulatedPart() : why) + ")");
  return std::make_unique<TNoUsb>();
}

TUsbBackend& CurrentBackend() {
  if (TestBackend) return *TestBackend;
  if (!SimulatedPart().empty()) {
    static std::unique_ptr<TUsbBackend> simulated = MakeSimulated();
    return *simulated;
  }
  static TLibusbBackend libusb;
  return libusb;
}

std::atomic<std::uintptr_t> LastHandle{0};

}  // namespace

TUsbBackend* SetUsbBackendForTesting(TUsbBackend* backend) {
  TUsbBackend* previous = TestBackend;
  TestBackend = backend;
  return previous;
}

// ---- notices ---------------------------------------------------------------------------------

// Carries device events from the notification thread to the user-interface thread: a posted
// message to this relay, which hands it on to the owner synchronously, so that the header lives
// for as long as the owner handles the message. Notices still queued when the device object goes
// are dropped with it.
class TDeviceNoticeRelay final : public TMessageTarget {
public:
  TDeviceNoticeRelay() : FHandle(AllocateHWnd(this)) {}
  ~TDeviceNoticeRelay() override { DeallocateHWnd(FHandle); }

  void Post(HWND owner, WPARAM event, const DEV_BROADCAST_HANDLE& header) {
    std::lock_guard<std::mutex> guard(FLock);
    FPending.push_back({owner, event, header});
    PostMessageA(FHandle, WM_DEVICECHANGE, 0, 0);
  }

  void WndProc(TMessage&) override {
    TNotice notice{};
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FPending.empty()) return;
      notice = FPending.front();
      FPending.pop_front();
    }
    SendMessageA(notice.Owner, WM_DEVICECHANGE, notice.Event, reinterpret_cast<LPARAM>(&notice.Header));
  }

private:
  struct TNotice {
    HWND Owner;
    WPARAM Event;
    DEV_BROADCAST_HANDLE Header;
  };
  HWND FHandle;
  std::mutex FLock;
  std::deque<TNotice> FPending;
};

// ---- the device class ------------------------------------------------------------------------

bool CCyBulkEndPoint::XferData(std::uint8_t* buffer, std::int32_t& length) {
  return FConnection.Transfer(Address(), buffer, length, TimeOut());
}

bool CCyControlEndPoint::XferData(std::uint8_t*, std::int32_t& length) {
  length = 0;
  return false;
}

CCyUSBDevice::CCyUSBDevice(HWND owner, const GUID&)
    : FOwner(owner), FBackend(CurrentBackend()), FRelay(std::make_unique<TDeviceNoticeRelay>()) {
  FWatcher = FBackend.AddWatcher([this](std::uint64_t device, bool arrived) { OnDeviceEvent(device, arrived); });
}

CCyUSBDevice::~CCyUSBDevice() {
  FBackend.RemoveWatcher(FWatcher);
  Close();
}

std::uint8_t CCyUSBDevice::DeviceCount() {
  FDevices = FBackend.Devices();
  return static_cast<std::uint8_t>(std::min<std::size_t>(FDevices.size(), 255));
}

bool CCyUSBDevice::Open(std::uint8_t index) {
  Close();
  if (index >= FDevices.size()) return false;
  std::unique_ptr<TUsbConnection> connection = FBackend.Open(FDevices[index]);
  if (!connection) return false;
  FVendorId = connection->VendorId();
  FEndPoints.push_back(std::make_unique<CCyControlEndPoint>());
  for (std::uint8_t address : connection->BulkEndPoints())
    FEndPoints.push_back(std::make_unique<CCyBulkEndPoint>(*connection, address));
  FConnection = std::move(connection);
  std::lock_guard<std::mutex> guard(FLock);
  FOpenDevice = FDevices[index];
  FHandle = ++LastHandle;
  return true;
}

void CCyUSBDevice::Close() {
  FEndPoints.clear();
  FConnection.reset();
  FVendorId = 0;
  std::lock_guard<std::mutex> guard(FLock);
  FHandle = 0;
}

bool CCyUSBDevice::Reset() { return FConnection && FConnection->Reset(); }

CCyUSBEndPoint* CCyUSBDevice::EndPoint(int index) const {
  return index >= 0 && index < EndPointCount() ? FEndPoints[static_cast<std::size_t>(index)].get() : nullptr;
}

HANDLE CCyUSBDevice::DeviceHandle() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FHandle ? reinterpret_cast<HANDLE>(FHandle) : INVALID_HANDLE_VALUE;
}

void CCyUSBDevice::OnDeviceEvent(std::uint64_t device, bool arrived) {
  DEV_BROADCAST_HANDLE header{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_DEVICEINTERFACE, 0, nullptr};
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!arrived && FHandle && device == FOpenDevice)
      header = {sizeof(DEV_BROADCAST_HANDLE), DBT_DEVTYP_HANDLE, 0, reinterpret_cast<HANDLE>(FHandle)};
  }
  FRelay->Post(FOwner, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, header);
}

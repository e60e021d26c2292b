/*
 * Presents USB boards as device and endpoint objects over a backend that is chosen when the device
 * object is built. A caller counts the devices, opens one by its index in that count's list, and
 * transfers through endpoints that borrow the open connection. Events travel the other way: the
 * backend's Notify calls the device's watcher, which queues a notice on a relay window, and the
 * relay sends it on to the owner.
 */
#include "platform/Cyusb.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <string>

#include "platform/Messages.h"
#include "platform/Simulation.h"
#include "platform/Usbhost.h"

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
  // Called with the lock released, so a backend that reports devices from within StartWatching can
  // still take FLock in Notify.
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
  // Held through the callbacks, so RemoveWatcher cannot return while one is running. A watcher
  // must not add or remove watchers itself, because the mutex is not recursive.
  std::lock_guard<std::mutex> guard(FLock);
  for (const auto& watcher : FWatchers) watcher.second(device, arrived);
}

namespace {

void Report(const std::string& what) { std::fprintf(stderr, "Tavlik: %s\n", what.c_str()); }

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
    // Built at the first request and kept, so later calls get the same backend even if
    // SimulatedPart names another part by then.
    static std::unique_ptr<TUsbBackend> simulated = MakeSimulated();
    return *simulated;
  }
  return MachineUsbBackend();
}

// Shared by all device objects. Each successful Open takes the next number, so a reopened device
// gets a new handle; the first is 1, which leaves 0 to mean that nothing is open.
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
    // One message goes out per queued notice, and each WndProc call takes one notice from the
    // front, which keeps the events in order.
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
    // Sent with the lock released, so the notification thread can queue more notices while the
    // owner handles this one.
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
  // Registered last, since an event may come at once and OnDeviceEvent needs the relay.
  FWatcher = FBackend.AddWatcher([this](std::uint64_t device, bool arrived) { OnDeviceEvent(device, arrived); });
}

CCyUSBDevice::~CCyUSBDevice() {
  // Must come first: once it returns, no other thread can enter OnDeviceEvent, and the members it
  // uses can go.
  FBackend.RemoveWatcher(FWatcher);
  Close();
}

std::uint8_t CCyUSBDevice::DeviceCount() {
  FDevices = FBackend.Devices();
  // Capped before the cast, which would otherwise wrap: 300 devices would count as 44 instead of
  // 255.
  return static_cast<std::uint8_t>(std::min<std::size_t>(FDevices.size(), 255));
}

bool CCyUSBDevice::Open(std::uint8_t index) {
  Close();
  // The index refers to the list from the last DeviceCount; before the first count the list is
  // empty and every Open fails.
  if (index >= FDevices.size()) return false;
  std::unique_ptr<TUsbConnection> connection = FBackend.Open(FDevices[index]);
  if (!connection) return false;
  FVendorId = connection->VendorId();
  FEndPoints.push_back(std::make_unique<CCyControlEndPoint>());
  for (std::uint8_t address : connection->BulkEndPoints())
    FEndPoints.push_back(std::make_unique<CCyBulkEndPoint>(*connection, address));
  // Moving the pointer leaves the connection object where it is, so the references held by the
  // bulk endpoints stay valid.
  FConnection = std::move(connection);
  std::lock_guard<std::mutex> guard(FLock);
  FOpenDevice = FDevices[index];
  FHandle = ++LastHandle;
  return true;
}

void CCyUSBDevice::Close() {
  // Endpoints go before the connection they refer to, so pointers obtained from EndPoint end here
  // too.
  FEndPoints.clear();
  FConnection.reset();
  FVendorId = 0;
  std::lock_guard<std::mutex> guard(FLock);
  // FOpenDevice may keep its old key, because OnDeviceEvent compares it only while the handle is
  // non-zero.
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
    // With key 7 open under handle 3, the removal of 7 carries handle 3, while the removal of 8
    // keeps the shorter interface header.
    if (!arrived && FHandle && device == FOpenDevice)
      header = {sizeof(DEV_BROADCAST_HANDLE), DBT_DEVTYP_HANDLE, 0, reinterpret_cast<HANDLE>(FHandle)};
  }
  FRelay->Post(FOwner, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, header);
}

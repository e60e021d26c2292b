/*
 * Reads and writes single bytes by port address, routed through a table of claims. Building a
 * TPortRange picks a backend for its base, simulated or real, and appends a claim; ReadPortByte
 * and WritePortByte then look the address up on each access and forward to that claim's backend.
 * An installed test backend overrides the table. A claim must exist before the access, since an
 * unclaimed address reads as 0xFF. The table and the test pointer are shared without a lock.
 */
#include "platform/Portio.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/Simulation.h"

TPortBackend::~TPortBackend() = default;

namespace {

constexpr std::uint16_t ClassicBases[] = {0x378, 0x278, 0x3BC};
constexpr const char* ParportSysDir = "/proc/sys/dev/parport";

class TNothingAttached final : public TPortBackend {
public:
  std::uint8_t ReadPort(std::uint16_t) override { return 0xFF; }
  void WritePort(std::uint16_t, std::uint8_t) override {}
};

// A port of the kernel's parallel-port driver; data, status and control go through raw.
class TPpdevPort final : public TPortBackend {
public:
  // Takes over a descriptor that has already been claimed with PPCLAIM; the destructor releases
  // that claim before closing it.
  TPpdevPort(int fd, std::uint16_t base) : FFd(fd), FBase(base) {}
  ~TPpdevPort() override {
    ioctl(FFd, PPRELEASE);
    close(FFd);
  }
  std::uint8_t ReadPort(std::uint16_t address) override {
    static constexpr unsigned long Requests[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
    unsigned char value = 0xFF;
    // Unsigned, so an address below the base also fails the range test. With base 0x378, 0x379
    // gives 1 (status), while 0x377 wraps to a huge offset and the read returns 0xFF.
    const unsigned offset = address - FBase;
    if (offset < 3) ioctl(FFd, Requests[offset], &value);
    return value;
  }
  void WritePort(std::uint16_t address, std::uint8_t value) override {
    unsigned char byte = value;
    const unsigned offset = address - FBase;
    // The status register cannot be written.
    if (offset == 0) ioctl(FFd, PPWDATA, &byte);
    if (offset == 2) ioctl(FFd, PPWCONTROL, &byte);
  }

private:
  int FFd;
  std::uint16_t FBase;
};

// Reaches ports through /dev/port, where the file offset is the port address. Owns the descriptor.
class TDevPort final : public TPortBackend {
public:
  explicit TDevPort(int fd) : FFd(fd) {}
  ~TDevPort() override { close(FFd); }
  std::uint8_t ReadPort(std::uint16_t address) override {
    unsigned char value = 0xFF;
    return pread(FFd, &value, 1, address) == 1 ? value : 0xFF;
  }
  void WritePort(std::uint16_t address, std::uint8_t value) override {
    if (pwrite(FFd, &value, 1, address) != 1) return;  // nothing to report: the board checks nothing
  }

private:
  int FFd;
};

struct TKernelPort {
  std::uint16_t Base;
  std::string Device;
};

// The kernel's parallel ports: /proc/sys/dev/parport/parportN/base-addr holds the base in decimal.
std::vector<TKernelPort> KernelPorts() {
  std::vector<TKernelPort> ports;
  DIR* dir = opendir(ParportSysDir);
  if (!dir) return ports;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Matches only at the start of the name, which also skips "." and "..".
    if (name.rfind("parport", 0) != 0) continue;
    std::ifstream in(std::string(ParportSysDir) + "/" + name + "/base-addr");
    unsigned long base = 0;
    // A file that is missing or holds no number adds no port. The text 888, for example, becomes
    // base 0x378.
    if (in >> base) ports.push_back({static_cast<std::uint16_t>(base), "/dev/" + name});
  }
  closedir(dir);
  return ports;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::unique_ptr<TPortBackend> OpenPpdev(const std::string& device, std::uint16_t base, std::string& why) {
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = ErrnoText(device) + (errno == EACCES ? " (members of group lp may use it)" : "");
    return nullptr;
  }
  // The driver refuses register access on a descriptor that has not claimed the port.
  if (ioctl(fd, PPCLAIM) != 0) {
    // The text is built before close, which may change errno.
    why = ErrnoText(device + " claim");
    close(fd);
    return nullptr;
  }
  return std::make_unique<TPpdevPort>(fd, base);
}

std::unique_ptr<TPortBackend> OpenDevPort(std::string& why) {
  const int fd = open("/dev/port", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = ErrnoText("/dev/port");
    return nullptr;
  }
  return std::make_unique<TDevPort>(fd);
}

std::unique_ptr<TPortBackend> OpenSimulated(std::uint16_t base, std::string& why) {
  auto entry = reinterpret_cast<TSimulatedPortEntry>(SimulatedHardwareEntry("TavlikSimulatedPort", why));
  if (!entry) return nullptr;
  // Takes ownership of the object at once; a null result means no port, and real hardware is not
  // tried instead.
  std::unique_ptr<TPortBackend> port(entry(SimulatedPart().c_str(), base));
  if (!port) why = "the simulated hardware does not know the part " + SimulatedPart();
  return port;
}

// Tries the kernel's device first, then /dev/port. An unlisted 0x378 skips the first step but
// still reaches /dev/port as a classic base; an unlisted 0x300 opens nothing, and both preset
// reasons end up in why.
std::unique_ptr<TPortBackend> OpenHardware(std::uint16_t base, std::string& why) {
  const std::vector<TKernelPort> ports = KernelPorts();
  auto kernel = std::find_if(ports.begin(), ports.end(), [base](const TKernelPort& p) { return p.Base == base; });
  std::string ppdevWhy = "the kernel lists no parallel port at this base";
  if (kernel != ports.end())
    if (auto port = OpenPpdev(kernel->Device, base, ppdevWhy)) return port;
  const bool classic = std::find(std::begin(ClassicBases), std::end(ClassicBases), base) != std::end(ClassicBases);
  std::string devPortWhy = "/dev/port is not used for a base that is no parallel port";
  if (kernel != ports.end() || classic)
    if (auto port = OpenDevPort(devPortWhy)) return port;
  why = ppdevWhy + "; " + devPortWhy;
  return nullptr;
}

struct TClaim {
  std::uint16_t Base;
  std::uint16_t Count;
  std::shared_ptr<TPortBackend> Backend;  // null while a test's backend serves every claim
};

// Ports are used on the user-interface thread only.
std::vector<TClaim> Claims;
TPortBackend* TestBackend = nullptr;
TNothingAttached Nothing;

// Reports an address once per process, whatever the reason, so polling a dead port does not flood
// standard error.
void ReportOnce(std::uint16_t address, const std::string& why) {
  static std::set<std::uint16_t> reported;
  if (!reported.insert(address).second) return;
  std::fprintf(stderr, "Tavlik: parallel port 0x%X not reachable (%s); reads give 0xFF, writes are dropped.\n",
               address, why.c_str());
}

// The first claim that covers the address wins. With base 0xFFFE and count 4, address 0x0001 gives
// a distance of 3 and matches. The reference is good only while that claim stays in the table.
TPortBackend& BackendOf(std::uint16_t address) {
  if (TestBackend) return *TestBackend;
  // Port addresses have 16 bits: a range that starts near the top goes on at 0, as the processor's do.
  for (const TClaim& claim : Claims)
    if (static_cast<std::uint16_t>(address - claim.Base) < claim.Count) return claim.Backend ? *claim.Backend : Nothing;
  ReportOnce(address, "no board claimed this address");
  return Nothing;
}

}  // namespace

TPortRange::TPortRange(std::uint16_t base, std::uint16_t count) : FBase(base) {
  // A second claim of a base shares the first one's backend: a parallel port is claimed once.
  auto same = std::find_if(Claims.begin(), Claims.end(), [base](const TClaim& c) { return c.Base == base; });
  std::shared_ptr<TPortBackend> backend = same != Claims.end() ? same->Backend : nullptr;
  std::string why;
  if (!TestBackend && !backend) backend = SimulatedPart().empty() ? OpenHardware(base, why) : OpenSimulated(base, why);
  if (!TestBackend && !backend) {
    ReportOnce(base, why);
    // Storing an object instead of null lets a further claim of this base reuse it rather than try
    // the hardware again.
    backend = std::make_shared<TNothingAttached>();
  }
  Claims.push_back({base, count, std::move(backend)});
}

TPortRange::~TPortRange() {
  auto it = std::find_if(Claims.begin(), Claims.end(), [this](const TClaim& c) { return c.Base == FBase; });
  // A device is closed when the last claim sharing its backend is erased.
  if (it != Claims.end()) Claims.erase(it);
}

std::uint8_t ReadPortByte(std::uint16_t address) { return BackendOf(address).ReadPort(address); }

void WritePortByte(std::uint16_t address, std::uint8_t value) { BackendOf(address).WritePort(address, value); }

// Takes effect on the next access, even for ranges already claimed. A claim left without a backend
// because it was made during a test acts as nothing attached once the test backend is removed.
TPortBackend* SetPortBackendForTesting(TPortBackend* backend) {
  TPortBackend* previous = TestBackend;
  TestBackend = backend;
  return previous;
}

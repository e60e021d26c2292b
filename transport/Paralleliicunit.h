#pragma once
#include <cstdint>

#include "platform/Portio.h"
#include "transport/Iicunit.h"

// The parallel-port ISP board: SDA and SCL toggled one level change at a time through the port
// registers, SDA read back on a status bit, each bus step a busy wait of FDelay microseconds.
class TParallel_IIC_Base : public TIICBase {
public:
  explicit TParallel_IIC_Base(std::int32_t baseAddress = 0x378);
  // Releases the lines: auxiliary line, then SDA, then SCL.
  ~TParallel_IIC_Base() override;
  bool IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) override;
  bool IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) override;

  std::int32_t FBaseAddress;
  // The last value written to data, status and control, by offset from the base.
  std::uint8_t FPortShadow[3] = {0xFF, 0xFF, 0x0F};

private:
  void SetPortBit(int reg, std::uint8_t mask, bool value, bool invert);
  bool GetPortBit(int reg, std::uint8_t mask, bool invert);
  void SetSDA(bool v);
  bool GetSDA();
  void SetSCL(bool v);
  void SetAuxLine(bool v);
  void InitDataLines();
  bool InitLines();
  void Step() { DelayUnits(1); }

  void IICStart();
  void IICStop();
  bool GetAck();
  void SendAck();
  void WriteByte(std::uint8_t value);
  std::uint8_t ReadByte();

  TPortRange FPorts;
};

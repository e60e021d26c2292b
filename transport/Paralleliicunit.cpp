/*
 * Drives an I2C bus in software by switching single bits of the parallel port. IICWrite and
 * IICRead put a transaction together from start, byte, acknowledge and stop steps, which set the
 * lines through SetPortBit and wait with Step. Between these steps SCL is left low, so that SDA
 * can change without making a start or stop condition.
 */
#include "transport/Paralleliicunit.h"

#include "platform/Winapi.h"

namespace {

enum : int { RegData = 0, RegStatus = 1, RegControl = 2 };

}  // namespace

TParallel_IIC_Base::TParallel_IIC_Base(std::int32_t baseAddress)
    : FBaseAddress(baseAddress), FPorts(static_cast<std::uint16_t>(baseAddress), 3) {
  FBoardType = bkParallel;
  FOpened = true;
  FReady = InitLines();
}

TParallel_IIC_Base::~TParallel_IIC_Base() {
  SetAuxLine(true);
  SetSDA(true);
  SetSCL(true);
}

// The shadow keeps the register's other bits as they were last written. For an inverted line a
// high level clears the bit: SetSDA(true) takes the data register from 0xFF to 0x7F, and
// SetSDA(false) sets 0x80 again.
void TParallel_IIC_Base::SetPortBit(int reg, std::uint8_t mask, bool value, bool invert) {
  if (value != invert)
    FPortShadow[reg] |= mask;
  else
    FPortShadow[reg] &= static_cast<std::uint8_t>(~mask);
  WritePortByte(static_cast<std::uint16_t>(FBaseAddress + reg), FPortShadow[reg]);
}

bool TParallel_IIC_Base::GetPortBit(int reg, std::uint8_t mask, bool invert) {
  std::uint8_t value = ReadPortByte(static_cast<std::uint16_t>(FBaseAddress + reg));
  if (invert) value = static_cast<std::uint8_t>(~value);
  return (value & mask) != 0;
}

void TParallel_IIC_Base::SetSDA(bool v) { SetPortBit(RegData, 0x80, v, true); }
bool TParallel_IIC_Base::GetSDA() { return GetPortBit(RegStatus, 0x80, false); }
void TParallel_IIC_Base::SetSCL(bool v) { SetPortBit(RegControl, 0x08, v, false); }
void TParallel_IIC_Base::SetAuxLine(bool v) { SetPortBit(RegControl, 0x02, v, true); }

void TParallel_IIC_Base::InitDataLines() {
  SetPortBit(RegData, 0x20, false, false);
  SetPortBit(RegData, 0x10, true, false);
}

bool TParallel_IIC_Base::InitLines() {
  SetSDA(true);
  SetSCL(true);
  SetAuxLine(false);
  InitDataLines();
  Sleep(20);
  return true;
}

// SDA falls while SCL is high, which is the start condition.
void TParallel_IIC_Base::IICStart() {
  SetSDA(true);
  SetSCL(true);
  Step();
  SetSDA(false);
  Step();
  SetSCL(false);
  Step();
}

void TParallel_IIC_Base::IICStop() {
  // SCL goes low first, since lowering SDA while SCL is high would be another start.
  SetSCL(false);
  SetSDA(false);
  Step();
  SetSCL(true);
  Step();
  SetSDA(true);
  Step();
}

bool TParallel_IIC_Base::GetAck() {
  // SDA is released so that the slave can pull it low; a low level while SCL is high is the
  // acknowledge.
  SetSDA(true);
  SetSCL(true);
  Step();
  const bool sda = GetSDA();
  SetSCL(false);
  return !sda;
}

void TParallel_IIC_Base::SendAck() {
  SetSDA(false);
  SetSCL(true);
  Step();
  SetSCL(false);
}

void TParallel_IIC_Base::WriteByte(std::uint8_t value) {
  for (int bit = 7; bit >= 0; --bit) {
    SetSDA(((value >> bit) & 1) != 0);
    SetSCL(true);
    Step();
    SetSCL(false);
  }
}

std::uint8_t TParallel_IIC_Base::ReadByte() {
  std::uint8_t value = 0;
  // SendAck leaves SDA low, so it is released here before the slave can send its bits, highest
  // first.
  SetSDA(true);
  for (int bit = 0; bit < 8; ++bit) {
    Step();
    SetSCL(true);
    Step();
    value = static_cast<std::uint8_t>((value << 1) | (GetSDA() ? 1 : 0));
    SetSCL(false);
  }
  return value;
}

bool TParallel_IIC_Base::IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data) {
  if (length < 0) return false;
  IICStart();
  WriteByte(address);
  // Without the address acknowledge no stop follows: the next start condition restarts the bus.
  if (!GetAck()) return false;
  for (std::int32_t i = 0; i < length; ++i) {
    WriteByte(data[i]);
    GetAck();
  }
  IICStop();
  return true;
}

bool TParallel_IIC_Base::IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer) {
  if (length < 1) return false;
  IICStart();
  // Bit 0 of the address byte selects reading: 0xA0 is sent as 0xA1.
  WriteByte(static_cast<std::uint8_t>(address | 1));
  GetAck();
  for (std::int32_t i = 0; i < length - 1; ++i) {
    buffer[i] = ReadByte();
    SendAck();
  }
  // The last byte is read apart from the loop because it must not be acknowledged: that tells the
  // slave to let go of SDA, so the stop can follow.
  buffer[length - 1] = ReadByte();
  GetAck();  // the master's not-acknowledge: the ninth clock with SDA released
  IICStop();
  return true;
}

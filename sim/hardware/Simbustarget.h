#pragma once
#include <cstdint>
#include <vector>

#include "sim/Simchip.h"

namespace sim {

// What the target made of the bus lines, in order.
enum class TBusEventKind : std::uint8_t {
  Start,
  Stop,
  Byte,        // a byte on the bus: the address, a byte written, or a byte the target sent
  TargetAck,   // Value 1: the target acknowledged the byte before, 0: it did not
  MasterAck,   // Value 1: the master acknowledged a byte read, 0: not-acknowledge
};

struct TBusEvent {
  TBusEventKind Kind;
  std::uint8_t Value;
  bool operator==(const TBusEvent&) const = default;
};

// A bit-level I2C target: decodes start, stop, address, data and acknowledges from the level
// changes of SDA and SCL and feeds the chip's byte-level operations. SDA is a wired AND of what
// the master drives and what the target drives; the target changes its level only while SCL is low.
class TBusTarget {
public:
  explicit TBusTarget(TChip& chip) : FChip(chip) {}

  // The master's levels after one of its line changes.
  void Drive(bool sda, bool scl);
  // The level SDA shows.
  bool Sda() const { return FMasterSda && FTargetSda; }

  const std::vector<TBusEvent>& Events() const { return FEvents; }
  void ClearEvents() { FEvents.clear(); }
  void SetRecording(bool on) { FRecording = on; }

private:
  enum class TPhase : std::uint8_t { Idle, Address, AddressAck, Writing, WriteAck, Reading, ReadAck };

  void Record(TBusEventKind kind, std::uint8_t value);
  void OnRise();
  void OnFall();
  void LoadReadByte();

  TChip& FChip;
  std::vector<TBusEvent> FEvents;
  bool FRecording = true;
  bool FMasterSda = true;
  bool FScl = true;
  bool FTargetSda = true;
  bool FStarted = false;  // the chip saw a start and no stop since
  bool FMasterAcked = false;
  TPhase FPhase = TPhase::Idle;
  int FBits = 0;
  std::uint8_t FShift = 0;
};

}  // namespace sim

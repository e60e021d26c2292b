/*
 * Turns level changes of the two lines into byte operations on the chip. Drive tells starts and
 * stops from clock edges; OnRise samples bits and acknowledges, and OnFall moves the phase on and
 * sets the target's own SDA level. Edges are found against the levels of the previous call, so the
 * line changes must arrive one by one and in order.
 */
#include "sim/hardware/Simbustarget.h"

namespace sim {

void TBusTarget::Record(TBusEventKind kind, std::uint8_t value) {
  if (FRecording) FEvents.push_back({kind, value});
}

void TBusTarget::Drive(bool sda, bool scl) {
  const bool sdaBefore = Sda();
  const bool sclBefore = FScl;
  FMasterSda = sda;
  FScl = scl;
  // This compares the wired level, so a master change hidden by the target holding SDA low is
  // neither a start nor a stop.
  if (sclBefore && scl && sdaBefore != Sda()) {
    if (!Sda()) {  // SDA falls while SCL is high: start, or a repeated start
      Record(TBusEventKind::Start, 0);
      FTargetSda = true;
      FPhase = TPhase::Address;
      FBits = 0;
      FShift = 0;
    } else {  // SDA rises while SCL is high: stop
      Record(TBusEventKind::Stop, 0);
      // A stop before a complete address byte is recorded but not passed to the chip.
      if (FStarted) FChip.Stop();
      FStarted = false;
      FTargetSda = true;
      FPhase = TPhase::Idle;
    }
    return;
  }
  if (!sclBefore && scl) OnRise();
  if (sclBefore && !scl) OnFall();
}

void TBusTarget::OnRise() {
  if (FPhase == TPhase::Address || FPhase == TPhase::Writing) {
    FShift = static_cast<std::uint8_t>((FShift << 1) | (Sda() ? 1 : 0));
    ++FBits;
  } else if (FPhase == TPhase::ReadAck) {
    FMasterAcked = !Sda();
    Record(TBusEventKind::MasterAck, FMasterAcked ? 1 : 0);
  }
}

void TBusTarget::LoadReadByte() {
  FShift = FChip.ReadByte();
  Record(TBusEventKind::Byte, FShift);
  FBits = 0;
  FTargetSda = (FShift & 0x80) != 0;
}

void TBusTarget::OnFall() {
  switch (FPhase) {
    case TPhase::Address:
      // The fall that follows a start arrives here with no bits counted yet.
      if (FBits < 8) return;
      Record(TBusEventKind::Byte, FShift);
      {
        const bool ack = FChip.Start(FShift);
        FStarted = true;
        Record(TBusEventKind::TargetAck, ack ? 1 : 0);
        FTargetSda = !ack;
        FPhase = ack ? TPhase::AddressAck : TPhase::Idle;
      }
      return;
    case TPhase::AddressAck:
      if (FShift & 1) {
        FPhase = TPhase::Reading;
        LoadReadByte();
        return;
      }
      [[fallthrough]];
    case TPhase::WriteAck:
      FTargetSda = true;
      FPhase = TPhase::Writing;
      FBits = 0;
      FShift = 0;
      return;
    case TPhase::Writing: {
      if (FBits < 8) return;
      Record(TBusEventKind::Byte, FShift);
      const bool ack = FChip.WriteByte(FShift);
      Record(TBusEventKind::TargetAck, ack ? 1 : 0);
      // A refused data byte still leads on to the next one, whereas a refused address leaves the
      // target idle until a new start.
      FTargetSda = !ack;
      FPhase = TPhase::WriteAck;
      return;
    }
    case TPhase::Reading:
      // LoadReadByte has already put out bit 7. For 0xA5 the first fall shifts to 0x4A in the low
      // byte and so drives 0; the eighth releases SDA for the master's acknowledge.
      if (++FBits < 8) {
        FTargetSda = ((FShift << FBits) & 0x80) != 0;
        return;
      }
      FTargetSda = true;
      FPhase = TPhase::ReadAck;
      return;
    case TPhase::ReadAck:
      if (FMasterAcked) {
        FPhase = TPhase::Reading;
        LoadReadByte();
      } else {
        FPhase = TPhase::Idle;  // the master ends the read; a stop follows
      }
      return;
    case TPhase::Idle:
      return;
  }
}

}  // namespace sim

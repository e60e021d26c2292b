/*
 * Drives the parallel board line by line and checks it from two sides: the register accesses the
 * simulated port records, and the bus events decoded at the chip's end. The port must be installed
 * as backend before the board is constructed, because the constructor already writes to it, and
 * must stay until the board is destroyed, because the destructor writes too. Most transaction
 * tests start from Build, which clears both records so that they hold the test's own traffic.
 * Tests of construction itself skip it and keep the constructor's writes.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "sim/Simchip.h"
#include "sim/hardware/Simport.h"
#include "tests/support/Testsupport.h"
#include "transport/Paralleliicunit.h"

using sim::TBusEvent;
using sim::TBusEventKind;
using sim::TPortAccess;
using testsupport::Bytes;

namespace {

// The address as sent for a write, with bit 0 clear. A read puts 0x95 on the bus.
constexpr std::uint8_t RegisterPort = 0x94;
constexpr std::uint8_t Absent = 0xA0;
constexpr std::uint8_t Fifo = 0x70;

TBusEvent Start() { return {TBusEventKind::Start, 0}; }
TBusEvent Stop() { return {TBusEventKind::Stop, 0}; }
TBusEvent Byte(std::uint8_t v) { return {TBusEventKind::Byte, v}; }
// The flag is stored as 1 for an acknowledge and 0 for none, whichever side gives it.
TBusEvent TargetAck(bool ack) { return {TBusEventKind::TargetAck, ack}; }
TBusEvent MasterAck(bool ack) { return {TBusEventKind::MasterAck, ack}; }

sim::TChipConfig W25X40() {
  sim::TChipConfig config;
  config.Part = sim::FindPart("W25X40");
  return config;
}

// A parallel board on a simulated port, with or without the ISP board and its target attached.
class ParallelBoard : public testsupport::ProgramFolderTest {
protected:
  // With attached false the port gets no chip, so there may be no target whose events could be
  // cleared. Events() is only for tests that attached one.
  void Build(std::uint16_t base, bool attached) {
    Port = std::make_unique<sim::TSimPort>(base, attached ? &Chip : nullptr);
    SetPortBackendForTesting(Port.get());
    Board = std::make_unique<TParallel_IIC_Base>(base);
    Port->ClearAccesses();
    if (Port->Target()) Port->Target()->ClearEvents();
  }
  void TearDown() override {
    // The destructor still releases the lines through the port, so the backend is taken away only
    // afterwards.
    Board.reset();
    SetPortBackendForTesting(nullptr);
    ProgramFolderTest::TearDown();
  }
  const std::vector<TBusEvent>& Events() { return Port->Target()->Events(); }

  sim::TChip Chip{W25X40()};
  std::unique_ptr<sim::TSimPort> Port;
  std::unique_ptr<TParallel_IIC_Base> Board;
};

class ParallelConstruction : public ParallelBoard, public ::testing::WithParamInterface<bool> {};

TEST_P(ParallelConstruction, InitialisesTheLinesWhetherOrNotABoardIsAttached) {
  // Builds by hand because Build would clear the accesses this test compares.
  Port = std::make_unique<sim::TSimPort>(0x378, GetParam() ? &Chip : nullptr);
  SetPortBackendForTesting(Port.get());
  Board = std::make_unique<TParallel_IIC_Base>(0x378);
  // The data register goes from 0x7F to 0x5F, so only bit 5 (0x20) changes. Lines are written even
  // when the register value stays the same, hence the repeated entries; the order is part of the
  // check.
  const std::vector<TPortAccess> expected = {
      // write, address, value
      {true, 0x378, 0x7F},
      {true, 0x37A, 0x0F},
      {true, 0x37A, 0x0F},
      {true, 0x378, 0x5F},
      {true, 0x378, 0x5F},
  };
  EXPECT_EQ(Port->Accesses(), expected);
  EXPECT_EQ(Port->Data(), 0x5F);
  EXPECT_EQ(Port->Control(), 0x0F);
  EXPECT_TRUE(Board->FReady);
  EXPECT_TRUE(Board->FOpened);
  EXPECT_EQ(Board->FBoardType, bkParallel);
  EXPECT_EQ(Clock.SleptMs(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Attached, ParallelConstruction, ::testing::Bool());

// Data, status and control sit at base + 0, + 1 and + 2. The board may write the first and last
// and read only the middle one, here 0x279. A write, a read and a refused address cover the
// different paths.
TEST_F(ParallelBoard, ABoardAt0x278TouchesOnlyItsDataStatusAndControlRegisters) {
  Port = std::make_unique<sim::TSimPort>(0x278, &Chip);
  SetPortBackendForTesting(Port.get());
  Board = std::make_unique<TParallel_IIC_Base>(0x278);
  const Bytes data = {0x60, 0x01};
  std::uint8_t buffer[2] = {};
  EXPECT_TRUE(Board->IICWrite(RegisterPort, 2, data.data()));
  EXPECT_TRUE(Board->IICRead(RegisterPort, 2, buffer));
  EXPECT_FALSE(Board->IICWrite(Absent, 0, nullptr));
  // Destroyed before the loop so that the destructor's writes are checked as well.
  Board.reset();
  for (const TPortAccess& access : Port->Accesses()) {
    if (access.Write)
      EXPECT_TRUE(access.Address == 0x278 || access.Address == 0x27A) << std::hex << access.Address;
    else
      EXPECT_EQ(access.Address, 0x279);
  }
}

TEST_F(ParallelBoard, AZeroLengthWriteIsStartAddressAcknowledgeStop) {
  Build(0x378, true);
  EXPECT_TRUE(Board->IICWrite(RegisterPort, 0, nullptr));
  const std::vector<TBusEvent> expected = {Start(), Byte(RegisterPort), TargetAck(true), Stop()};
  EXPECT_EQ(Events(), expected);
  // After a stop both lines are high, which is the idle state the next start needs.
  EXPECT_TRUE(Port->Scl());
  EXPECT_TRUE(Port->Sda());
}

TEST_F(ParallelBoard, AnAddressWithoutAcknowledgeEndsTheWriteWithoutDataOrStop) {
  Build(0x378, true);
  const Bytes data = {0x11, 0x22};
  EXPECT_FALSE(Board->IICWrite(Absent, 2, data.data()));
  const std::vector<TBusEvent> expected = {Start(), Byte(Absent), TargetAck(false)};
  EXPECT_EQ(Events(), expected);
  // Without a stop the clock stays low while the data line is released, so the bus is not idle
  // when the call returns.
  EXPECT_FALSE(Port->Scl());
  EXPECT_TRUE(Port->Sda());
  // The next start condition restarts the bus.
  EXPECT_TRUE(Board->IICWrite(RegisterPort, 0, nullptr));
}

// Only the acknowledge of the address decides the result of a write. A caller that gets true knows
// that the device answered, not that it took the data.
TEST_F(ParallelBoard, DataWithoutAcknowledgeIsStillSentWholeAndTheWriteSucceeds) {
  Build(0x378, true);
  Chip.Faults().DropBurst = 0;  // the FIFO register byte and all after it go unacknowledged
  const Bytes data = {Fifo, 0xA5, 0x5A};
  EXPECT_TRUE(Board->IICWrite(RegisterPort, 3, data.data()));
  const std::vector<TBusEvent> expected = {Start(),      Byte(RegisterPort), TargetAck(true), Byte(Fifo),
                                           TargetAck(false), Byte(0xA5),     TargetAck(false), Byte(0x5A),
                                           TargetAck(false), Stop()};
  EXPECT_EQ(Events(), expected);
}

// Callers may pass the address with or without the read bit: 0x94 and 0x95 must both appear on the
// bus as 0x95.
struct TReadCase {
  std::uint8_t Address;  // as the caller passes it
  int Length;
};
void PrintTo(const TReadCase& c, std::ostream* os) { *os << "address " << int(c.Address) << ", " << c.Length << " bytes"; }

class ParallelRead : public ParallelBoard, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(ParallelRead, SendsAddressWithReadBitAndAcknowledgesAllButTheLastByte) {
  const TReadCase c = GetParam();
  Build(0x378, true);
  // A twin chip driven at transaction level says what the bytes must be.
  sim::TChip twin{W25X40()};
  // A read carries no register number, so both chips first get the same one-byte write to point
  // them at register 0x60. Without it their answers could not be compared.
  const Bytes pointer = {0x60};
  ASSERT_TRUE(Board->IICWrite(RegisterPort, 1, pointer.data()));
  ASSERT_TRUE(twin.Write(RegisterPort, pointer.data(), 1));
  Port->Target()->ClearEvents();

  Bytes got(static_cast<std::size_t>(c.Length), 0xEE), want(got.size(), 0xEE);
  EXPECT_TRUE(Board->IICRead(c.Address, c.Length, got.data()));
  ASSERT_TRUE(twin.Read(RegisterPort | 1, want.data(), c.Length));
  EXPECT_EQ(got, want);

  std::vector<TBusEvent> expected = {Start(), Byte(RegisterPort | 1), TargetAck(true)};
  for (int i = 0; i < c.Length; ++i) {
    expected.push_back(Byte(want[static_cast<std::size_t>(i)]));
    // The master acknowledges to ask for another byte and withholds it on the last. Three bytes
    // give true, true, false; a single byte gives just false.
    expected.push_back(MasterAck(i < c.Length - 1));
  }
  expected.push_back(Stop());
  EXPECT_EQ(Events(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ParallelRead,
                         ::testing::Values(
                             // address, length
                             TReadCase{RegisterPort, 1}, TReadCase{RegisterPort | 1, 1}, TReadCase{RegisterPort, 3},
                             TReadCase{RegisterPort | 1, 4}));

// The read path does not act on the missing acknowledge. Nobody pulls the data line low, so every
// bit reads as 1 and each byte as 0xFF; the return value cannot show that a device is absent.
TEST_F(ParallelBoard, AReadFromAnAbsentDeviceStillSucceedsWithTheIdleLevels) {
  Build(0x378, true);
  std::uint8_t buffer[2] = {};
  EXPECT_TRUE(Board->IICRead(Absent, 2, buffer));
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xFF);
}

TEST_F(ParallelBoard, LengthsNoTransactionCanCarryAreRefusedWithoutTouchingThePort) {
  Build(0x378, true);
  std::uint8_t buffer[1] = {0x33};
  EXPECT_FALSE(Board->IICRead(RegisterPort, 0, buffer));
  EXPECT_FALSE(Board->IICRead(RegisterPort, -1, buffer));
  EXPECT_FALSE(Board->IICWrite(RegisterPort, -1, buffer));
  EXPECT_TRUE(Port->Accesses().empty());
  EXPECT_EQ(buffer[0], 0x33);
}

// Every bus step is a busy wait of FDelay microseconds: start and stop take 3 steps each, a byte
// written 9 (its acknowledge included), a byte read 17. Only the lower bound is firm under load.
TEST_F(ParallelBoard, TransactionsTakeAtLeastTheirBusSteps) {
  Build(0x378, true);
  // Large enough to measure: the write has 3 + 9 + 18 + 3 = 33 steps, or 16.5 ms, and the read 3 +
  // 9 + 34 + 3 = 49 steps, or 24.5 ms. The refused address stops after 12 steps because it sends
  // neither data nor a stop.
  constexpr std::int32_t Delay = 500;
  Board->SetDelay(Delay);
  const Bytes data = {0x60, 0x01};
  std::uint8_t buffer[2] = {};
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    int Steps;
  };
  const TCase cases[] = {
      // name, transaction, bus steps
      {"write of 2 bytes", [&] { Board->IICWrite(RegisterPort, 2, data.data()); }, 3 + 9 + 2 * 9 + 3},
      {"address not acknowledged", [&] { Board->IICWrite(Absent, 2, data.data()); }, 3 + 9},
      {"read of 2 bytes", [&] { Board->IICRead(RegisterPort, 2, buffer); }, 3 + 9 + 2 * 17 + 3},
  };
  for (const TCase& c : cases) {
    // Real time is measured here, since the bus steps are busy waits and not sleeps counted by the
    // fixture's clock.
    const auto start = std::chrono::steady_clock::now();
    c.Run();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(us.count(), c.Steps * Delay) << c.Name;
  }
}

// The completed write leaves the bus idle, so releasing SDA and SCL repeats values already in the
// registers. Only the auxiliary line changes anything, taking control from 0x0F to 0x0D.
TEST_F(ParallelBoard, TheDestructorReleasesAuxiliaryLineThenSdaThenScl) {
  Build(0x378, true);
  ASSERT_TRUE(Board->IICWrite(RegisterPort, 0, nullptr));
  Port->ClearAccesses();
  Board.reset();
  const std::vector<TPortAccess> expected = {
      // write, address, value
      {true, 0x37A, 0x0D},
      {true, 0x378, 0x5F},
      {true, 0x37A, 0x0D},
  };
  EXPECT_EQ(Port->Accesses(), expected);
  EXPECT_EQ(Port->Control(), 0x0D);
  EXPECT_EQ(Port->Data(), 0x5F);
}


}  // namespace

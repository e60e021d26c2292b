// Page programming, progress and CRC verification against the simulated chip.
#include <algorithm>
#include <cstring>

#include "platform/Messages.h"
#include "plugin/Flashtypeunit.h"
#include "plugin/Programunit.h"
#include "tests/protocol/Protocoltest.h"

using protocoltest::Dense;
using protocoltest::Lines;
using protocoltest::ProtocolTest;
using protocoltest::TProgressForm;
using testsupport::Bytes;

namespace {

// Programs images into a simulated chip and compares what the plug-in reports with the chip's
// command record, its counters and its flash contents. Tests start from Erased, which enters ISP
// mode, unprotects and erases, because bytes left out of a burst only read back as 0xFF on erased
// flash. Progress reaches a TProgressForm as window messages, each stored with the number of
// bursts the chip had taken by then, so the order of messages and bursts can be checked. The CRC-8
// test at the end needs no chip.
class Programming : public ProtocolTest {
protected:
  // The last burst the chip programmed, or nullptr.
  const sim::TCommandRecord* LastBurst() const {
    // Searched from the newest record backwards, since erase, CRC and other commands may follow or
    // precede the burst. The pointer refers to the chip's own record and does not outlive the
    // chip, which the next Attach replaces.
    const auto& commands = Chip->Commands();
    auto it = std::find_if(commands.rbegin(), commands.rend(),
                           [](const sim::TCommandRecord& r) { return r.Kind == sim::TCommandKind::Program; });
    return it == commands.rend() ? nullptr : &*it;
  }
  // Returns a copy, so later commands do not change it. The range must lie within the chip's
  // flash, as nothing here checks it.
  Bytes FlashAt(std::uint32_t address, std::size_t length) const {
    return Bytes(Chip->Flash().begin() + address, Chip->Flash().begin() + address + length);
  }
};

}  // namespace

TEST_F(Programming, APageLeavesOutErasedRunsOfSixteenOrMoreAtItsEnds) {
  struct Case {
    int lead, trail;  // 0xFF bytes at the start and at the end
    int inner;        // 0xFF bytes from byte 100 on
    std::uint32_t offset, length;  // of the burst sent; length 0: none
  };
  // Sixteen is the limit at either end: a lead of 15 is sent along, giving offset 0 and length
  // 256, while a lead of 16 gives offset 16 and length 240. With 16 at both ends 224 bytes remain.
  // The 40 bytes inside the page stay in the burst, because one burst covers one unbroken range.
  const Case cases[] = {
      {0, 0, 0, 0, 256},    {15, 0, 0, 0, 256},  {16, 0, 0, 16, 240},  {0, 15, 0, 0, 256},
      {0, 16, 0, 0, 240},   {16, 16, 0, 16, 224}, {15, 15, 0, 0, 256}, {0, 0, 40, 0, 256},
      {255, 0, 0, 255, 1},  {0, 255, 0, 0, 1},   {256, 0, 0, 0, 0},
  };
  Erased("W25X40");
  std::uint32_t address = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead << " trail " << c.trail << " inner " << c.inner);
    // Dense holds no 0xFF itself, so the three fills below make up all the erased bytes of the
    // page.
    Bytes page = Dense(256, address);
    std::fill_n(page.begin(), c.lead, 0xFF);
    std::fill_n(page.end() - c.trail, c.trail, 0xFF);
    std::fill_n(page.begin() + 100, c.inner, 0xFF);
    Chip->ResetCounters();
    const std::size_t before = Chip->Commands().size();
    EXPECT_EQ(ProgramPage(address, page.data()), IspDone);
    if (c.length == 0) {
      // A fully erased page must cause no bus traffic at all, not merely no burst.
      EXPECT_EQ(Chip->Counters().Transfers, 0u);
    } else {
      ASSERT_EQ(Chip->Commands().size(), before + 1);
      const sim::TCommandRecord* burst = LastBurst();
      ASSERT_NE(burst, nullptr);
      EXPECT_EQ(burst->Address, address + c.offset);
      EXPECT_EQ(burst->Length, c.length);
      EXPECT_TRUE(burst->Accepted);
    }
    // The bytes left out are compared too; they match because the chip was erased before.
    EXPECT_EQ(FlashAt(address, 256), page);
    // Each case gets its own page, since the flash is erased only once, before the loop.
    address += 0x100;
  }
}

TEST_F(Programming, ImageProgressAndPartialLastPage) {
  using Progress = std::vector<std::pair<WPARAM, std::uint64_t>>;  // percent, bursts before it
  struct Case {
    const char* what;
    std::uint32_t length;
    bool erased;  // the image is 0xFF throughout
    Progress progress;
    std::uint64_t bursts;
  };
  // A full page reports its start as a percentage after its burst, and 100 comes before a partial
  // last page is sent. For 300 bytes, page 0 is burst and reports 0, then 100 arrives with still 1
  // burst, and the remaining 44 bytes make the second. For 512 bytes, page 1 reports 256 * 100 /
  // 512 = 50. An erased page reports progress without a burst.
  const Case cases[] = {
      {"300 bytes", 300, false, {{0, 1}, {100, 1}}, 2},
      {"shorter than a page", 200, false, {{100, 0}}, 1},
      {"two pages", 512, false, {{0, 1}, {50, 2}, {100, 2}}, 2},
      {"four pages", 1024, false, {{0, 1}, {25, 2}, {50, 3}, {75, 4}, {100, 4}}, 4},
      {"an erased page", 256, true, {{0, 0}, {100, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TChip& chip = Erased("W25X40");
    TProgressForm form(chip);
    IspUnit->SetMainForm(&form);
    // The buffer beyond the image is not the image's; it must not reach the flash.
    Bytes image = c.erased ? Bytes(c.length, 0xFF) : Dense(c.length);
    // Rounds up to whole pages: 300 + 255 = 555, divided by 256 is 2, so the buffer has 512 bytes.
    image.resize((c.length + 255) / 256 * 256, 0x00);
    EXPECT_EQ(ProgramImage(image.data(), c.length), IspDone);
    Progress seen;
    for (const auto& r : form.Received) seen.emplace_back(r.Percent, r.BurstsBefore);
    EXPECT_EQ(seen, c.progress);
    EXPECT_EQ(chip.Counters().Bursts, c.bursts);
    Bytes expected = c.erased ? Bytes(c.length, 0xFF) : Dense(c.length);
    // The image buffer is padded with 0x00 but the flash is expected to stay 0xFF there, so a page
    // sent at full length would show.
    expected.resize(image.size(), 0xFF);
    EXPECT_EQ(FlashAt(0, expected.size()), expected);
    // The form ends with this iteration, so the plug-in must let go of it before the next chip is
    // set up.
    IspUnit->SetMainForm(nullptr);
  }
}

TEST_F(Programming, AnImageLongerThanTheFlashIsCutToItsSize) {
  sim::TChip& chip = Erased("PS25LV512");
  TProgressForm form(chip);
  IspUnit->SetMainForm(&form);
  const Bytes image = Dense(0x20000);
  EXPECT_EQ(ProgramImage(image.data(), image.size()), IspDone);
  // The flash has 0x10000 bytes, which is 256 pages with one message each, plus the final 100.
  ASSERT_EQ(form.Received.size(), 257u);
  EXPECT_EQ(form.Percents()[128], 50u);  // half of the flash, not a quarter of the image
  EXPECT_EQ(form.Percents().back(), 100u);
  EXPECT_EQ(chip.Counters().Bursts, 256u);
  EXPECT_EQ(FlashAt(0, 0x10000), Bytes(image.begin(), image.begin() + 0x10000));
}

TEST_F(Programming, AFailingPageEndsTheRunAfterTheMessagesBeforeIt) {
  for (const std::size_t failing : {0u, 1u, 5u}) {
    SCOPED_TRACE(failing);
    sim::TChip& chip = Erased("W25X40");
    TProgressForm form(chip);
    IspUnit->SetMainForm(&form);
    // The chip stops finishing bursts once the progress of `failing` pages has come in.
    auto stopAt = [&] {
      // Received grows by one per page. With failing = 1 the first page's message switches the
      // fault on, the second page then fails, and the count stays at 1.
      if (form.Received.size() == failing) chip.Faults().ProgramNeverFinishes = true;
    };
    // Needed for failing = 0, where the very first burst must fail and no message would come to
    // trigger the check.
    stopAt();
    form.OnProgress = stopAt;
    const Bytes image = Dense(8 * 256 + 100);
    EXPECT_EQ(ProgramImage(image.data(), image.size()), IspFailed);
    EXPECT_EQ(form.Received.size(), failing);
    IspUnit->SetMainForm(nullptr);
  }
}

TEST_F(Programming, WithoutAMainWindowPendingMessagesAreStillDispatched) {
  sim::TChip& chip = Erased("W25X40");
  TProgressForm other(chip);
  // Queued before programming starts for a window the plug-in was never given. It can only arrive
  // if ProgramImage itself dispatches messages, and the single 77 also shows that no progress was
  // sent to it.
  PostMessageA(other.Handle(), WM_ISP_PROGRESS, 77, 0);
  const Bytes image = Dense(512);
  EXPECT_EQ(ProgramImage(image.data(), image.size()), IspDone);
  EXPECT_EQ(other.Percents(), std::vector<WPARAM>{77});
  EXPECT_EQ(FlashAt(0, 512), image);
}

TEST_F(Programming, RunsOfFullPagesSendLengthAndAddressOnce) {
  sim::TChip& chip = Erased("W25X40");
  const Bytes image = Dense(16 * 256);
  EXPECT_EQ(ProgramImage(image.data(), image.size()), IspDone);
  EXPECT_EQ(chip.Counters().Bursts, 16u);
  // The pages are adjacent and equally long, so one write of each of these registers serves all 16
  // bursts.
  EXPECT_EQ(chip.Counters().RegisterWrites.at(0x71).Transactions, 1u);
  EXPECT_EQ(chip.Counters().RegisterWrites.at(0x64).Transactions, 1u);
  EXPECT_EQ(FlashAt(0, image.size()), image);
}

TEST_F(Programming, ABurstAfterAnythingThatMovesTheChipsAddressLandsWhereItBelongs) {
  struct Case {
    const char* what;
    bool resetClears;  // leaving ISP mode clears the chip's program state
    void (*between)();
  };
  // Pages 0 and 256 are adjacent, so without the step between them the second burst could rely on
  // the address left by the first. Each step disturbs that address or the chip's state. The sector
  // erased at 0x10000 lies far from both pages and leaves their data alone.
  const Case cases[] = {
      {"ISP mode left and entered", true, [] {
         ExitIsp();
         EnterIsp();
         UnprotectFlash();
       }},
      {"sector erased elsewhere", false, [] { EraseSector(0x10000); }},
      {"CRC over another range", false, [] { ReadChipCrc(0x2000, 0x20FF); }},
      {"flash id read", false, [] { ReadFlashId(); }},
      {"status written", false, [] { UnprotectFlash(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TChipConfig config;
    config.ResetClearsProgramState = c.resetClears;
    Erased("W25X40", config);
    const Bytes first = Dense(256, 1), second = Dense(256, 2);
    ASSERT_EQ(ProgramPage(0, first.data()), IspDone);
    c.between();
    ASSERT_EQ(ProgramPage(256, second.data()), IspDone);
    const sim::TCommandRecord* burst = LastBurst();
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->Address, 256u);
    EXPECT_EQ(burst->Length, 256u);
    EXPECT_EQ(FlashAt(256, 256), second);
  }
}

TEST_F(Programming, WriteAndVerifyComparesTheChipsCrcWithTheImages) {
  struct Case {
    const char* what;
    void (*fault)(sim::TFaults&);
    std::uint32_t length;
    bool result;
    bool crcError;  // "CRC Error ..." logged
  };
  // 5000 bytes are 19 full pages and 136 bytes more, 4096 exactly 16 pages. A corrupted or lost
  // burst is noticed only through the CRC, so it logs the error. When programming itself fails,
  // the result is false with no CRC line in the log.
  const Case cases[] = {
      {"sound", [](sim::TFaults&) {}, 5000, true, false},
      {"whole pages", [](sim::TFaults&) {}, 4096, true, false},
      {"corrupted burst", [](sim::TFaults& f) { f.CorruptBurst = 3; }, 5000, false, true},
      {"lost burst", [](sim::TFaults& f) { f.DropBurst = 2; }, 5000, false, true},
      {"CRC never finishes", [](sim::TFaults& f) { f.CrcNeverFinishes = true; }, 5000, false, true},
      {"wrong CRC", [](sim::TFaults& f) { f.WrongCrc = true; }, 5000, false, true},
      {"programming never finishes", [](sim::TFaults& f) { f.ProgramNeverFinishes = true; }, 5000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TChip& chip = Erased("SSTVF020");
    Log.Clear();
    c.fault(chip.Faults());
    Bytes image = Dense(c.length);
    image.resize((c.length + 255) / 256 * 256, 0xFF);
    EXPECT_EQ(WriteAndVerify(image.data(), c.length), c.result);
    EXPECT_EQ(Logged(), c.crcError ? Lines{"CRC Error ..."} : Lines{});
    if (c.result) {
      EXPECT_EQ(FlashAt(0, c.length), Bytes(image.begin(), image.begin() + c.length));
      ASSERT_FALSE(chip.Commands().empty());
      EXPECT_EQ(chip.Commands().back().Kind, sim::TCommandKind::Crc);
      EXPECT_EQ(chip.Commands().back().Address, 0u);
      // The CRC covers the 5000 image bytes and not the 5120 of the padded buffer.
      EXPECT_EQ(chip.Commands().back().Length, c.length);
    }
  }
}

TEST_F(Programming, NothingToWriteIsNoSuccess) {
  sim::TChip& chip = Erased("W25X40");
  // Taken after Erased, whose own commands are already in the record.
  const std::size_t before = chip.Commands().size();
  const Bytes image = Dense(256);
  EXPECT_FALSE(WriteAndVerify(image.data(), 0));
  EXPECT_EQ(chip.Commands().size(), before);  // neither a burst nor a CRC over the whole chip
}

TEST(Crc8, IsTheSmbusCrc) {
  struct Case {
    const char* text;
    std::uint8_t crc;
  };
  // This CRC starts at 0 with polynomial 0x07. For the byte 0x01, seven shifts bring the bit to
  // the top, the eighth pushes it out and leaves 0x07. 0xF4 is the usual check value for the nine
  // digits.
  for (const Case& c : {Case{"123456789", 0xF4}, Case{"", 0x00}, Case{"\x01", 0x07}}) {
    EXPECT_EQ(CalcCrc8(reinterpret_cast<const std::uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
  }
}

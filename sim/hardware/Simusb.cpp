/*
 * Plays USB boards whose commands run on a simulated chip. An OUT transfer is executed at once and
 * leaves its answer on the board, where the next IN transfer collects it. Unplugging only clears a
 * flag, so indexes and keys stay fixed. A connection shares ownership of its board but only refers
 * to the TSimUsb, which must outlive it.
 */
#include "sim/hardware/Simusb.h"

#include <algorithm>
#include <cstring>

#include "platform/Winapi.h"

namespace sim {

namespace {

constexpr std::uint8_t OutEndPoint = 0x02;
constexpr std::uint8_t InEndPoint = 0x86;

enum : std::uint8_t { CmdRead = 0x92, CmdWrite = 0x93, CmdDelay = 0x94 };

}  // namespace

struct TSimUsb::TBoard {
  std::uint64_t Key;
  TSimUsbDevice Spec;
  bool Present = true;
  TSimUsbLog Log;
  // At most one answer waits here; a new request overwrites one that was not collected.
  std::vector<std::uint8_t> Answer;
  std::int32_t Delay = 0;

  bool HasEndPoint(std::uint8_t address) const {
    return std::find(Spec.EndPoints.begin(), Spec.EndPoints.end(), address) != Spec.EndPoints.end();
  }

  // The status byte stays 0 unless the length fits the command and, for reads and writes, the chip
  // succeeds. The count has its low byte first: 0x02, 0x01 means 258 bytes.
  void Execute(const std::uint8_t* request, std::int32_t length) {
    const std::uint8_t command = length > 0 ? request[0] : 0;
    const std::int32_t count = length >= 4 ? request[2] | (request[3] << 8) : 0;
    Answer = {command, 0};
    if (command == CmdWrite && length == 4 + count)
      Answer[1] = Spec.Chip && Spec.Chip->Write(request[1], request + 4, count);
    if (command == CmdRead && length == 4) {
      // Without a chip the host still gets the full count of bytes, all 0xFF, after status 0.
      std::vector<std::uint8_t> data(static_cast<std::size_t>(count), 0xFF);
      Answer[1] = Spec.Chip && Spec.Chip->Read(static_cast<std::uint8_t>(request[1] | 1), data.data(), count);
      Answer.insert(Answer.end(), data.begin(), data.end());
    }
    if (command == CmdDelay && length == 3) {
      Delay = request[1] | (request[2] << 8);
      Answer[1] = 1;
    }
    // Replaced only after execution, so the command has still taken effect on the chip.
    if (!Spec.FixedAnswer.empty()) Answer = Spec.FixedAnswer;
  }
};

namespace {

class TSimConnection final : public TUsbConnection {
public:
  TSimConnection(TSimUsb& owner, std::size_t index, std::shared_ptr<TSimUsb::TBoard> board)
      : FOwner(owner), FIndex(index), FBoard(std::move(board)) {}

  std::uint16_t VendorId() override { return FBoard->Spec.Vendor; }
  std::vector<std::uint8_t> BulkEndPoints() override { return FBoard->Spec.EndPoints; }
  bool Reset() override {
    ++FBoard->Log.Resets;
    return FBoard->Present;
  }

  // On entry length is the size asked for, on return the bytes moved, which is 0 after a failure.
  bool Transfer(std::uint8_t endPoint, std::uint8_t* buffer, std::int32_t& length, std::uint32_t timeOutMs) override {
    TSimUsb::TBoard& board = *FBoard;
    const std::int32_t asked = length;
    length = 0;
    // The count is taken before the increment, so 0 pulls the board at its first transfer and -1
    // never matches. The transfer that pulls it fails in the next check.
    if (board.Present && board.Log.Transfers++ == board.Spec.UnplugAfterTransfers) FOwner.Unplug(FIndex);
    if (!board.Present || !board.HasEndPoint(endPoint)) return false;
    if (endPoint == OutEndPoint) {
      if (FOwner.Recording()) board.Log.Requests.emplace_back(buffer, buffer + asked);
      board.Execute(buffer, asked);
      length = asked;
      return true;
    }
    if (endPoint != InEndPoint) return false;
    if (FOwner.Recording()) board.Log.AskedLengths.push_back(asked);
    // A late answer is not discarded: it stays on the board while this transfer times out.
    if (board.Spec.Late || board.Answer.empty()) {
      Sleep(timeOutMs);
      return false;
    }
    const std::int32_t size = static_cast<std::int32_t>(board.Answer.size());
    // A 6-byte answer with 64 asked and ShortBy 2 delivers 4 bytes. What does not fit is lost, as
    // the answer is cleared below.
    length = std::max(0, std::min(asked, size) - board.Spec.ShortBy);
    std::memcpy(buffer, board.Answer.data(), static_cast<std::size_t>(length));
    board.Answer.clear();
    return true;
  }

private:
  TSimUsb& FOwner;
  std::size_t FIndex;
  std::shared_ptr<TSimUsb::TBoard> FBoard;
};

}  // namespace

TSimUsb::TSimUsb() = default;
TSimUsb::~TSimUsb() = default;

std::size_t TSimUsb::Plug(const TSimUsbDevice& device) {
  auto board = std::make_shared<TBoard>();
  // The key is the index plus one, which keeps 0 free as an invalid key; Open undoes the shift.
  board->Key = FBoards.size() + 1;
  board->Spec = device;
  FBoards.push_back(board);
  Notify(board->Key, true);
  return FBoards.size() - 1;
}

void TSimUsb::Unplug(std::size_t index) {
  TBoard& board = *FBoards.at(index);
  // A second unplug does not notify the watchers again.
  if (!board.Present) return;
  board.Present = false;
  Notify(board.Key, false);
}

bool TSimUsb::Present(std::size_t index) const { return FBoards.at(index)->Present; }
TSimUsbDevice& TSimUsb::Device(std::size_t index) { return FBoards.at(index)->Spec; }
const TSimUsbLog& TSimUsb::Log(std::size_t index) const { return FBoards.at(index)->Log; }
std::int32_t TSimUsb::BoardDelay(std::size_t index) const { return FBoards.at(index)->Delay; }

std::vector<std::uint64_t> TSimUsb::Devices() {
  std::vector<std::uint64_t> keys;
  for (const auto& board : FBoards)
    if (board->Present) keys.push_back(board->Key);
  return keys;
}

std::unique_ptr<TUsbConnection> TSimUsb::Open(std::uint64_t device) {
  const std::size_t index = static_cast<std::size_t>(device - 1);
  if (device == 0 || index >= FBoards.size() || !FBoards[index]->Present) return nullptr;
  TBoard& board = *FBoards[index];
  ++board.Log.Opens;
  // A positive count runs down to 0, while a negative one is left alone and fails each open.
  // Failed opens are logged too.
  if (board.Spec.FailingOpens != 0) {
    if (board.Spec.FailingOpens > 0) --board.Spec.FailingOpens;
    return nullptr;
  }
  return std::make_unique<TSimConnection>(*this, index, FBoards[index]);
}

}  // namespace sim

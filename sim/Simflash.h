#pragma once
#include <cstdint>
#include <vector>

#include "sim/Simparts.h"

namespace sim {

// A serial NOR part on its SPI side. The chip talks to it in frames (one chip-select each):
// bytes go out, the same number come back. A line that nothing drives reads 0xFF.
class TFlashDevice {
public:
  // part may be nullptr (nothing answers); id / jedecId >= 0 replace the part's answers.
  TFlashDevice(const TFlashPart* part, std::int32_t id, std::int32_t jedecId);

  // One frame of length bytes, of which the first out.size() are sent (0xFF after them). Returns
  // the bytes read back; accepted tells whether the part carried the command out.
  std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& out, std::uint32_t length,
                                  bool& accepted);

  void PowerOff();  // volatile latches only; the array and protect bits stay
  std::vector<std::uint8_t>& Array() { return FArray; }
  std::uint8_t Status() const { return FStatus; }

private:
  bool Protected() const;
  std::uint32_t Wrap(std::uint32_t address) const;
  void Erase(std::uint32_t address, std::uint32_t size);
  void Program(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);

  const TFlashPart* FPart;
  std::int32_t FId;
  std::int32_t FJedecId;
  std::vector<std::uint8_t> FArray;
  std::uint8_t FStatus = 0;  // protect bits; write-enable is kept apart
  bool FWriteEnabled = false;
  bool FStatusEnabled = false;  // enable-write-status just sent
};

}  // namespace sim

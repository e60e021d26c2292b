#include "plugin/Tulounit.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One field as "%<digits>x" reads it: white space skipped, then one to digits hex digits; the
// character that ends the field early stays in the stream. No sign and no "0x": a record has none.
bool ReadHexField(std::FILE* file, int digits, std::uint32_t& value) {
  int c = std::getc(file);
  while (IsBlank(c)) c = std::getc(file);
  value = 0;
  int taken = 0;
  for (; taken < digits; ++taken) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    if (taken + 1 < digits) c = std::getc(file);
  }
  if (taken < digits && c != EOF) std::ungetc(c, file);
  return taken > 0;
}

std::int32_t Span(std::uint32_t low, std::uint32_t high) {
  return high > low ? static_cast<std::int32_t>(high - low) : 0;
}

// The records up to the end record; false at the first one that cannot be taken whole.
bool ReadRecords(std::FILE* file, std::uint8_t* bank, std::uint32_t& low, std::uint32_t& high) {
  std::uint32_t segment = 0;
  std::uint8_t skipped[0x100];
  for (;;) {
    if (!SeekRecordMark(file)) return false;
    std::uint32_t count, address, type;
    if (!ReadHexField(file, 2, count) || !ReadHexField(file, 4, address) ||
        !ReadHexField(file, 2, type))
      return false;
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    if (count == 0 && address == 0 && type == 1) return true;
    if (type == 0) {
      const std::uint32_t offset = segment * 16 + address;
      if (offset + count > BankSize) return false;
      if (!ReadHexBytes(file, count, bank + offset, sum)) return false;
      low = std::min(low, offset);
      high = std::max(high, offset + count);
    } else if (type == 2) {
      if (!ReadHexField(file, 4, segment)) return false;
      sum += (segment >> 8) + (segment & 0xFF);
    } else {
      if (!ReadHexBytes(file, count, skipped, sum)) return false;
      // An upper linear address other than 0 would place the data after it outside the bank.
      if (type == 4 && std::any_of(skipped, skipped + count, [](std::uint8_t b) { return b != 0; }))
        return false;
    }
    std::uint32_t checksum;
    if (!ReadHexField(file, 2, checksum)) return false;
    if ((sum + checksum) & 0xFF) return false;
  }
}

}  // namespace

long StreamLength(std::FILE* file) {
  struct stat st{};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

bool SeekRecordMark(std::FILE* file) {
  for (int c = std::getc(file); c != EOF; c = std::getc(file))
    if (c == ':') return true;
  return false;
}

bool ReadHexBytes(std::FILE* file, std::uint32_t count, std::uint8_t* destination,
                  std::uint32_t& sum) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t value;
    if (!ReadHexField(file, 2, value)) return false;
    destination[i] = static_cast<std::uint8_t>(value);
    sum += value;
  }
  return true;
}

std::int32_t LoadHexFile(const char* name, std::uint8_t* bank, std::uint32_t& low,
                         std::uint32_t& high) {
  low = NoLowMark;
  high = 0;
  std::FILE* file = std::fopen(name, "r");
  if (!file) return ReadFailed;
  // Only a regular file has an end: a device could feed the search for a record mark for ever.
  const bool whole = StreamLength(file) >= 0 && ReadRecords(file, bank, low, high);
  std::fclose(file);
  return whole ? Span(low, high) : ReadFailed;
}

std::int32_t LoadBinFile(const char* name, std::uint8_t* bank, std::uint32_t& low,
                         std::uint32_t& high) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return ReadFailed;
  const long length = StreamLength(file);
  const bool whole = length >= 0 && length <= static_cast<long>(BankSize) &&
                     std::fread(bank, 1, static_cast<std::size_t>(length), file) ==
                         static_cast<std::size_t>(length);
  std::fclose(file);
  if (!whole) return ReadFailed;
  const auto isData = [](std::uint8_t b) { return b != 0xFF; };
  const std::uint8_t* end = bank + length;
  const std::uint8_t* first = std::find_if(static_cast<const std::uint8_t*>(bank), end, isData);
  if (first != end) {
    const std::uint8_t* last = end;
    while (!isData(last[-1])) --last;
    low = static_cast<std::uint32_t>(first - bank);
    high = static_cast<std::uint32_t>(last - bank);
  }
  return Span(low, high);
}

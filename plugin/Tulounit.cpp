#include "plugin/Tulounit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::string SystemReason(const char* what) { return std::string(what) + std::strerror(errno) + "."; }

// Why reading stopped before the end record, and at which record.
enum class THexFault { NoEndRecord, Field, Checksum, PastBank, LinearAddress };
struct THexStop {
  THexFault Fault = THexFault::NoEndRecord;
  long Mark = 0;              // the offset of the record's ':'
  std::uint32_t Segment = 0;  // of the data records from there on
};

// The records up to the end record; false at the first one that cannot be taken whole.
bool ReadRecords(std::FILE* file, std::uint8_t* bank, std::uint32_t& low, std::uint32_t& high,
                 THexStop& stop) {
  std::uint8_t skipped[0x100];
  const auto fail = [&stop](THexFault fault) {
    stop.Fault = fault;
    return false;
  };
  for (;;) {
    if (!SeekRecordMark(file)) return fail(THexFault::NoEndRecord);
    stop.Mark = std::ftell(file) - 1;
    std::uint32_t count, address, type;
    if (!ReadHexField(file, 2, count) || !ReadHexField(file, 4, address) ||
        !ReadHexField(file, 2, type))
      return fail(THexFault::Field);
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    if (count == 0 && address == 0 && type == 1) return true;
    if (type == 0) {
      const std::uint32_t offset = stop.Segment * 16 + address;
      if (offset + count > BankSize) return fail(THexFault::PastBank);
      if (!ReadHexBytes(file, count, bank + offset, sum)) return fail(THexFault::Field);
      low = std::min(low, offset);
      high = std::max(high, offset + count);
    } else if (type == 2) {
      if (!ReadHexField(file, 4, stop.Segment)) return fail(THexFault::Field);
      sum += (stop.Segment >> 8) + (stop.Segment & 0xFF);
    } else {
      if (!ReadHexBytes(file, count, skipped, sum)) return fail(THexFault::Field);
      // An upper linear address other than 0 would place the data after it outside the bank.
      if (type == 4 && std::any_of(skipped, skipped + count, [](std::uint8_t b) { return b != 0; }))
        return fail(THexFault::LinearAddress);
    }
    std::uint32_t checksum;
    if (!ReadHexField(file, 2, checksum)) return fail(THexFault::Field);
    if ((sum + checksum) & 0xFF) return fail(THexFault::Checksum);
  }
}

// The line of the byte at offset, counted from 1 as an editor does.
long LineAt(std::FILE* file, long offset) {
  std::rewind(file);
  long line = 1;
  for (long i = 0; i < offset; ++i)
    if (std::getc(file) == '\n') ++line;
  return line;
}

// The way out for an image larger than a bank, in the names of the file's own series.
std::string SplitAdvice(const std::string& name, char reader) {
  std::string stem = FileNamePart(name);
  stem.erase(std::min(stem.find_last_of('.'), stem.size()));
  const std::string first = stem + "." + reader;
  return ": split the image into a numbered series " + first + "00, " + first +
         "01, \u2026 of 64 KB each.";
}

std::string HexReason(std::FILE* file, const std::string& name, const THexStop& stop) {
  if (std::ferror(file)) return ReadFailure(file);
  if (stop.Fault == THexFault::NoEndRecord) return "The file ends without an end record.";
  // Whatever the record's fault, a file that ends inside it is cut short.
  const bool cutShort = std::feof(file);
  const std::string line = "line " + std::to_string(LineAt(file, stop.Mark));
  if (cutShort) return "The file ends inside the record in " + line + ".";
  if (stop.Fault == THexFault::Field) return "Not a hexadecimal field in " + line + ".";
  if (stop.Fault == THexFault::Checksum) return "Bad checksum in " + line + ".";
  if (stop.Fault == THexFault::LinearAddress)
    return "Linear address record in " + line + " leaves the 64 KB bank" + SplitAdvice(name, 'h');
  char segment[32] = "";
  if (stop.Segment) std::snprintf(segment, sizeof segment, " at segment %04X", stop.Segment);
  return "Record in " + line + segment + " reaches past its 64 KB bank" + SplitAdvice(name, 'h');
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path, int flags, std::string& reason) {
  // Looked at before it is opened: opening a device can already act on it.
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    reason = "Not a regular file.";
    return nullptr;
  }
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = SystemReason("The file cannot be opened: ");
    return nullptr;
  }
  // It may have been replaced since.
  std::FILE* file = nullptr;
  if (fstat(fd, &st) != 0)
    reason = SystemReason("The file cannot be opened: ");
  else if (!S_ISREG(st.st_mode))
    reason = "Not a regular file.";
  else if (!(file = fdopen(fd, (flags & O_ACCMODE) == O_RDONLY ? "r" : "w")))
    reason = SystemReason("The file cannot be opened: ");
  if (!file) close(fd);
  return file;
}

long StreamLength(std::FILE* file) {
  struct stat st{};
  return fstat(fileno(file), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string ReadFailure(std::FILE* file) {
  return std::ferror(file) ? SystemReason("Read error: ")
                           : "The file became shorter while it was read.";
}

std::string FileNamePart(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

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
                         std::uint32_t& high, std::string& reason) {
  low = NoLowMark;
  high = 0;
  std::FILE* file = OpenRegularFile(name, O_RDONLY, reason);
  if (!file) return ReadFailed;
  THexStop stop;
  const bool whole = ReadRecords(file, bank, low, high, stop);
  if (!whole) reason = HexReason(file, name, stop);
  std::fclose(file);
  return whole ? Span(low, high) : ReadFailed;
}

std::int32_t LoadBinFile(const char* name, std::uint8_t* bank, std::uint32_t& low,
                         std::uint32_t& high, std::string& reason) {
  std::FILE* file = OpenRegularFile(name, O_RDONLY, reason);
  if (!file) return ReadFailed;
  const long length = StreamLength(file);
  bool whole = false;
  if (length > static_cast<long>(BankSize))
    reason = "A binary file holds at most 64 KB (this one has " + std::to_string(length) +
             " bytes)" + SplitAdvice(name, 'b');
  else if (length >= 0 && std::fread(bank, 1, static_cast<std::size_t>(length), file) ==
                              static_cast<std::size_t>(length))
    whole = true;
  else
    reason = ReadFailure(file);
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

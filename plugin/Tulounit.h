#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The readers of one 64 KB bank: Intel HEX and raw binary. The marks are offsets within the bank:
// low where the file's data begin, high just past their end. Both readers return -1 when the file
// cannot be read whole, so that a damaged or cut-short file never becomes an image, and then say
// why in reason, one sentence for the operator; otherwise the span high - low of the data (0 when
// there are none).
constexpr std::uint32_t BankSize = 0x10000;
constexpr std::int32_t ReadFailed = -1;
// The low mark before any data: above every offset of a bank.
constexpr std::uint32_t NoLowMark = 0x100000;

// Every file the plug-in opens at a name it is given or at a fixed path: opened without waiting
// for the other end of a pipe or for a device (O_NONBLOCK added to flags), and kept only when it
// is a regular file, so that nothing at such a name can hold up the program or feed it for ever.
// Null otherwise, with the reason.
std::FILE* OpenRegularFile(const std::string& path, int flags, std::string& reason);
// The length of an open file; -1 when it cannot be told.
long StreamLength(std::FILE* file);
// The reason for a read that ended early, with the system's words for an error.
std::string ReadFailure(std::FILE* file);
// The last part of a path, after its last '/'.
std::string FileNamePart(const std::string& path);

// Fills the bank from the data records; the marks start afresh for the file. Every record must
// add up to its checksum and lie within the bank, and the file must reach its end record.
std::int32_t LoadHexFile(const char* name, std::uint8_t* bank, std::uint32_t& low,
                         std::uint32_t& high, std::string& reason);
// Skips to the next ':'; false when the file ends first.
bool SeekRecordMark(std::FILE* file);
// count fields of two hex digits into the destination, each added to the sum; false at a field
// that is not hexadecimal.
bool ReadHexBytes(std::FILE* file, std::uint32_t count, std::uint8_t* destination,
                  std::uint32_t& sum);
// The whole file into the bank; the marks enclose its bytes other than 0xFF and are left as they
// were when it has none. A file longer than the bank fails.
std::int32_t LoadBinFile(const char* name, std::uint8_t* bank, std::uint32_t& low,
                         std::uint32_t& high, std::string& reason);

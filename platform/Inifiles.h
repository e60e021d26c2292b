#pragma once
#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "platform/Platformapi.h"
#include "platform/Sysutils.h"

// A write to a settings file that the system refused.
class PLATFORM_API EIniFileException : public Exception {
public:
  using Exception::Exception;
};

// A settings file in the profile ("INI") format. Nothing is cached: every read and every write
// goes to the file, so two objects on one file see each other's writes at once. Section and key
// names match without regard to case; a missing file, section or key reads as the default.
// A write keeps the rest of a hand-edited file as it stands and replaces the file in one rename,
// so that a crash or a full disk never leaves half a file behind.
class PLATFORM_API TIniFile {
public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // At most 2047 characters.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) const;
  // Decimal, or hexadecimal after "0x"; anything else (also an empty value) gives the default.
  std::int32_t ReadInteger(const std::string& section, const std::string& ident,
                           std::int32_t defaultValue) const;
  // An integer: non-zero is true.
  bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const;
  // Every key line of the section as "name=value", in the file's order, each value as ReadString
  // gives it; a name that stands twice is listed twice, though reads take its first line.
  void ReadSectionValues(const std::string& section, TStrings* strings) const;

  // Each throws EIniFileException "Unable to write to <file name>" when the system refuses.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, std::int32_t value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

private:
  std::string FFileName;
};

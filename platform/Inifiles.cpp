#include "platform/Inifiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t MaxStringLength = 2047;

// ---- the file as lines -------------------------------------------------------------------------

enum class TLoadResult { Loaded, Missing, Failed };

TLoadResult LoadFile(const std::string& path, std::string& text) {
  text.clear();
  // Not blocking, so that a pipe or a device in place of the file never holds the program up.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TLoadResult::Missing : TLoadResult::Failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return TLoadResult::Failed;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return TLoadResult::Failed;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return TLoadResult::Loaded;
}

// Some editors save a UTF-8 file with this mark in front.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Lines without their '\n'; a '\r' before it stays with the line, so CRLF files keep their ends.
struct TProfileText {
  std::string Mark;  // the byte-order mark, kept for the rewrite
  std::vector<std::string> Lines;
  bool FinalNewline = true;
  bool Crlf = false;  // the line end for added lines
};

TProfileText SplitLines(const std::string& text) {
  TProfileText profile;
  std::size_t start = 0;
  if (text.starts_with(ByteOrderMark)) {
    profile.Mark = ByteOrderMark;
    start = ByteOrderMark.size();
  }
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      profile.Lines.push_back(text.substr(start));
      profile.FinalNewline = false;
      break;
    }
    profile.Lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  profile.Crlf = !profile.Lines.empty() && !profile.Lines[0].empty() && profile.Lines[0].back() == '\r';
  return profile;
}

std::string JoinLines(const TProfileText& profile) {
  std::string text = profile.Mark;
  for (std::size_t i = 0; i < profile.Lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += profile.Lines[i];
  }
  if (profile.FinalNewline && !profile.Lines.empty()) text += '\n';
  return text;
}

// ---- one line ----------------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

enum class TLineKind { Other, Section, Key };

struct TLine {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;     // section or key name, trimmed
  std::size_t ValueAt = 0;   // key lines: where the value starts, past '=' and the blanks after it
};

// Comment lines begin with ';' or '#'.
TLine ParseLine(std::string_view line) {
  TLine parsed;
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == ';' || text.front() == '#') return parsed;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      parsed.Kind = TLineKind::Section;
      parsed.Name = Trim(text.substr(1, close - 1));
    }
    return parsed;
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.Name = Trim(line.substr(0, equals));
  if (parsed.Name.empty()) return parsed;
  parsed.Kind = TLineKind::Key;
  parsed.ValueAt = equals + 1;
  while (parsed.ValueAt < line.size() && (line[parsed.ValueAt] == ' ' || line[parsed.ValueAt] == '\t'))
    ++parsed.ValueAt;
  return parsed;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A value enclosed in a pair of '"' or of '\'' loses that pair; the writer encloses a value in '"'
// where blanks at either end, or quotes of the value's own, would otherwise be lost.
std::string ValueOf(std::string_view line, std::size_t valueAt) {
  std::string_view value = Trim(line.substr(valueAt));
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value.substr(0, MaxStringLength));
}

std::string EncodeValue(const std::string& value) {
  // A line break would start a line of its own, perhaps another key.
  const std::string_view line = std::string_view(value).substr(0, value.find_first_of("\r\n"));
  const bool quote = !line.empty() && (line != Trim(line) || IsQuote(line.front()) || IsQuote(line.back()));
  return quote ? '"' + std::string(line) + '"' : std::string(line);
}

// ---- where a key stands ------------------------------------------------------------------------

struct TKeyPlace {
  std::optional<std::size_t> Section;  // the section's header line
  std::optional<std::size_t> Key;      // the key's line
  std::size_t End = 0;                 // a new key of the section goes here
  std::size_t ValueAt = 0;
};

// Calls take(line index, parsed line) for the header and then each key line of the first section
// of the name: only that one counts.
template <class F>
void ForEachLineOfSection(const std::vector<std::string>& lines, const std::string& section, F take) {
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TLine line = ParseLine(lines[i]);
    if (line.Kind == TLineKind::Section) {
      if (inSection) return;
      inSection = SameName(line.Name, section);
      if (inSection) take(i, line);
    } else if (inSection && line.Kind == TLineKind::Key) {
      take(i, line);
    }
  }
}

// The first key of the name in the section counts.
TKeyPlace FindKey(const std::vector<std::string>& lines, const std::string& section, const std::string& ident) {
  TKeyPlace place;
  ForEachLineOfSection(lines, section, [&](std::size_t i, const TLine& line) {
    if (line.Kind == TLineKind::Section) place.Section = i;
    place.End = i + 1;
    if (line.Kind == TLineKind::Key && !place.Key && SameName(line.Name, ident)) {
      place.Key = i;
      place.ValueAt = line.ValueAt;
    }
  });
  return place;
}

bool ParseInteger(std::string_view text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint32_t bits = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + 2, end, bits, 16);
    if (ec != std::errc() || ptr != end) return false;
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  return ec == std::errc() && ptr == end;
}

// ---- writing -----------------------------------------------------------------------------------

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A settings file that is a link stays one: the file it leads to is the one replaced.
std::string TargetOf(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string target(real);
  std::free(real);
  return target;
}

// A temporary file beside the settings file, renamed over it once it is complete on disk.
bool ReplaceFile(const std::string& fileName, const std::string& text) {
  const std::string path = TargetOf(fileName);
  struct stat old {};
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists && access(path.c_str(), W_OK) != 0) return false;  // a read-only file stays so
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + ".~" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  if (ok && exists) ok = fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);  // the rename itself on disk; the file is whole either way
    close(folder);
  }
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
  std::string text;
  if (LoadFile(FFileName, text) != TLoadResult::Loaded) return defaultValue;
  const TProfileText profile = SplitLines(text);
  const TKeyPlace place = FindKey(profile.Lines, section, ident);
  return place.Key ? ValueOf(profile.Lines[*place.Key], place.ValueAt) : defaultValue;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                   std::int32_t defaultValue) const {
  std::int32_t value = 0;
  return ParseInteger(ReadString(section, ident, ""), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings* strings) const {
  strings->Clear();
  std::string text;
  if (LoadFile(FFileName, text) != TLoadResult::Loaded) return;
  const TProfileText profile = SplitLines(text);
  ForEachLineOfSection(profile.Lines, section, [&](std::size_t i, const TLine& line) {
    if (line.Kind == TLineKind::Key)
      strings->Add(std::string(line.Name) + "=" + ValueOf(profile.Lines[i], line.ValueAt));
  });
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  std::string text;
  if (LoadFile(FFileName, text) == TLoadResult::Failed) throw EIniFileException("Unable to write to " + FFileName);
  TProfileText profile = SplitLines(text);
  const TKeyPlace place = FindKey(profile.Lines, section, ident);
  const std::string lineEnd = profile.Crlf ? "\r" : "";
  const std::string encoded = EncodeValue(value);
  if (place.Key) {
    std::string& line = profile.Lines[*place.Key];
    const bool cr = !line.empty() && line.back() == '\r';
    line = line.substr(0, place.ValueAt) + encoded + (cr ? "\r" : "");
  } else if (place.Section) {
    if (place.End == profile.Lines.size()) profile.FinalNewline = true;
    profile.Lines.insert(profile.Lines.begin() + static_cast<std::ptrdiff_t>(place.End),
                         ident + "=" + encoded + lineEnd);
  } else {
    profile.Lines.push_back("[" + section + "]" + lineEnd);
    profile.Lines.push_back(ident + "=" + encoded + lineEnd);
    profile.FinalNewline = true;
  }
  if (!ReplaceFile(FFileName, JoinLines(profile))) throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

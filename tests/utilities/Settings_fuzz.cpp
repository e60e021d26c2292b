// The settings file on any contents: every kind of value reads consistently, a write reads back
// as written, and no other key and no hand-edited line changes.
// Input: a byte choosing the key, a byte choosing the kind of value (bits 0-1) and whether the
// value is repeated past the longest string read (bit 2), the value up to a 0 byte, then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Inifiles.h"
#include "tests/support/Testsupport.h"

namespace {

struct TKey {
  const char* Section;
  const char* Ident;
};

// The keys of the program's file, a few of them in other letter cases.
const TKey Keys[] = {
    {"APP", "ISPBOARD"},         {"APP", "LAST_ISP"},         {"APP", "Lock"},
    {"APP", "LAST_FILE"},        {"APP", "PARALLEL_IIC_DELAY"}, {"APP", "CY_IIC_DELAY"},
    {"CUSTOM", "LPT_BASS_ADDRESS"}, {"CUSTOM", "EN_SETTING"}, {"CUSTOM", "SPEAK_ON"},
    {"OPTION", "ASSHEX"},        {"OPTION", "ASSBIN"},        {"OPTION", "ASSH00"},
    {"FIRE_FILES", "FIRE_COUNT"}, {"FIRE_FILES", "FILE1"},    {"FIRE_FILES", "FILE2"},
    {"app", "lock"},             {"Fire_Files", "file1"},
};
constexpr std::size_t MaxString = 2047;
const std::string ByteOrderMark = "\xEF\xBB\xBF";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

bool SameKey(const TKey& a, const TKey& b) { return SameName(a.Section, b.Section) && SameName(a.Ident, b.Ident); }

struct TReads {
  std::string String;
  std::int32_t Integer;
  bool Bool;
  bool operator==(const TReads&) const = default;
};

// Every kind of read of one key, checked against each other.
TReads ReadAll(const TIniFile& ini, const TKey& key) {
  const std::string a = ini.ReadString(key.Section, key.Ident, "\x01");
  const std::string b = ini.ReadString(key.Section, key.Ident, "\x02");
  Check(a == b || (a == "\x01" && b == "\x02"));  // only a missing key gives the default
  Check(a.size() <= MaxString);
  const std::int32_t one = ini.ReadInteger(key.Section, key.Ident, 1);
  const std::int32_t zero = ini.ReadInteger(key.Section, key.Ident, 0);
  Check(one == zero || (one == 1 && zero == 0));
  Check(ini.ReadBool(key.Section, key.Ident, true) == (one != 0));
  Check(ini.ReadBool(key.Section, key.Ident, false) == (zero != 0));
  return {a, one, ini.ReadBool(key.Section, key.Ident, true)};
}

// The lines of a text past its byte-order mark; a last line may lack its '\n'.
std::vector<std::string> LinesOf(std::string_view text) {
  if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The write changed one line, added one to a section, or added a section with its key at the end.
void CheckLinesKept(const std::string& before, const std::string& after) {
  Check(before.starts_with(ByteOrderMark) == after.starts_with(ByteOrderMark));
  const std::vector<std::string> old = LinesOf(before);
  const std::vector<std::string> now = LinesOf(after);
  std::size_t head = 0;
  while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
  std::size_t tail = 0;
  while (tail < old.size() - head && tail < now.size() - head &&
         old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
    ++tail;
  const std::size_t removed = old.size() - head - tail;
  const std::size_t added = now.size() - head - tail;
  Check((removed == 0 && added <= 2) || (removed == 1 && added == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  static const testsupport::TTempFolder folder;
  static const std::string path = folder / "Tavlik.ini";
  const TKey& key = Keys[data[0] % std::size(Keys)];
  const int kind = data[1] & 3;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t zero = std::min(rest.find('\0'), rest.size());
  std::string value(rest.substr(0, zero));
  if (data[1] & 4) while (value.size() <= MaxString) value += value.empty() ? "v" : value;
  const std::string before(rest.substr(std::min(zero + 1, rest.size())));
  testsupport::WriteTextFile(path, before);

  TIniFile ini(path);
  std::vector<TReads> kept;
  for (const TKey& other : Keys) kept.push_back(ReadAll(ini, other));

  switch (kind) {
    case 1: {
      std::int32_t number = 0;
      for (std::size_t i = 0; i < std::min<std::size_t>(value.size(), 4); ++i)
        number |= static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint8_t>(value[i])) << (8 * i));
      ini.WriteInteger(key.Section, key.Ident, number);
      Check(ini.ReadInteger(key.Section, key.Ident, ~number) == number);
      Check(ini.ReadString(key.Section, key.Ident, "") == std::to_string(number));
      break;
    }
    case 2: {
      const bool on = !value.empty() && (value[0] & 1);
      ini.WriteBool(key.Section, key.Ident, on);
      Check(ini.ReadBool(key.Section, key.Ident, !on) == on);
      break;
    }
    default: {
      ini.WriteString(key.Section, key.Ident, value);
      // A line break ends the value; the longest string read is MaxString.
      const std::string line = value.substr(0, value.find_first_of("\r\n"));
      Check(ini.ReadString(key.Section, key.Ident, "\x01") == line.substr(0, MaxString));
    }
  }
  for (std::size_t i = 0; i < std::size(Keys); ++i)
    if (!SameKey(Keys[i], key)) Check(ReadAll(ini, Keys[i]) == kept[i]);
  CheckLinesKept(before, testsupport::ReadTextFile(path));
  return 0;
}

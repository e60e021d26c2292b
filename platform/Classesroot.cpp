#include "platform/Classesroot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "platform/Shellapi.h"

extern char** environ;

namespace classesroot {
namespace {

namespace fs = std::filesystem;

// A value that cannot be stored; WriteValue turns it into a refusal.
struct TRefused {};

[[noreturn]] void Refuse() { throw TRefused{}; }

const char* const MimeNamespace = "http://www.freedesktop.org/standards/shared-mime-info";
// Marks the MIME packages that these keys are kept in and records their extension keys.
const char* const KeysNamespace = "urn:x-tavlik:hkey-classes-root";

// ---- names ------------------------------------------------------------------------------------

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '+';
}

// Runs of name characters joined by single dots: safe in a file name, a glob and a MIME type.
bool DottedName(const std::string& s, std::string::size_type from) {
  if (from >= s.size()) return false;
  bool afterDot = true;
  for (auto i = from; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (afterDot) return false;
      afterDot = true;
    } else if (NameChar(s[i])) {
      afterDot = false;
    } else {
      return false;
    }
  }
  return !afterDot;
}

bool ValidExtension(const std::string& s) { return s.size() <= 64 && s[0] == '.' && DottedName(s, 1); }

bool ValidTypeName(const std::string& s) {
  return !s.empty() && s.size() <= 100 && s[0] != '-' && s[0] != '+' && DottedName(s, 0);
}

bool ValidMimeType(const std::string& s) {
  const auto slash = s.find('/');
  return slash != std::string::npos && DottedName(s.substr(0, slash), 0) && DottedName(s.substr(slash + 1), 0);
}

bool ControlChar(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the UTF-8 sequence that starts at s[at], or 0 when the bytes there are none.
std::string::size_type Utf8Length(const std::string& s, std::string::size_type at) {
  const auto byte = [&](std::string::size_type i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::string::size_type length = 0;
  std::uint32_t code = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (std::string::size_type i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode's end are no characters.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool HasControlChar(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return ControlChar(static_cast<unsigned char>(c)); });
}

bool Utf8(const std::string& s) {
  for (std::string::size_type i = 0, n = 0; i < s.size(); i += n)
    if ((n = Utf8Length(s, i)) == 0) return false;
  return true;
}

// UTF-8 without control characters: what a desktop entry's values may hold.
bool PlainText(const std::string& s) {
  return !HasControlChar(s) && Utf8(s);
}

// The text with its control characters and the bytes that are not UTF-8 as \xHH, so that it prints
// as one readable line.
std::string Printable(const std::string& s) {
  std::string out;
  for (std::string::size_type i = 0, n = 0; i < s.size(); i += n) {
    n = Utf8Length(s, i);
    if (n == 0 || (n == 1 && ControlChar(static_cast<unsigned char>(s[i])))) {
      static const char digits[] = "0123456789ABCDEF";
      const auto c = static_cast<unsigned char>(s[i]);
      out += {'\\', 'x', digits[c >> 4], digits[c & 15]};
      n = 1;
    } else {
      out.append(s, i, n);
    }
  }
  return out;
}

// ---- the places and the names of the files ----------------------------------------------------

struct TPlaces {
  std::string DataHome;
  std::string ConfigHome;
  std::vector<std::string> DataDirs;
};

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A base folder as the base-directory rules have it: the variable when it holds an absolute path,
// else its default below $HOME.
std::string BaseFolder(const char* variable, const char* belowHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return WithoutTrailingSlash(value);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') Refuse();
  return WithoutTrailingSlash(home) + belowHome;
}

TPlaces Places() {
  TPlaces places{BaseFolder("XDG_DATA_HOME", "/.local/share"), BaseFolder("XDG_CONFIG_HOME", "/.config"), {}};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::string::size_type start = 0;
  for (;;) {
    const auto end = list.find(':', start);
    const std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir[0] == '/') places.DataDirs.push_back(WithoutTrailingSlash(dir));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return places;
}

const char* const PackagePrefix = "application-x-";

std::string PackageFolder(const TPlaces& p) { return p.DataHome + "/mime/packages"; }
std::string IconTheme(const TPlaces& p) { return p.DataHome + "/icons/hicolor"; }
std::string MimeappsList(const TPlaces& p) { return p.ConfigHome + "/mimeapps.list"; }

// Everything a type key is called in the freedesktop files, derived from its name.
struct TTypeFiles {
  explicit TTypeFiles(const std::string& name) : Name(name), Id(Lower(name)) {}
  std::string Name;  // as the key was named
  std::string Id;    // key names do not depend on case, file names do
  std::string Mime() const { return "application/x-" + Id; }
  std::string Icon() const { return PackagePrefix + Id; }
  std::string DesktopId() const { return Id + "-open.desktop"; }
  std::string Package(const TPlaces& p) const { return PackageFolder(p) + "/" + Icon() + ".xml"; }
  std::string DesktopEntry(const TPlaces& p) const { return p.DataHome + "/applications/" + DesktopId(); }
  std::string IconFile(const TPlaces& p, const std::string& sizeFolder) const {
    return IconTheme(p) + "/" + sizeFolder + "/mimetypes/" + Icon() + ".png";
  }
};

// ---- files ------------------------------------------------------------------------------------

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes the file when its content differs (through a link, which stays a link), by a new file
// renamed over the old one, so that a reader sees the old or the new content. True when written.
bool WriteIfChanged(const std::string& path, const std::string& content) {
  std::error_code ec, missing;
  const fs::path target = fs::is_symlink(path, missing) ? fs::canonical(path, ec) : fs::path(path);
  if (ec) Refuse();
  std::string old;
  if (ReadFile(target, &old) && old == content) return false;
  fs::create_directories(target.parent_path(), ec);
  if (ec) Refuse();
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) Refuse();
  struct stat st{};
  const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = fchmod(fd, mode) == 0;
  for (std::string::size_type done = 0; ok && done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::string::size_type>(n);
  }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    Refuse();
  }
  return true;
}

// Runs a database tool on a folder, without a shell. Without the tool the files alone are complete;
// desktops then read them at their next refresh.
void Refresh(const char* tool, const std::string& folder) {
  std::string argument = folder;
  char* argv[] = {const_cast<char*>(tool), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "Tavlik: %s %s failed; the file types apply after the next refresh.\n", tool,
                 folder.c_str());
}

// ---- MIME packages: the extension keys --------------------------------------------------------

struct TExtension {
  std::string Ext;   // lower case
  std::string Mime;  // the type its files get
};
bool operator<(const TExtension& a, const TExtension& b) { return a.Ext < b.Ext; }

struct TPackage {
  std::string Name;  // the type key's name, kept as the own type's comment
  std::vector<TExtension> Extensions;
};

// A package that these keys are kept in, or none for any other file.
std::optional<TPackage> ReadPackage(const std::string& path, const std::string& id) {
  std::string text;
  if (!ReadFile(path, &text)) return std::nullopt;
  QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  TPackage package{id, {}};
  bool ours = false;
  std::string mime;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("mime-info")) {
      for (const auto& declaration : xml.namespaceDeclarations())
        ours = ours || declaration.namespaceUri() == QLatin1String(KeysNamespace);
    } else if (xml.namespaceUri() == QLatin1String(MimeNamespace) && xml.name() == QLatin1String("mime-type")) {
      mime = xml.attributes().value("type").toString().toStdString();
    } else if (xml.namespaceUri() == QLatin1String(MimeNamespace) && xml.name() == QLatin1String("comment")) {
      const std::string name = xml.readElementText().toStdString();
      if (Lower(name) == id) package.Name = name;
    } else if (xml.namespaceUri() == QLatin1String(KeysNamespace) && xml.name() == QLatin1String("extension")) {
      const std::string ext = xml.attributes().value("name").toString().toStdString();
      if (ValidExtension(ext) && ValidMimeType(mime)) package.Extensions.push_back({Lower(ext), mime});
    }
  }
  if (xml.hasError() || !ours) return std::nullopt;
  std::sort(package.Extensions.begin(), package.Extensions.end());
  return package;
}

// The packages of all type keys, by the types' ids.
std::map<std::string, TPackage> ReadPackages(const TPlaces& p) {
  std::map<std::string, TPackage> packages;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(PackageFolder(p), ec)) {
    const std::string file = entry.path().filename().string();
    const std::string prefix = PackagePrefix, suffix = ".xml";
    if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string id = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (!ValidTypeName(id) || Lower(id) != id) continue;
    if (auto package = ReadPackage(entry.path().string(), id)) packages.emplace(id, std::move(*package));
  }
  return packages;
}

// The types that a type key's files get: its own, then those of the installed types that its
// extensions took.
std::vector<std::string> TypesOf(const TTypeFiles& type, const std::vector<TExtension>& extensions) {
  std::set<std::string> taken;
  for (const auto& e : extensions)
    if (e.Mime != type.Mime()) taken.insert(e.Mime);
  std::vector<std::string> types{type.Mime()};
  types.insert(types.end(), taken.begin(), taken.end());
  return types;
}

std::string PackageText(const TTypeFiles& type, const std::vector<TExtension>& extensions) {
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mime-info xmlns=\"") + MimeNamespace +
                     "\" xmlns:registry=\"" + KeysNamespace + "\">\n";
  for (const std::string& mime : TypesOf(type, extensions)) {
    const bool own = mime == type.Mime();
    text += "  <mime-type type=\"" + mime + "\">\n";
    if (own) text += "    <comment>" + type.Name + "</comment>\n";
    text += "    <icon name=\"" + type.Icon() + "\"/>\n";
    for (const auto& e : extensions) {
      if (e.Mime != mime) continue;
      // Above the default weight, so that a generic type's glob of the same extension does not tie.
      if (own) text += "    <glob pattern=\"*" + e.Ext + "\" weight=\"60\"/>\n";
      text += "    <registry:extension name=\"" + e.Ext + "\"/>\n";
    }
    text += "  </mime-type>\n";
  }
  return text + "</mime-info>\n";
}

// The type that the installed MIME databases give files *.ext by a glob of their own, leaving out
// the types of the type keys and the generic types, whose default application would otherwise
// open every file; "" when there is none.
std::string InstalledType(const TPlaces& p, const std::string& ext, const std::set<std::string>& keyTypes) {
  std::vector<std::string> dirs{p.DataHome};
  dirs.insert(dirs.end(), p.DataDirs.begin(), p.DataDirs.end());
  std::set<std::string> seen;
  std::string best;
  long bestWeight = -1;
  const std::string pattern = "*" + ext;
  for (const std::string& dir : dirs) {
    if (!seen.insert(dir).second) continue;
    std::ifstream globs(dir + "/mime/globs2");
    for (std::string line; std::getline(globs, line);) {
      // weight:type:glob[:flags]
      const auto first = line.find(':');
      const auto second = first == std::string::npos ? first : line.find(':', first + 1);
      if (line.empty() || line[0] == '#' || second == std::string::npos) continue;
      const std::string mime = line.substr(first + 1, second - first - 1);
      const auto third = line.find(':', second + 1);
      const std::string glob = line.substr(second + 1, third == std::string::npos ? third : third - second - 1);
      const bool caseSensitive = third != std::string::npos && line.find("cs", third) != std::string::npos;
      if ((caseSensitive ? glob : Lower(glob)) != pattern || !ValidMimeType(mime) || keyTypes.count(mime) ||
          mime == "application/octet-stream" || mime == "text/plain")
        continue;
      const long weight = std::strtol(line.c_str(), nullptr, 10);
      if (weight > bestWeight) {
        bestWeight = weight;
        best = mime;
      }
    }
  }
  return best;
}

// ---- desktop entries and mimeapps.list: the open commands -------------------------------------

// A type key's desktop entry: its values as the file holds them (escaped).
struct TOpenEntry {
  std::string Name;
  std::string Exec;
};

// A string value of a desktop entry.
std::string EntryString(const std::string& s) {
  std::string out;
  for (std::string::size_type i = 0; i < s.size(); ++i) {
    if (s[i] == '\\')
      out += "\\\\";
    else if (i == 0 && s[i] == ' ')
      out += "\\s";
    else
      out += s[i];
  }
  return out;
}

// One argument of an Exec line, quoted when it holds a reserved character. It holds no '%': such
// arguments are refused and such programs left out before.
std::string ExecArgument(const std::string& arg) {
  const bool quoted = arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string out = quoted ? "\"" : "";
  for (char c : arg) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  return quoted ? out + "\"" : out;
}

// The Exec arguments for the command's arguments from the position given, of which %1 (or %L) is
// the opened file; none when one does not map.
std::optional<std::string> ExecArguments(const std::string& command, std::string::size_type from) {
  if (!PlainText(command.substr(from))) return std::nullopt;
  std::string exec;
  for (auto rest = from; rest < command.size();) {
    const auto start = command.find_first_not_of(' ', rest);
    if (start == std::string::npos) break;
    rest = std::min(command.find(' ', start), command.size());
    const std::string token = command.substr(start, rest - start);
    if (token == "%1" || token == "\"%1\"" || token == "%L" || token == "\"%L\"")
      exec += " %f";
    else if (token.find_first_of("\"%") != std::string::npos)
      return std::nullopt;
    else
      exec += " " + ExecArgument(token);
  }
  return exec;
}

// An open command: the program, then its arguments as an Exec line holds them.
struct TCommand {
  std::string Program;
  std::string Arguments;
};

// The program's path comes first, in double quotation marks when it holds blanks. The quotation
// closes at the first mark followed by a blank or the end after which the arguments map, so that a
// path holding such a mark is taken whole.
TCommand SplitCommand(const std::string& command) {
  if (command.empty()) Refuse();
  if (command[0] != '"') {
    const auto end = std::min(command.find(' '), command.size());
    if (auto arguments = ExecArguments(command, end)) return {command.substr(0, end), *arguments};
    Refuse();
  }
  for (auto close = command.find('"', 1); close != std::string::npos; close = command.find('"', close + 1)) {
    if (close + 1 < command.size() && command[close + 1] != ' ') continue;
    if (auto arguments = ExecArguments(command, close + 1)) return {command.substr(1, close - 1), *arguments};
  }
  Refuse();
}

// Why no desktop entry can start the program at this path, or nullptr when one can.
const char* WhyNoEntryStarts(const std::string& program) {
  if (HasControlChar(program)) return "a desktop entry cannot hold a control character";
  if (!Utf8(program)) return "a desktop entry cannot hold bytes that are not UTF-8";
  // Exec would hold it as %%, which GLib's launchers look up as it stands before expanding it.
  if (program.find('%') != std::string::npos) return "desktop launchers cannot start a program whose path holds '%'";
  return nullptr;
}

// Every extension writes the same command: one line for each program path.
void ReportNoEntry(const std::string& program, const char* why) {
  static std::string reported;
  if (program == reported) return;
  reported = program;
  std::fprintf(stderr, "Tavlik: %s is not registered to open its file types: %s.\n", Printable(program).c_str(), why);
}

// Exec quotes the path where it holds a character that the desktop-entry rules reserve; a plain
// path stays bare, since xdg-mime takes the Exec line's first word as the program when it checks a
// default application.
TOpenEntry EntryFor(const TCommand& command) {
  const std::string& program = command.Program;
  return {EntryString(program.substr(program.rfind('/') + 1)), EntryString(ExecArgument(program) + command.Arguments)};
}

std::optional<TOpenEntry> ReadEntry(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  TOpenEntry entry;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Name=", 0) == 0) entry.Name = line.substr(5);
    if (line.rfind("Exec=", 0) == 0) entry.Exec = line.substr(5);
  }
  if (entry.Exec.empty()) return std::nullopt;
  return entry;
}

std::string EntryText(const TOpenEntry& entry, const std::vector<std::string>& types) {
  std::string text = "[Desktop Entry]\nType=Application\nName=" + entry.Name + "\nExec=" + entry.Exec + "\nMimeType=";
  for (const auto& mime : types) text += mime + ";";
  return text + "\nNoDisplay=true\n";
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// mimeapps.list with the desktop entry as the types' default application; every other line kept.
std::string WithDefaults(const std::string& text, const std::vector<std::string>& types, const std::string& desktopId) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return Trimmed(l) == "[Default Applications]"; });
  auto section = header - lines.begin();
  if (header == lines.end()) {
    if (!lines.empty() && !Trimmed(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back("[Default Applications]");
    section = static_cast<std::ptrdiff_t>(lines.size()) - 1;
  }
  for (const auto& mime : types) {
    const std::string line = mime + "=" + desktopId + ";";
    auto last = section;  // the section's last line that is not blank
    bool found = false;
    for (auto i = section + 1; i < static_cast<std::ptrdiff_t>(lines.size()) && Trimmed(lines[i]).rfind('[', 0) != 0; ++i) {
      const auto equals = lines[i].find('=');
      if (equals != std::string::npos && Trimmed(lines[i].substr(0, equals)) == mime) {
        lines[i] = line;
        found = true;
      }
      if (!Trimmed(lines[i]).empty()) last = i;
    }
    if (!found) lines.insert(lines.begin() + last + 1, line);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Lists the type key's types in its desktop entry and makes the entry their default application.
// True when the entry changed.
bool WriteOpenEntry(const TPlaces& p, const TTypeFiles& type, const TOpenEntry& entry,
                    const std::vector<TExtension>& extensions) {
  const auto types = TypesOf(type, extensions);
  const bool changed = WriteIfChanged(type.DesktopEntry(p), EntryText(entry, types));
  std::string list;
  ReadFile(MimeappsList(p), &list);
  WriteIfChanged(MimeappsList(p), WithDefaults(list, types, type.DesktopId()));
  return changed;
}

// ---- the three values -------------------------------------------------------------------------

void WriteExtension(const std::string& key, const std::string& typeName) {
  if (!ValidTypeName(typeName)) Refuse();
  const TPlaces p = Places();
  const std::string ext = Lower(key);
  const TTypeFiles type(typeName);
  auto packages = ReadPackages(p);
  std::set<std::string> keyTypes{type.Mime()};
  for (const auto& [id, package] : packages) keyTypes.insert(TTypeFiles(id).Mime());
  std::string mime = InstalledType(p, ext, keyTypes);
  if (mime.empty()) mime = type.Mime();

  auto& own = packages.try_emplace(type.Id, TPackage{type.Name, {}}).first->second;
  own.Name = type.Name;
  bool mimeChanged = false, entriesChanged = false;
  for (auto& [id, package] : packages) {
    auto& extensions = package.Extensions;
    const auto before = extensions.size();
    extensions.erase(std::remove_if(extensions.begin(), extensions.end(), [&](const TExtension& e) { return e.Ext == ext; }),
                     extensions.end());
    if (id == type.Id) {
      extensions.insert(std::upper_bound(extensions.begin(), extensions.end(), TExtension{ext, mime}), {ext, mime});
    } else if (extensions.size() == before) {
      continue;  // another type key that never named this extension
    }
    const TTypeFiles files(package.Name);
    mimeChanged = WriteIfChanged(files.Package(p), PackageText(files, extensions)) || mimeChanged;
    if (const auto entry = ReadEntry(files.DesktopEntry(p)))
      entriesChanged = WriteOpenEntry(p, files, *entry, extensions) || entriesChanged;
  }
  if (mimeChanged) Refresh("update-mime-database", p.DataHome + "/mime");
  if (entriesChanged) Refresh("update-desktop-database", p.DataHome + "/applications");
}

// The side of a square PNG picture, or 0.
unsigned PngSide(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin())) return 0;
  const auto be32 = [&](std::size_t at) {
    return static_cast<unsigned>(png[at]) << 24 | static_cast<unsigned>(png[at + 1]) << 16 |
           static_cast<unsigned>(png[at + 2]) << 8 | png[at + 3];
  };
  const unsigned width = be32(16);
  return width == be32(20) && width <= 1024 ? width : 0;
}

void WriteIcon(const std::string& typeName, const std::string& value) {
  const auto comma = value.rfind(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == value.size() || value.size() - comma > 10 ||
      value.find_first_not_of("0123456789", comma + 1) != std::string::npos)
    Refuse();
  const std::string program = value.substr(0, comma);
  const HICON icon = ExtractIconA(nullptr, program.c_str(), static_cast<UINT>(std::stoul(value.substr(comma + 1))));
  const unsigned side = icon ? PngSide(icon->Png) : 0;
  if (side == 0) Refuse();
  const TPlaces p = Places();
  const TTypeFiles type(typeName);
  const std::string sizeFolder = std::to_string(side) + "x" + std::to_string(side);
  bool changed = WriteIfChanged(type.IconFile(p, sizeFolder), std::string(icon->Png.begin(), icon->Png.end()));
  // The type shows one icon: the same name in another size would be an older picture.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(IconTheme(p), ec)) {
    const std::string folder = entry.path().filename().string();
    if (folder == sizeFolder || !fs::exists(type.IconFile(p, folder), ec)) continue;
    if (!fs::remove(type.IconFile(p, folder), ec) || ec) Refuse();
    changed = true;
  }
  // A newer theme folder than its icon cache makes icon look-ups read the folders themselves.
  if (changed && utimensat(AT_FDCWD, IconTheme(p).c_str(), nullptr, 0) != 0) Refuse();
}

// A program that no desktop entry can start keeps its types and icon but gets no open command (an
// earlier one stays): a limit of these files, not a failed write.
void WriteCommand(const std::string& typeName, const std::string& command) {
  const TCommand split = SplitCommand(command);
  if (split.Program.empty() || split.Program[0] != '/' || split.Program.back() == '/') Refuse();
  if (const char* why = WhyNoEntryStarts(split.Program)) {
    ReportNoEntry(split.Program, why);
    return;
  }
  const TOpenEntry entry = EntryFor(split);
  const TPlaces p = Places();
  const TTypeFiles type(typeName);
  const auto package = ReadPackage(type.Package(p), type.Id);
  if (WriteOpenEntry(p, type, entry, package ? package->Extensions : std::vector<TExtension>{}))
    Refresh("update-desktop-database", p.DataHome + "/applications");
}

// ---- the keys ---------------------------------------------------------------------------------

enum class TKeyKind { None, Root, Extension, Type, DefaultIcon, Shell, Open, OpenCommand };

struct TKey {
  TKeyKind Kind;
  std::string Name;  // the extension or the type name
};

TKey Classify(const TKeyPath& key) {
  if (key.empty()) return {TKeyKind::Root, ""};
  if (key[0][0] == '.')
    return key.size() == 1 && ValidExtension(key[0]) ? TKey{TKeyKind::Extension, key[0]} : TKey{TKeyKind::None, ""};
  if (!ValidTypeName(key[0]) || key.size() > 4) return {TKeyKind::None, ""};
  if (key.size() == 2 && Lower(key[1]) == "defaulticon") return {TKeyKind::DefaultIcon, key[0]};
  static const char* const verbPath[] = {"shell", "open", "command"};
  for (std::size_t i = 1; i < key.size(); ++i)
    if (Lower(key[i]) != verbPath[i - 1]) return {TKeyKind::None, ""};
  static const TKeyKind kinds[] = {TKeyKind::Type, TKeyKind::Shell, TKeyKind::Open, TKeyKind::OpenCommand};
  return {kinds[key.size() - 1], key[0]};
}

bool IconInstalled(const TPlaces& p, const TTypeFiles& type) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(IconTheme(p), ec))
    if (fs::exists(type.IconFile(p, entry.path().filename().string()), ec)) return true;
  return false;
}

}  // namespace

bool CanHoldKey(const TKeyPath& key) { return Classify(key).Kind != TKeyKind::None; }

bool KeyExists(const TKeyPath& key) {
  const TKey k = Classify(key);
  try {
    if (k.Kind == TKeyKind::None || k.Kind == TKeyKind::Root) return k.Kind == TKeyKind::Root;
    const TPlaces p = Places();
    if (k.Kind == TKeyKind::Extension) {
      const std::string ext = Lower(k.Name);
      for (const auto& [id, package] : ReadPackages(p))
        for (const auto& e : package.Extensions)
          if (e.Ext == ext) return true;
      return false;
    }
    const TTypeFiles type(k.Name);
    std::error_code ec;
    const bool command = fs::exists(type.DesktopEntry(p), ec);
    const bool icon = IconInstalled(p, type);
    switch (k.Kind) {
      case TKeyKind::DefaultIcon: return icon;
      case TKeyKind::Type: return command || icon || fs::exists(type.Package(p), ec);
      default: return command;
    }
  } catch (const TRefused&) {
    return false;
  }
}

bool WriteValue(const TKeyPath& key, const std::string& name, const std::string& value) {
  const TKey k = Classify(key);
  if (!name.empty()) return false;
  try {
    switch (k.Kind) {
      case TKeyKind::Extension: WriteExtension(k.Name, value); return true;
      case TKeyKind::DefaultIcon: WriteIcon(k.Name, value); return true;
      case TKeyKind::OpenCommand: WriteCommand(k.Name, value); return true;
      default: return false;
    }
  } catch (const TRefused&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace classesroot

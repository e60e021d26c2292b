#pragma once
#include <string>
#include <vector>

// HKEY_CLASSES_ROOT kept in the freedesktop files by which a Linux desktop types files and opens
// them with a program: shared-mime-info packages, icons of the hicolor theme, desktop entries and
// mimeapps.list, below $XDG_DATA_HOME (~/.local/share) and $XDG_CONFIG_HOME (~/.config). The keys
// it holds, with their default values:
//   ".ext"                      the type name T: files *.ext get T's MIME type
//   "T\DefaultIcon"             "<program>,<index>": that icon of the program becomes T's icon
//   "T\Shell\Open\Command"      "\"<program>\" %1": T's files open with the program
// and the keys on the way to them ("T", "T\Shell", "T\Shell\Open"), which hold no values.
// A desktop entry cannot start a program whose path holds '%', a control character or bytes that
// are not UTF-8: its command is left out, an earlier one stays, and standard error says so once for
// the path.
namespace classesroot {

using TKeyPath = std::vector<std::string>;  // the names from the root, never empty ones

bool CanHoldKey(const TKeyPath& key);
bool KeyExists(const TKeyPath& key);
// Stores the value (the open command of such a program: nothing, and true); false when it cannot be
// stored: a key or value that does not map, a name other than the default value's, or files that
// cannot be written. Files that would not change are not written.
bool WriteValue(const TKeyPath& key, const std::string& name, const std::string& value);

}  // namespace classesroot

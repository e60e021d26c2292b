// The program file's icons: 0 the application's, 1 its files'. Linked into the program, which
// offers them through ExtractIconA from its start on.
#include <iterator>

#include "Programiconsdata.h"
#include "platform/Shellapi.h"

namespace {

TIconRec Icon(const unsigned char* begin, const unsigned char* end) { return TIconRec{{begin, end}}; }

struct TProgramIcons {
  TProgramIcons() {
    RegisterProgramIcons({Icon(std::begin(ApplicationIconPng), std::end(ApplicationIconPng)),
                          Icon(std::begin(FileIconPng), std::end(FileIconPng))});
  }
} const ProgramIcons;

}  // namespace

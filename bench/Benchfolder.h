#pragma once
#include <string>

namespace bench {

// A program folder of its own under /tmp (with a slash at the end) holding the built plug-in and
// the USB board's driver file, and home and desktop folders of its own: nothing the program run in
// the bench writes reaches the build's bin folder or the user's session.
std::string MakeProgramFolder(const char* name);

// This process's program folder, home and desktop folders become the folder's, with the simulated
// W25X40 behind both boards.
void UseProgramFolder(const std::string& folder);

}  // namespace bench

#pragma once
#include "platform/Inifiles.h"

// The program's settings, "Tavlik.ini" in the program folder, whatever the program file is
// called. A new object for the caller to delete; the file need not exist yet.
TIniFile* OpenSettingsFile();

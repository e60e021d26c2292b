/*
 * Builds the settings path on each call, adding no separator.
 */
#include "utilities/Tulounit.h"

#include "platform/Winapi.h"

TIniFile* OpenSettingsFile() { return new TIniFile(GetProgramFolder() + "Tavlik.ini"); }

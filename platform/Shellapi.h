#pragma once
#include <string>
#include <vector>

#include "platform/Platformapi.h"
#include "platform/Windef.h"
#include "platform/ui/Graphics.h"

// The icon of that index in a program file, or null when the file has none of that index. Only the
// running program's own file has icons here: those its resource unit registered. The icons stay
// valid for the whole run; nobody frees them. The instance is not read.
PLATFORM_API HICON ExtractIconA(void* instance, const char* fileName, UINT index);

// The program's icons in index order (0 the application's, 1 its files'); the program's resource
// unit calls it during static initialisation. A later call replaces the set for later look-ups.
PLATFORM_API void RegisterProgramIcons(std::vector<TIconRec> icons);

// Tests let a file of their own (a probe program) stand for the program's file; "" returns to the
// running program's file.
PLATFORM_API void SetIconProgramFileForTesting(const std::string& fileName);

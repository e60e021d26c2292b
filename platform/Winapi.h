#pragma once
#include <cstdint>
#include <string>

#include "platform/Platformapi.h"
#include "platform/Windef.h"

// Time.
PLATFORM_API void Sleep(DWORD ms);          // through the current clock (Clock.h)
PLATFORM_API DWORD GetTickCount();          // milliseconds of the current clock
PLATFORM_API BOOL QueryPerformanceCounter(std::int64_t* count);      // CLOCK_MONOTONIC, ns
PLATFORM_API BOOL QueryPerformanceFrequency(std::int64_t* frequency);
PLATFORM_API std::uint64_t ReadTimeStampCounter();  // the processor's counter, or ns elsewhere
PLATFORM_API void Beep(DWORD frequency, DWORD durationMs);  // Beep.h

// Priorities. Real-time classes take effect where the process may use real-time scheduling;
// elsewhere the request is remembered and the scheduling stays as it was.
constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
PLATFORM_API HANDLE GetCurrentProcess();
PLATFORM_API HANDLE GetCurrentThread();
PLATFORM_API DWORD GetPriorityClass(HANDLE process);
PLATFORM_API BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
PLATFORM_API int GetThreadPriority(HANDLE thread);
PLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);

// The running program: its full path (from /proc/self/exe) and its folder with a trailing '/'.
PLATFORM_API std::string GetProgramFileName();
PLATFORM_API std::string GetProgramFolder();
// Tests give each case a program folder of its own; "" returns to the real one.
PLATFORM_API void SetProgramFolderForTesting(const std::string& folder);

// Dynamic libraries.
PLATFORM_API HMODULE LoadLibraryA(const char* path);
PLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* name);
PLATFORM_API BOOL FreeLibrary(HMODULE module);

// Directory search. The pattern's last component may hold '*' and '?', matched without regard to
// case; the entries come in byte order of their names, so indices stay stable across runs.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  std::string cFileName;
};
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
PLATFORM_API HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
PLATFORM_API BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
PLATFORM_API BOOL FindClose(HANDLE search);

// Files.
PLATFORM_API bool FileExists(const std::string& path);
// The Windows directory stand-in: $WINDIR when set, else the folder "windows" in the program folder.
// Copies it without a trailing '/' and returns its length (0 when it does not fit).
PLATFORM_API UINT GetWindowsDirectoryA(char* buffer, UINT size);

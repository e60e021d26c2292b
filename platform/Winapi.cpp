/*
 * Answers a set of desktop API calls with POSIX ones: time, priorities, the program's own path,
 * dynamic libraries, directory search and file checks. The priority calls share a process-wide
 * class under PriorityLock and per-thread state, and both setters finish in ApplyScheduling. A
 * directory search lives in a heap object that the caller holds as the handle: FindFirstFileA
 * creates it, FindNextFileA advances it and FindClose frees it. GetWindowsDirectoryA falls back on
 * GetProgramFolder, which a test may redirect.
 */
#include "platform/Winapi.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/Clock.h"

// ---- time -------------------------------------------------------------------------------------

void Sleep(DWORD ms) { CurrentClock().Sleep(ms); }

DWORD GetTickCount() { return static_cast<DWORD>(CurrentClock().NowMs()); }

BOOL QueryPerformanceCounter(std::int64_t* count) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *count = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return 1;
}

BOOL QueryPerformanceFrequency(std::int64_t* frequency) {
  *frequency = 1000000000;
  return 1;
}

std::uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  std::int64_t ns = 0;
  QueryPerformanceCounter(&ns);
  return static_cast<std::uint64_t>(ns);
#endif
}

// ---- priorities -------------------------------------------------------------------------------

namespace {

// Windows keeps a class per process and a level per thread; the values asked for are kept here so
// they read back as set, and applied to the scheduler as far as the process may.
std::mutex PriorityLock;
DWORD ProcessClass = NORMAL_PRIORITY_CLASS;
thread_local int ThreadLevel = THREAD_PRIORITY_NORMAL;
// What the thread ran with before it went real-time; the two values below mean something only
// while this flag is true.
thread_local bool SavedValid = false;
thread_local int SavedPolicy = SCHED_OTHER;
thread_local sched_param SavedParam{};

// Brings the calling thread's scheduling in line with ProcessClass and ThreadLevel. PriorityLock
// must be held, since ProcessClass is read here. Only pthread_self() is touched, so a new class
// does not reach other threads by this call.
void ApplyScheduling() {
  const bool realtime = ProcessClass == REALTIME_PRIORITY_CLASS || ThreadLevel == THREAD_PRIORITY_TIME_CRITICAL;
  pthread_t self = pthread_self();
  if (realtime) {
    // Saved only on the way in: with the class already real-time, a later
    // THREAD_PRIORITY_TIME_CRITICAL comes here again, and a second save would record SCHED_FIFO as
    // the state to return to.
    if (!SavedValid) {
      pthread_getschedparam(self, &SavedPolicy, &SavedParam);
      SavedValid = true;
    }
    sched_param p{};
    p.sched_priority = ThreadLevel == THREAD_PRIORITY_TIME_CRITICAL ? sched_get_priority_max(SCHED_FIFO)
                                                                     : sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(self, SCHED_FIFO, &p);  // refused without the right: stays as it was
  } else if (SavedValid) {
    // Reached once neither the class nor the level asks for real-time; clearing the flag lets the
    // next entry save afresh.
    pthread_setschedparam(self, SavedPolicy, &SavedParam);
    SavedValid = false;
  }
}

}  // namespace

// A marker, as the priority functions ignore their handle argument. It has the same bits as
// INVALID_HANDLE_VALUE, so a comparison cannot tell the two apart.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

DWORD GetPriorityClass(HANDLE) {
  std::lock_guard<std::mutex> lock(PriorityLock);
  return ProcessClass;
}

BOOL SetPriorityClass(HANDLE, DWORD priorityClass) {
  std::lock_guard<std::mutex> lock(PriorityLock);
  ProcessClass = priorityClass;
  ApplyScheduling();
  return 1;
}

int GetThreadPriority(HANDLE) { return ThreadLevel; }

BOOL SetThreadPriority(HANDLE, int priority) {
  std::lock_guard<std::mutex> lock(PriorityLock);
  ThreadLevel = priority;
  ApplyScheduling();
  return 1;
}

// ---- the running program ----------------------------------------------------------------------

namespace {
std::mutex FolderLock;
std::string FolderOverride;
}  // namespace

std::string GetProgramFileName() {
  std::vector<char> buf(4096);
  // readlink cuts a long target off silently, so a result that fills the buffer counts as cut and
  // is tried again with twice the room, 4096 then 8192. It adds no terminator either, hence the
  // length given to the string.
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string GetProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(FolderLock);
    if (!FolderOverride.empty()) return FolderOverride;
  }
  std::string path = GetProgramFileName();
  // "/opt/app/run" gives "/opt/app/". With an empty path rfind returns npos, npos + 1 wraps to 0
  // and the result is empty.
  return path.substr(0, path.rfind('/') + 1);
}

void SetProgramFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(FolderLock);
  FolderOverride = folder;
  if (!FolderOverride.empty() && FolderOverride.back() != '/') FolderOverride += '/';
}

// ---- dynamic libraries ------------------------------------------------------------------------

HMODULE LoadLibraryA(const char* path) {
  if (!path || !*path) return nullptr;
  // RTLD_NOW makes an unresolved function fail the load here rather than at its first call;
  // RTLD_LOCAL keeps the library's symbols out of reach of libraries loaded later.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  void* symbol = dlsym(module, name);
  if (!symbol) return nullptr;
  // dlsym also searches the libraries the module depends on; an entry counts only when the module
  // defines it itself, or a library would pass for a plug-in by what it links.
  link_map* map = nullptr;
  Dl_info info{};
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(symbol, &info) ||
      !info.dli_fname || std::strcmp(info.dli_fname, map->l_name) != 0)
    return nullptr;
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

// ---- directory search -------------------------------------------------------------------------

namespace {

struct TSearch {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data) return INVALID_HANDLE_VALUE;
  std::string full(pattern);
  size_t slash = full.rfind('/');
  std::string folder = slash == std::string::npos ? "." : full.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);

  DIR* dir = opendir(folder.c_str());
  if (!dir) return INVALID_HANDLE_VALUE;
  auto* search = new TSearch;
  while (dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    WIN32_FIND_DATAA entry;
    entry.cFileName = e->d_name;
    struct stat st{};
    bool isDir = stat((folder + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entry.dwFileAttributes = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    search->entries.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(search->entries.begin(), search->entries.end(),
            [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) { return a.cFileName < b.cFileName; });
  // An empty search is freed at once, so a caller that gets INVALID_HANDLE_VALUE has nothing to
  // close.
  if (search->entries.empty()) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
  search->next = 1;
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  if (handle == INVALID_HANDLE_VALUE || !handle || !data) return 0;
  auto* search = static_cast<TSearch*>(handle);
  if (search->next >= search->entries.size()) return 0;
  *data = search->entries[search->next++];
  return 1;
}

BOOL FindClose(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || !handle) return 0;
  delete static_cast<TSearch*>(handle);
  return 1;
}

// ---- files ------------------------------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

UINT GetWindowsDirectoryA(char* buffer, UINT size) {
  const char* env = std::getenv("WINDIR");
  std::string dir = env && *env ? std::string(env) : GetProgramFolder() + "windows";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The terminator counts too: "/srv/win/" is trimmed to 8 characters and needs a size of at least
  // 9, while the value returned is 8.
  if (!buffer || dir.size() + 1 > size) return 0;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}

/*
 * Keeps registered icon sets in one process-wide store and answers a look-up by file name and
 * index from the newest set, if the name leads to the running program's file or its override. One
 * mutex guards registration, override and look-up.
 */
#include "platform/Shellapi.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/Winapi.h"

namespace {

struct TIconStore {
  std::mutex Lock;
  // Every set ever registered stays, so that icons handed out earlier remain valid.
  std::vector<std::unique_ptr<const std::vector<TIconRec>>> Sets;
  std::string ProgramFileOverride;
};

TIconStore& Store() {
  static TIconStore store;  // built on first use: the program registers during static initialisation
  return store;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // An error, such as a path that does not exist, counts as a different file instead of throwing.
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

HICON ExtractIconA(void*, const char* fileName, UINT index) {
  if (!fileName) return nullptr;
  TIconStore& store = Store();
  std::lock_guard<std::mutex> lock(store.Lock);
  if (store.Sets.empty() || index >= store.Sets.back()->size()) return nullptr;
  const std::string program = store.ProgramFileOverride.empty() ? GetProgramFileName() : store.ProgramFileOverride;
  if (!SameFile(fileName, program)) return nullptr;
  return &(*store.Sets.back())[index];
}

void RegisterProgramIcons(std::vector<TIconRec> icons) {
  TIconStore& store = Store();
  std::lock_guard<std::mutex> lock(store.Lock);
  // The records sit behind a pointer, so growth of Sets moves pointers and leaves the icons at
  // their addresses.
  store.Sets.push_back(std::make_unique<const std::vector<TIconRec>>(std::move(icons)));
}

void SetIconProgramFileForTesting(const std::string& fileName) {
  TIconStore& store = Store();
  std::lock_guard<std::mutex> lock(store.Lock);
  store.ProgramFileOverride = fileName;
}

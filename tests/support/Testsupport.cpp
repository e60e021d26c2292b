#include "tests/support/Testsupport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/Winapi.h"

namespace testsupport {

TTempFolder::TTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavlik-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  FPath = std::string(buf.data()) + "/";
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // A test may have taken write permission away; give it back so that the folder goes.
  for (auto& entry : std::filesystem::recursive_directory_iterator(FPath, ec))
    if (entry.is_directory(ec)) chmod(entry.path().c_str(), 0755);
  chmod(FPath.c_str(), 0755);
  std::filesystem::remove_all(FPath, ec);
}

TFakeClock::TFakeClock() : FPrevious(SetClock(this)) {}

TFakeClock::~TFakeClock() { SetClock(FPrevious); }

void TFakeClock::Sleep(std::uint32_t ms) {
  FNow += ms;
  FSlept += ms;
  ++FCalls;
}

void ProgramFolderTest::SetUp() { SetProgramFolderForTesting(Folder.Path()); }

void ProgramFolderTest::TearDown() { SetProgramFolderForTesting(""); }

std::string BuiltBinFolder() { return std::string(TAVLIK_BIN_DIR) + "/"; }

std::string BuiltPluginPath() { return BuiltBinFolder() + "mcu/HVZ3310.so"; }

TPluginLibrary::TPluginLibrary() : FHandle(dlopen(BuiltPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!FHandle) FError = dlerror();
}

TPluginLibrary::~TPluginLibrary() {
  if (FHandle) dlclose(FHandle);
}

void* TPluginLibrary::Symbol(const char* name) const { return FHandle ? dlsym(FHandle, name) : nullptr; }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

namespace {

// Every test process gets a desktop session of its own, so that nothing a test does (Qt's and
// fontconfig's caches, windows published for other processes, desktop files) reaches the real
// home or session. Cases that need a clean one per case set their own on top.
struct TTestSession {
  TTestSession() {
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"}, {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}};
    for (const auto& [variable, name] : folders) {
      const std::string path = Folder / name;
      mkdir(path.c_str(), 0700);
      setenv(variable, path.c_str(), 1);
    }
  }
  TTempFolder Folder;
};

const TTestSession Session;

}  // namespace

}  // namespace testsupport

#include "tests/support/Testsupport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

}  // namespace testsupport

#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Winapi.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return FPath; }  // ends in '/'
  std::string operator/(const std::string& name) const { return FPath + name; }

private:
  std::string FPath;
};

// Virtual time: Sleep returns at once and moves the clock on.
class TFakeClock final : public TClock {
public:
  TFakeClock();  // installs itself
  ~TFakeClock() override;  // puts the previous clock back
  void Sleep(std::uint32_t ms) override;
  std::uint64_t NowMs() override { return FNow; }
  std::uint64_t SleptMs() const { return FSlept; }
  std::uint32_t SleepCalls() const { return FCalls; }

private:
  TClock* FPrevious;
  std::uint64_t FNow = 1000000;
  std::uint64_t FSlept = 0;
  std::uint32_t FCalls = 0;
};

// A test case with a program folder of its own (the program's and the plug-in's files go there)
// and a virtual clock.
class ProgramFolderTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string InFolder(const std::string& name) const { return Folder.Path() + name; }

  TTempFolder Folder;
  TFakeClock Clock;
};

// The program folder that the build put together, and the built plug-in in it.
std::string BuiltBinFolder();
std::string BuiltPluginPath();

// The built plug-in mapped with dlopen, as the program maps it; unmapped again on destruction.
class TPluginLibrary {
public:
  TPluginLibrary();
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;
  bool Loaded() const { return FHandle != nullptr; }
  const std::string& Error() const { return FError; }
  // The export of that name as a function of type F; a failed expectation when it is missing.
  template <class F>
  F Entry(const char* name) const {
    void* p = Symbol(name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

private:
  void* Symbol(const char* name) const;
  void* FHandle = nullptr;
  std::string FError;
};

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool PathExists(const std::string& path);
void MakeFolder(const std::string& path);

}  // namespace testsupport

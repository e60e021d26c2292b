/*
 * Checks which file OpenSettingsFile binds to: once by running a renamed copy of the probe program
 * and comparing its output and the settings file, and once inside the test process, where opening
 * alone must not create the file.
 */
#include "utilities/Tulounit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "tests/support/Testsupport.h"

using testsupport::ReadTextFile;
using testsupport::WriteTextFile;

TEST(OpenSettingsFile, UsesTavlikIniWhateverTheProgramIsCalled) {
  // The probe program and the platform library beside it, the probe under another name.
  testsupport::TTempFolder folder;
  namespace fs = std::filesystem;
  fs::copy_file(SETTINGS_PROBE, folder / "Isptool");
  fs::copy_file(PLATFORM_LIBRARY, folder / fs::path(PLATFORM_LIBRARY).filename().string());
  WriteTextFile(folder / "Tavlik.ini", "[APP]\nLAST_ISP=4\n");

  std::FILE* probe = popen(("'" + (folder / "Isptool") + "' /img.qbn").c_str(), "r");
  ASSERT_NE(probe, nullptr);
  char line[64] = {};
  // Kept instead of asserted at once, since a fatal assertion here would return before pclose has
  // waited for the probe.
  const bool got = std::fgets(line, sizeof line, probe) != nullptr;
  EXPECT_EQ(pclose(probe), 0);
  ASSERT_TRUE(got);
  EXPECT_STREQ(line, "4\n");
  EXPECT_EQ(ReadTextFile(folder / "Tavlik.ini"), "[APP]\nLAST_ISP=4\nLAST_FILE=/img.qbn\n");
  EXPECT_FALSE(testsupport::PathExists(folder / "Isptool.ini"));
}

class OpenSettingsFileInFolder : public testsupport::ProgramFolderTest {};

TEST_F(OpenSettingsFileInFolder, BindsToTheProgramFolderAndTouchesNothing) {
  const std::unique_ptr<TIniFile> ini(OpenSettingsFile());
  EXPECT_EQ(ini->FileName(), InFolder("Tavlik.ini"));
  EXPECT_FALSE(testsupport::PathExists(ini->FileName()));
}

// The program file's two icons, through ExtractIconA.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <algorithm>

#include "platform/Shellapi.h"
#include "platform/Winapi.h"
#include "tests/support/Testsupport.h"

namespace {

// Takes icons from the running test program with ExtractIconA and decodes their PNG bytes into
// images, so that the tests can compare size, transparency and pixels. Only indices 0 and 1 of the
// program's own file yield an icon; other indices and files give null. The last test looks for the
// same PNG bytes in the built program.
QImage Picture(HICON icon) {
  QImage image;
  image.loadFromData(icon->Png.data(), static_cast<int>(icon->Png.size()), "PNG");
  return image;
}

TEST(ProgramIcons, TheProgramFileHoldsTwoDistinctPictures) {
  const std::string self = GetProgramFileName();
  const HICON application = ExtractIconA(nullptr, self.c_str(), 0);
  const HICON files = ExtractIconA(nullptr, self.c_str(), 1);
  ASSERT_NE(application, nullptr);
  ASSERT_NE(files, nullptr);
  for (HICON icon : {application, files}) {
    const QImage image = Picture(icon);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_TRUE(image.hasAlphaChannel());
  }
  // Compares decoded pixels, so the same picture encoded twice would still be caught.
  EXPECT_NE(Picture(application), Picture(files));
  EXPECT_EQ(ExtractIconA(nullptr, self.c_str(), 1), files) << "the same icon on every call";
}

TEST(ProgramIcons, OtherIndicesAndOtherFilesHaveNone) {
  const std::string self = GetProgramFileName();
  EXPECT_EQ(ExtractIconA(nullptr, self.c_str(), 2), nullptr);
  // The largest index must fail like any other one out of range. On Windows this value asks for
  // the number of icons instead.
  EXPECT_EQ(ExtractIconA(nullptr, self.c_str(), ~0u), nullptr);
  EXPECT_EQ(ExtractIconA(nullptr, PROGRAM_FILE, 0), nullptr) << "another program's file";
  EXPECT_EQ(ExtractIconA(nullptr, "/bin/sh", 0), nullptr);
  EXPECT_EQ(ExtractIconA(nullptr, "", 0), nullptr);
  EXPECT_EQ(ExtractIconA(nullptr, nullptr, 0), nullptr);
}

TEST(ProgramIcons, TheProgramIsBuiltWithThem) {
  const testsupport::Bytes program = testsupport::ReadFileBytes(PROGRAM_FILE);
  const std::string self = GetProgramFileName();
  for (UINT index : {0u, 1u}) {
    const auto& png = ExtractIconA(nullptr, self.c_str(), index)->Png;
    // Finds the PNG only if it lies in the program file as one unbroken, uncompressed run of
    // bytes.
    EXPECT_NE(std::search(program.begin(), program.end(), png.begin(), png.end()), program.end()) << index;
  }
}

}  // namespace

// The plug-in's About window on its own: the layout it is built with and the flash list it adds
// when shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/StdCtrls.h"
#include "plugin/AboutFrm.h"
#include "plugin/Flashtypeunit.h"
#include "tests/about/Offscreenapp.h"
#include "tests/support/Testsupport.h"

namespace abouttest {
namespace {

using ::testing::ElementsAre;

// Copies the list into a vector so that whole lists can be compared in one expectation and printed
// line by line when they differ.
std::vector<std::string> LinesOf(const TStrings& lines) {
  std::vector<std::string> result;
  for (int i = 0; i < lines.Count(); ++i) result.push_back(lines[i]);
  return result;
}

// The application object is a fixture member, so it exists before a test body builds its form and
// is destroyed only after that form has gone out of scope.
class AboutForm : public testsupport::ProgramFolderTest {
protected:
  TOffscreenApp App;
};

struct TPlace {
  const char* Name;
  TControl* Control;
  int Left, Top, Width, Height;
  const char* Font;
  int FontHeight;
  TFontStyles Style;
  TColor Color;
};

TEST_F(AboutForm, IsTheDesignedFixedDialog) {
  TAboutForm form(nullptr);
  EXPECT_EQ(form.Caption(), "About...");
  EXPECT_EQ(form.BorderStyle(), bsSingle);
  EXPECT_EQ(form.BorderIcons(), TBorderIcons{biSystemMenu});
  EXPECT_EQ(form.ClientWidth(), 377);
  EXPECT_EQ(form.ClientHeight(), 375);
  EXPECT_EQ(form.Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(form.Font()->Height(), 11);
  ASSERT_EQ(form.ControlCount(), 5);

  // The two memos share left edge and width: 12 + 353 = 365, which leaves the same 12 pixels free
  // at the right of the 377 wide client area. Memo2 ends at 240 + 121 = 361 of 375.
  const TPlace places[] = {
      {"Label1", form.Label1, 107, 20, 162, 22, "MS Reference Sans Serif", 19, fsBold, clWindowText},
      {"Label2", form.Label2, 116, 47, 144, 16, "MS Sans Serif", 13, 0, clBlue},
      {"Button1", form.Button1, 124, 75, 129, 25, "MS Sans Serif", 13, 0, clWindowText},
      {"Memo1", form.Memo1, 12, 112, 353, 121, "Courier New", 13, 0, clWindowText},
      {"Memo2", form.Memo2, 12, 240, 353, 121, "MS Sans Serif", 11, 0, clWindowText},
  };
  for (const TPlace& p : places) {
    SCOPED_TRACE(p.Name);
    EXPECT_EQ(p.Control->Parent(), &form);
    EXPECT_EQ((std::vector<int>{p.Control->Left(), p.Control->Top(), p.Control->Width(), p.Control->Height()}),
              (std::vector<int>{p.Left, p.Top, p.Width, p.Height}));
    EXPECT_EQ(p.Control->Font()->Name(), p.Font);
    EXPECT_EQ(p.Control->Font()->Height(), p.FontHeight);
    EXPECT_EQ(p.Control->Font()->Style(), p.Style);
    EXPECT_EQ(p.Control->Font()->Color(), p.Color);
  }
  // Name and height equal the form's, so comparing values cannot tell an inherited font from one
  // set to the same values. Changed() can.
  EXPECT_FALSE(form.Memo2->Font()->Changed()) << "the history memo keeps the form's font";

  EXPECT_EQ(form.Label1->Caption(), "HVZ3310 Isp V1.4");
  EXPECT_EQ(form.Label2->Caption(), "support@tavlik.example");
  EXPECT_EQ(form.Button1->Caption(), "Close");
  EXPECT_EQ((std::vector<int>{form.Button1->TabOrder(), form.Memo1->TabOrder(), form.Memo2->TabOrder()}),
            (std::vector<int>{0, 1, 2}));
  for (TMemo* memo : {form.Memo1, form.Memo2}) {
    EXPECT_EQ(memo->ScrollBars(), ssVertical);
    EXPECT_FALSE(memo->ReadOnly());
  }
  EXPECT_THAT(LinesOf(*form.Memo1->Lines()), ElementsAre("Support Flash:")) << "the list comes at show time";
  EXPECT_THAT(LinesOf(*form.Memo2->Lines()),
              ElementsAre("Update List:", "1 V1.1 解决 W25X10 Erase 出错的问题", "2 V1.2 支持 QBN 格式文件",
                          "3 V1.3 增加 Fast Isp,支持 Flash EN25P10", "4 V1.4 修改烧录失败还继续烧录的问题"));
}

TEST_F(AboutForm, ShowingListsEveryFlashRowButTheFirst) {
  // The heading takes the place of the skipped row 0, so the expected list has exactly
  // FlashTypeCount lines.
  std::vector<std::string> expected{"Support Flash:"};
  for (int i = 1; i < FlashTypeCount; ++i) expected.push_back(FlashTypes[i].Name);

  TAboutForm form(nullptr);
  form.Show();
  EXPECT_EQ(LinesOf(*form.Memo1->Lines()), expected);
}

TEST_F(AboutForm, ARowAddedToTheTableIsListed) {
  // Works on a copy, so the shared table stays as it is for other tests. Row 4 only supplies
  // filled-in fields; its name is replaced below, and the new one needs 7 bytes with its
  // terminator.
  std::vector<TFlashType> rows(FlashTypes, FlashTypes + FlashTypeCount);
  rows.push_back(FlashTypes[4]);
  std::strcpy(rows.back().Name, "W25X80");

  TStringList lines;
  AddFlashNames(&lines, rows.data(), static_cast<std::uint8_t>(rows.size()));
  const std::vector<std::string> listed = LinesOf(lines);
  // The table now has FlashTypeCount + 1 rows and the first is skipped, which leaves
  // FlashTypeCount names. The list began empty and gets no heading from AddFlashNames.
  ASSERT_EQ(listed.size(), std::size_t{FlashTypeCount});
  EXPECT_EQ(listed.front(), FlashTypes[1].Name);
  EXPECT_EQ(listed.back(), "W25X80");
}

TEST_F(AboutForm, TheCloseButtonClosesTheWindow) {
  TAboutForm form(nullptr);
  form.Show();
  // Checked first because a window that was never shown would also pass the last expectation.
  ASSERT_TRUE(form.Visible());
  form.Button1->Click();
  EXPECT_FALSE(form.Visible());
}

}  // namespace
}  // namespace abouttest

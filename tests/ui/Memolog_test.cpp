// The log pane as the plug-in writes it: the memo's Lines handed across the library boundary.
#include <QPlainTextEdit>

#include <memory>

#include "platform/ui/StdCtrls.h"
#include "tests/ui/Uitest.h"

namespace {

class Memolog : public testsupport::ProgramFolderTest {
protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    App = std::make_unique<uitest::TQtApplication>();
    testsupport::MakeFolder(InFolder("mcu"));
    Plugin = std::make_unique<testsupport::TPluginLibrary>();  // its debug files go to the folder
    ASSERT_TRUE(Plugin->Loaded()) << Plugin->Error();
  }
  void TearDown() override {
    Plugin.reset();
    App.reset();
    ProgramFolderTest::TearDown();
  }

  std::unique_ptr<uitest::TQtApplication> App;
  std::unique_ptr<testsupport::TPluginLibrary> Plugin;
};

TEST_F(Memolog, LinesThePluginWritesShowInTheWidgetAtOnce) {
  TForm form;
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  memo->SetReadOnly(true);
  memo->SetScrollBars(ssVertical);
  memo->Lines()->Add("old line");
  auto* widget = static_cast<QPlainTextEdit*>(memo->Widget());
  EXPECT_EQ(widget->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(widget->isReadOnly());

  Plugin->Entry<void (*)(TStrings*)>("SetInfoList")(memo->Lines());
  // No interface object: the operation clears the log, starts, and fails on the bus.
  EXPECT_FALSE(Plugin->Entry<bool (*)()>("Erase")());
  ASSERT_GE(memo->Lines()->Count(), 1);
  EXPECT_EQ(memo->Lines()->Get(0), "Begin ...");
  EXPECT_EQ(widget->toPlainText().toStdString() + "\n", memo->Lines()->Text()) << "no event loop has run";
  Plugin->Entry<void (*)(TStrings*)>("SetInfoList")(nullptr);
}

}  // namespace

// The start-up check and the clipboard reader, against peer programs in a session of their own.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <memory>

#include "host/Mainunit.h"
#include "host/Reopenfileunit.h"
#include "host/Tdsysfun.h"
#include "platform/Clipbrd.h"
#include "tests/ipc/Ipcpeer.h"
#include "tests/ipc/Peertest.h"

namespace {

using namespace peertest;

// Takes over the array that GetClipboardText returns. The text "(none)" keeps a missing text apart
// from an empty one.
std::string ClipboardTextCopy() {
  std::int32_t length = 0;
  std::unique_ptr<char[]> text(GetClipboardText(length));
  return text ? std::string(text.get(), static_cast<size_t>(length)) : std::string("(none)");
}

// The program arguments outlive a test case, so they are emptied after each one.
class StartupTest : public SessionTest {
protected:
  void TearDown() override { SetProgramArguments({}); }
};

TEST_F(StartupTest, ClipboardTextIsANewArrayWithItsLength) {
  PutClipboardText("abc");
  // Starts at -1, so that a length of 0 after a failed call proves that the call has set it.
  std::int32_t length = -1;
  std::unique_ptr<char[]> text(GetClipboardText(length));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 3);
  // Compares four bytes, which includes the terminator that the length of 3 leaves out.
  EXPECT_EQ(std::memcmp(text.get(), "abc", 4), 0);

  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  length = -1;
  EXPECT_EQ(GetClipboardText(length), nullptr) << "empty clipboard";
  EXPECT_EQ(length, 0);

  // The clipboard is not empty now, but it holds no text, and the result must be the same as for
  // an empty one.
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(picture);
  length = -1;
  EXPECT_EQ(GetClipboardText(length), nullptr) << "only a picture";
  EXPECT_EQ(length, 0);
}

TEST_F(StartupTest, WithoutADisplayThereIsNoClipboardAndNoApplication) {
  unsetenv("DISPLAY");
  std::int32_t length = -1;
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardText(length), nullptr);
  EXPECT_EQ(length, 0);
  // The failed calls must not have created a Qt application on the way, as one cannot start
  // without a display.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(StartupTest, WithoutRunningInstanceTheStartGoesOnAndTheOtherToolIsAskedToClose) {
  auto other = StartPeer("KOLT SN Tools");
  SetProgramArguments({"file.qbn"});
  TCheckAppRun check;
  check.FCaption = "KOLT Isp Tools";
  // True means that this start goes on; FWnd stays null because no window with the caption was
  // found.
  EXPECT_TRUE(check.Check());
  EXPECT_EQ(check.FWnd, nullptr);
  EXPECT_TRUE(Contains(other->Lines(), "close"));
  EXPECT_EQ(other->ExitCode(), 0);
}

// The arguments, joined with one blank, reach the running instance's handler on the clipboard;
// the check returns after the handler has. The other tool is asked to close first.
TEST_F(StartupTest, SecondStartHandsItsJoinedArgumentsToTheRunningInstance) {
  // This peer carries the caption that Check looks for, so it plays the first instance.
  auto running = StartPeer("KOLT Isp Tools");
  auto other = StartPeer("KOLT SN Tools");
  SetProgramArguments({"a", "b", "c"});
  TCheckAppRun check;
  check.FCaption = "KOLT Isp Tools";
  EXPECT_FALSE(check.Check());
  EXPECT_NE(check.FWnd, nullptr);
  const auto lines = running->Lines();
  EXPECT_TRUE(Contains(lines, MessageLine(peer::ReopenFile, 0, 0)));
  EXPECT_TRUE(Contains(lines, "clipboard a b c")) << "read during the handler, before Check returned";
  EXPECT_EQ(ClipboardTextCopy(), "a b c");
  EXPECT_TRUE(Contains(other->Lines(), "close"));
}

TEST_F(StartupTest, SecondStartWithoutArgumentsEndsWithoutTouchingTheClipboard) {
  auto running = StartPeer("KOLT Isp Tools");
  PutClipboardText("kept");
  TCheckAppRun check;
  check.FCaption = "KOLT Isp Tools";
  // False tells the caller to end, even though there was nothing to hand over.
  EXPECT_FALSE(check.Check());
  EXPECT_EQ(ClipboardTextCopy(), "kept");
  // The peer logged nothing after its own "ready", so no message reached it.
  EXPECT_EQ(running->Lines(), std::vector<std::string>{"ready"});
}

}  // namespace

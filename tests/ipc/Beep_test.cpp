/*
 * Runs Beep along three routes: to a handler, to a device that swallows the samples, and with no
 * output at all. The fake clock tells them apart, since time slept on it means that Beep waited
 * instead of playing. Each case writes its sound configuration before the first Beep.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/Beep.h"
#include "platform/Winapi.h"
#include "tests/support/Testsupport.h"

namespace {

using testsupport::TFakeClock;
using testsupport::TTempFolder;

// The sound system reads only the configuration the case writes: no real device is ever played.
class BeepTest : public ::testing::Test {
protected:
  void UseSoundConfiguration(const std::string& text) {
    testsupport::WriteTextFile(Folder / "asound.conf", text);
    setenv("ALSA_CONFIG_PATH", (Folder / "asound.conf").c_str(), 1);
  }
  // The handler of the first case holds a reference to its local vector, so it must not outlive
  // the case, even one that ends early.
  void TearDown() override { SetBeepHandler({}); }

  TTempFolder Folder;
  TFakeClock Clock;
};

TEST_F(BeepTest, HandlerTakesTheTonesInOrder) {
  UseSoundConfiguration("pcm.!default { type null }\n");
  std::vector<std::pair<DWORD, DWORD>> tones;
  SetBeepHandler([&](DWORD frequency, DWORD ms) { tones.emplace_back(frequency, ms); });
  Beep(2000, 100);
  Beep(1000, 300);
  EXPECT_EQ(tones, (std::vector<std::pair<DWORD, DWORD>>{{2000, 100}, {1000, 300}}));
  EXPECT_EQ(Clock.SleptMs(), 0u);

  SetBeepHandler({});
  Beep(1000, 300);
  EXPECT_EQ(tones.size(), 2u) << "an empty handler gives the sound back";
}

TEST_F(BeepTest, WithoutSoundOutputTheToneTakesItsTimeQuietly) {
  UseSoundConfiguration("");  // no device at all
  testing::internal::CaptureStderr();
  Beep(1000, 300);
  Beep(2000, 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Both waits add up: 300 + 100 ms.
  EXPECT_EQ(Clock.SleptMs(), 400u);
}

TEST_F(BeepTest, ToneOnADeviceReturnsWhenPlayedWithoutWaitingOnTheClock) {
  UseSoundConfiguration("pcm.!default { type null }\n");  // takes every sample
  Beep(2000, 50);
  EXPECT_EQ(Clock.SleptMs(), 0u);
  Beep(20, 70);  // below any tone: only the wait
  // The clock stood at 0 after the audible tone, so all 70 ms come from this call.
  EXPECT_EQ(Clock.SleptMs(), 70u);
}

}  // namespace

// test-labels: pulse
#include "media/sound/playthrough.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "platform/sys/pulse/pulse.h"
#include "platform/sys/pulse/pulse_test_util.h"

namespace {

using movra_testing::CountThreads;

TEST(Playthrough, SineSourceIsHeardOnTheSink) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  // The process's one connection for device questions stays open once made
  // (with its thread): made before the count, so that only the
  // playthrough's own threads are counted.
  std::vector<LPulseDeviceInfo> sinks;
  ASSERT_TRUE(LPulseListSinks(sinks));
  int threads = CountThreads();

  // The sine source's own level, measured by parec on the source itself.
  LTestParec reference("movra_test_sine", 0.5, 1);
  std::vector<float> direct = reference.Wait();
  ASSERT_GE(direct.size(), 12000u);
  double sourceRms = LTestRms(direct, 1, 0);
  ASSERT_GT(sourceRms, 0.01);

  {
    LSoundPlaythrough playthrough;
    ASSERT_TRUE(playthrough.Start("movra_test_sine", LSoundPlayDevice(2, 0, 1)));
    EXPECT_TRUE(playthrough.IsRunning());
    LTestParec parec("movra_test_sink2.monitor", 2.0);
    std::vector<float> recorded = LTestTrimToSound(parec.Wait(), 2, static_cast<float>(sourceRms) / 4);
    ASSERT_GE(recorded.size(), 2u * 24000);
    // A mono source plays on both channels of the sink.
    for (int c = 0; c < 2; c++) {
      EXPECT_NEAR(440.0, LTestToneFrequency(recorded, 2, c, 48000), 1.0);
      EXPECT_NEAR(sourceRms, LTestRms(recorded, 2, c), sourceRms * 0.1);
    }
    playthrough.Stop();
    EXPECT_FALSE(playthrough.IsRunning());
    EXPECT_FALSE(playthrough.GetPlayer().IsRunning());
    queue.RunPending();
  }
  EXPECT_EQ(threads, CountThreads());
}

TEST(Playthrough, UnknownInputOrOutputFails) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  LSoundPlaythrough playthrough;
  EXPECT_FALSE(playthrough.Start("no such input", LSoundPlayDevice(2, 0, 1)));
  EXPECT_FALSE(playthrough.Start("movra_test_sine", LSoundPlayDevice(9, 0, 1)));
  EXPECT_FALSE(playthrough.IsRunning());
  // The default input is the sine source.
  EXPECT_TRUE(playthrough.Start("", LSoundPlayDevice(2, 0, 1)));
  playthrough.Stop();
}

}  // namespace

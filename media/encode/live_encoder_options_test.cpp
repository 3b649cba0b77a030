// A live H.264 recording's encoder holds only a share of a second of
// pictures before it gives their packets, however many threads the machine
// offers: what a killed recording loses beyond what was not yet written.
// test-labels: ffmpeg
#include "media/encode/live_encoder_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "core/diagnostics/fault_record.h"
#include "media/encode/ffmpeg_video_encoder.h"
#include "media/encode/recording_test_support.h"

namespace {

// Packets the encoder has given so far, added to count.
void Collect(LVideoEncoderBase& encoder, int& count) {
  LEncodedPacket packet;
  while (encoder.GetPacket(packet)) {
    count++;
    packet.Reset();
  }
}

}  // namespace

TEST(LiveEncoderOptionsTest, ALiveEncoderGivesEachPacketWithinAThirdOfASecondOfPictures) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  struct Case {
    double fps;
    int threads;        // what the machine offers
    int keyFrameEvery;  // 0: the writer's own (a tenth of a second)
  } cases[] = {{30, 16, 300}, {30, 2, 300}, {60, 32, 300}, {15, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.threads << " threads");
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormatMP4, "");
    settings.videoCodec = kLCodecH264;
    settings.realTime = true;
    settings.videoRate.useKeyFrameInterval = c.keyFrameEvery > 0;
    settings.videoRate.keyFrameInterval = c.keyFrameEvery;
    LVTVideoEncoder encoder(settings, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), c.fps), c.threads);
    ASSERT_FALSE(encoder.HasFailed()) << encoder.GetErrorText();
    // Pictures the encoder may hold once it has taken every one handed
    // over: a third of a second, and one more the codec keeps as it hands
    // a packet out.
    const int held = int(c.fps / 3) + 1;
    int packets = 0;
    const int pictures = 3 * held + 10;
    for (int i = 0; i < pictures; i++) {
      LVideoFrame frame;
      ASSERT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, 320, 240)));
      movra_testing::DrawCard(frame.GetImage(), i);
      frame.SetTime(int64_t(i * 1000 / c.fps));
      ASSERT_TRUE(encoder.WriteFrame(frame));
      // The encoding thread works on its own time: wait (generously) for
      // the packets of every picture but the last ones held.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (Collect(encoder, packets); packets < i + 1 - held && std::chrono::steady_clock::now() < deadline;
           Collect(encoder, packets))
        usleep(2000);
      ASSERT_GE(packets, i + 1 - held) << "after picture " << i;
    }
    ASSERT_TRUE(encoder.Flush()) << encoder.GetErrorText();
    Collect(encoder, packets);
    EXPECT_EQ(packets, pictures);
  }
}

TEST(LiveEncoderOptionsTest, BoundsFollowTheFrameRateAndTheKeyFrameInterval) {
  struct Row {
    double fps;
    int threads, keyFrameInterval;
    int wantThreads, wantLookahead;
  } rows[] = {
      {30, 8, 300, 4, 5}, {30, 2, 300, 2, 5}, {60, 16, 300, 7, 10}, {120, 16, 0, 13, 10}, {30, 8, 3, 4, 3},
      {10, 8, 0, 2, 2},   {1, 8, 0, 1, 1},    {30, 0, 0, 1, 5},     {0, 8, 0, 4, 5},      {-5, 8, 0, 4, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.fps << " fps, " << r.threads << " threads, key every " << r.keyFrameInterval);
    const LLiveH264Options o = LChooseLiveH264Options(r.fps, r.threads, r.keyFrameInterval);
    EXPECT_EQ(o.threads, r.wantThreads);
    EXPECT_EQ(o.lookahead, r.wantLookahead);
  }
  EXPECT_EQ(LChooseLiveH264Options(30, 8, 300).GetParams(), "rc-lookahead=5:sync-lookahead=0");
}

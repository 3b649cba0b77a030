// The decoder thread count: memory, codec, running codecs and the calling
// thread's priority, with the free-heap and processor-count seams.
#include "media/ffmpeg/ffmpeg_streams.h"

#include <gtest/gtest.h>

#include "core/base/memory.h"
#include "core/threads/thread.h"

namespace {

uint64_t Plenty() { return 8ull << 30; }
// Below the 700 MB limit under which the count is 1, while Plenty lies far above it.
uint64_t Little() { return 600ull << 20; }
int Four() { return 4; }

// Runs the count on a thread whose priority was set to priority.
class CountThread : public LThread {
 public:
  CountThread(int codec, int priority) : LThread("count"), m_codec(codec), m_priority(priority) {}
  // No valid thread count, so a thread that never ran can't match an expected value.
  int result = -1;

 protected:
  void ThreadProc() override {
    // Set on the running thread itself before the count, which goes by its caller's priority.
    SetPriority(m_priority);
    result = LFFMPEGGetDecoderThreadCount(m_codec);
  }

 private:
  int m_codec, m_priority;
};

int CountAt(int codec, int priority) {
  CountThread thread(codec, priority);
  EXPECT_TRUE(thread.Start());
  // The join must come before result is read, since the other thread writes it.
  thread.Join();
  return thread.result;
}

TEST(FFmpegDecoderThreads, ByMemoryCodecRunningCodecsAndPriority) {
  LMemorySetFreeHeapQuery(Plenty);
  LFFMPEGSetProcessorCountQuery(Four);
  const int running = LFFMPEGGetRunningCodecCount();
  // Takes the process-wide count to zero so each case starts from known numbers; the last line of
  // the test adds it back.
  LFFMPEGAddRunningCodec(-running);
  EXPECT_EQ(LFFMPEGGetDecoderThreadCount(AV_CODEC_ID_H264), 4);
  EXPECT_EQ(LFFMPEGGetDecoderThreadCount(AV_CODEC_ID_VP9), 1);
  // With four processors, two others at priority 15 leave H.264 one thread but MPEG-4 two.
  const struct {
    int others, priority, codec, threads;
  } cases[] = {{1, 31, AV_CODEC_ID_H264, 3}, {1, 15, AV_CODEC_ID_H264, 2},  {2, 31, AV_CODEC_ID_H264, 2},
               {2, 15, AV_CODEC_ID_H264, 1}, {2, 15, AV_CODEC_ID_MPEG4, 2}, {1, 15, AV_CODEC_ID_MPEG2VIDEO, 2}};
  for (const auto& c : cases) {
    // Two others at priority 15 show as 2015 in a failure message.
    SCOPED_TRACE(c.others * 1000 + c.priority);
    LFFMPEGAddRunningCodec(c.others);
    EXPECT_EQ(CountAt(c.codec, c.priority), c.threads);
    LFFMPEGAddRunningCodec(-c.others);
  }
  // The same codec got 4 threads above, so only the memory limit can give 1 here.
  LMemorySetFreeHeapQuery(Little);
  EXPECT_EQ(LFFMPEGGetDecoderThreadCount(AV_CODEC_ID_H264), 1);
  LMemorySetFreeHeapQuery(nullptr);
  LFFMPEGSetProcessorCountQuery(nullptr);
  LFFMPEGAddRunningCodec(running);
}

TEST(FFmpegStreamQueries, DefaultsWithoutAFile) {
  EXPECT_EQ(LFFMPEGFindBestVideoStream(nullptr), -1);
  EXPECT_EQ(LFFMPEGGetStreamFrameRate(nullptr, 0), 30.0);
  EXPECT_EQ(LFFMPEGGetStreamBaseFrameRate(nullptr, 3), 30.0);
  EXPECT_EQ(LFFMPEGGetStreamPixelAspect(nullptr, 0).num, 0);
  EXPECT_EQ(LFFMPEGGetStreamDurationMs(nullptr, 0), kLFFMPEGUnknownDurationMs);
  EXPECT_EQ(LFFMPEGGetStreamRotation(nullptr, 0), 0);
  EXPECT_EQ(kLFFMPEGTryAgain, -11);
}

}  // namespace

// A steady H.264 MP4 recording through the writer's video sink: once the
// first frames are through, handing frames to the encoding thread and its
// packets to the MP4 writer allocates nothing per frame.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include "core/testing/allocation_count.h"

#include <string>

#include "core/diagnostics/fault_record.h"
#include "media/encode/recording_test_support.h"
#include "media/encode/writer_sinks.h"
#include "media/video/video_frame.h"

using namespace movra_testing;

TEST(WriterSinksAllocationTest, SteadyH264FramesAllocateNothingPerFrame) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  const std::string dir = MakeTempFolder("movra-writer-alloc");
  ASSERT_FALSE(dir.empty());
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatMP4, "");
  settings.realTime = true;
  settings.videoCodec = kLCodecH264;
  settings.audioCodec = kLCodecAAC;
  const std::string path = dir + "/steady.mp4";
  LVideoFileWriterPtr writer(new LVideoFileWriter(settings, false, path.c_str()));
  LVideoSinkPtr video = CreateWriterVideoSink(writer, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0));
  ASSERT_TRUE(video.IsOK()) << writer->GetErrorText();
  ASSERT_TRUE(writer->WriteHeader()) << writer->GetErrorText();

  // A few different pictures in the layout the sink asks for, made before
  // counting; they are written again and again with growing times.
  const LVideoFormat wanted = video.GetFormat();
  constexpr int kPictures = 8;
  LVideoFrame pictures[kPictures];
  for (int i = 0; i < kPictures; i++) {
    LImageBuffer card;
    ASSERT_TRUE(card.Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
    DrawCard(card, i * 10);
    ASSERT_TRUE(pictures[i].GetImage().Allocate(wanted.GetImageFormat()));
    ASSERT_TRUE(pictures[i].GetImage().ConvertFrom(card));
  }
  int next = 0;
  auto write = [&](int count) {
    for (int i = 0; i < count; i++, next++) {
      LVideoFrame& frame = pictures[next % kPictures];
      frame.SetTime(int64_t(next) * 1000 / 30);
      if (!video.WriteFrame(frame)) return false;
    }
    return true;
  };
  ASSERT_TRUE(write(45)) << writer->GetErrorText();
  bool written = false;
  constexpr int kCounted = 60;
  const long allocations = CountAllocations([&] { written = write(kCounted); });
  ASSERT_TRUE(written) << writer->GetErrorText();
  // The MP4 writer's sample tables grow now and then (doubling); a copy,
  // a packet or a list per frame would make it several per frame.
  EXPECT_LE(allocations, 8) << "over " << kCounted << " frames";

  video = LVideoSinkPtr();
  ASSERT_TRUE(writer->Close()) << writer->GetErrorText();
  writer.Reset();
  auto probe = ProbeStreams(path);
  EXPECT_EQ(probe["video.codec_name"], "h264");
  EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(next));
  RemoveTree(dir);
}

// The durability thread: its steps come once a period on a thread of their
// own, never faster (a slow step is followed at once), and Stop ends it
// after the step under way.
#include "media/encode/durable_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(DurabilityThread, StepsComeOnceAPeriodOnTheirOwnThreadAndEndWithStop) {
  std::atomic<int> steps{0};
  std::atomic<bool> ownThread{true};
  const std::thread::id caller = std::this_thread::get_id();
  const Clock::time_point start = Clock::now();
  LDurabilityThread thread(
      [&] {
        if (std::this_thread::get_id() == caller) ownThread = false;
        steps++;
      },
      200);
  const Clock::time_point deadline = start + std::chrono::seconds(20);
  while (steps < 3 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(steps.load(), 3);
  // Three steps take at least three periods.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_TRUE(ownThread);
  thread.Stop();
  thread.Stop();  // again: nothing
  // Stop waited for the step under way: every step that began has ended.
  EXPECT_EQ(thread.GetStepCount(), steps.load());
}

// A step slower than the period (a slow disk) is followed at once by the
// next one, not a period later, and only by one: missed steps are not
// caught up.
TEST(DurabilityThread, AStepSlowerThanThePeriodIsFollowedAtOnceButNotCaughtUp) {
  constexpr int kPeriodMs = 1000;
  std::mutex lock;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> steps;  // began, ended
  LDurabilityThread thread(
      [&] {
        const Clock::time_point began = Clock::now();
        bool first = false;
        {
          std::lock_guard<std::mutex> hold(lock);
          first = steps.empty();
        }
        if (first) std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs * 3 / 2));
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back({began, Clock::now()});
      },
      kPeriodMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (steps.size() >= 3) break;
    }
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread.Stop();
  std::lock_guard<std::mutex> hold(lock);
  // The second began well within a period of the slow one's end...
  EXPECT_LT(steps[1].first - steps[0].second, std::chrono::milliseconds(kPeriodMs * 4 / 5));
  // ...and the third a whole period after the second began.
  EXPECT_GE(steps[2].first - steps[1].first, std::chrono::milliseconds(kPeriodMs));
}

TEST(DurabilityThread, RecoveryJournalNamesAreHiddenBesideTheFile) {
  const struct {
    const char* path;
    const char* journal;
  } cases[] = {{"/a/b/Untitled 1.mp4", "/a/b/.Untitled 1.mp4.recovering"},
               {"rec.m2ts", ".rec.m2ts.recovering"},
               {"/rec.mov", "/.rec.mov.recovering"}};
  for (const auto& c : cases) EXPECT_EQ(LRecoveryJournalPathFor(c.path), c.journal);
}

TEST(DurabilityThread, SyncingAClosedDescriptorFails) {
  char path[] = "/tmp/movra-durable-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  EXPECT_TRUE(LSyncFileData(fd));
  close(fd);
  unlink(path);
  EXPECT_FALSE(LSyncFileData(fd));
  EXPECT_FALSE(LSyncFileData(-1));
}

// The durability step empties the muxers' interleaving queues, but DV's
// muxer builds each frame from a picture and its sound: pictures pushed out
// ahead of their sound replace one another and are lost. Five PAL pictures
// queued before any sound, a step, then their sound: all five frames are in
// the file.
TEST(DurableMuxer, DVKeepsEveryPictureWhoseSoundComesAfterAStep) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  ASSERT_NE(library->av_interleaved_write_frame, nullptr) << library->error;
  char folder[] = "/tmp/movra-durable-dv-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/clip.dv";

  AVFormatContext* context = nullptr;
  ASSERT_GE(LFFMPEG_avformat_alloc_output_context2(&context, "dv", path.c_str()), 0);
  AVStream* video = LFFMPEG_avformat_new_stream(context, nullptr);
  AVStream* sound = LFFMPEG_avformat_new_stream(context, nullptr);
  ASSERT_TRUE(video && sound);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_DVVIDEO;
  video->codecpar->width = 720;
  video->codecpar->height = 576;
  video->codecpar->format = AV_PIX_FMT_YUV420P;
  video->time_base = AVRational{1, 25};
  video->avg_frame_rate = AVRational{25, 1};
  sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  sound->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  sound->codecpar->sample_rate = 48000;
  sound->codecpar->ch_layout = AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
  sound->time_base = AVRational{1, 48000};
  AVDictionary* options = nullptr;
  LFFMPEGSetDurableMuxerOptions("dv", &options);
  ASSERT_GE(LFFMPEG_avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(LFFMPEG_avformat_write_header(context, &options), 0);
  LFFMPEG_av_dict_free(&options);

  const int frames = 5;
  const int pictureBytes = 144000;  // one PAL frame
  const int soundSamples = 48000 / 25;
  std::vector<uint8_t> picture(pictureBytes, 0);
  std::vector<uint8_t> samples(size_t(soundSamples) * 4, 0);
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  auto write = [&](AVStream* stream, std::vector<uint8_t>& data, int64_t time) {
    packet->data = data.data();
    packet->size = int(data.size());
    packet->stream_index = stream->index;
    packet->pts = packet->dts = time;
    packet->duration = stream == video ? 1 : soundSamples;
    packet->flags = AV_PKT_FLAG_KEY;
    return library->av_interleaved_write_frame(context, packet);
  };
  for (int i = 0; i < frames; i++) ASSERT_GE(write(video, picture, i), 0);
  LFFMPEGFlushMuxer(context);
  for (int i = 0; i < frames; i++) ASSERT_GE(write(sound, samples, int64_t(i) * soundSamples), 0);
  LFFMPEG_av_packet_free(&packet);
  EXPECT_GE(LFFMPEG_av_write_trailer(context), 0);
  LFFMPEG_avio_closep(&context->pb);
  LFFMPEG_avformat_free_context(context);

  struct stat info = {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, int64_t(frames) * pictureBytes);
  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace

#include "media/sound/sound_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Frame f carries f in every channel, plus the channel index / 8.
void FillFrames(std::vector<float>& out, int64_t first, int64_t frames, int channels) {
  out.resize(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(f * channels + c)] = static_cast<float>(first + f) + c / 8.0f;
}
}  // namespace

TEST(SoundPipe, CreatesBothEnds) {
  LSoundSink sink;
  LSoundSource source;
  LSoundPipeCreate(44100, 2, kLSoundPCM16Bound, &sink, &source);
  EXPECT_EQ(sink->GetSampleRate(), 44100);
  EXPECT_EQ(sink->GetChannels(), 2);
  EXPECT_EQ(source->GetSampleRate(), 44100);
  EXPECT_EQ(source->GetChannels(), 2);
  EXPECT_FLOAT_EQ(source->GetPeakBound(), 0.9999695f);
  EXPECT_TRUE(source->IsLive());
  EXPECT_EQ(source->GetLength(), 0);
  // 1234800 usable bytes: 154350 stereo frames.
  LSoundPipeBuffer buffer(44100, 2);
  EXPECT_EQ(buffer.GetFreeBytes() / buffer.GetFrameBytes(), 154350);
}

TEST(SoundPipe, TwoThreadsDeliverEveryFrameInOrder) {
  // A small odd capacity makes frames split across the end of the ring all
  // the time; the writer and reader use unrelated block sizes.
  for (int channels : {1, 2, 6}) {
    auto* buffer = new LSoundPipeBuffer(48000, static_cast<uchar>(channels), kLSoundPCM16Bound, 1001);
    LSoundSink sink(new LSoundPipeSink(buffer));
    LSoundSource source(new LSoundPipeSource(buffer));
    const int64_t total = 200000;
    std::thread writer([&sink, channels, total] {
      std::vector<float> block;
      int64_t done = 0;
      int64_t size = 1;
      while (done < total) {
        const int64_t n = std::min(size, total - done);
        FillFrames(block, done, n, channels);
        sink->Write(block.data(), n);
        done += n;
        size = size * 7 % 997 + 1;
      }
      sink.Reset();  // detaches the writer
    });
    std::vector<float> got;
    got.reserve(static_cast<size_t>(total * channels));
    std::vector<float> block;
    int64_t size = 3;
    while (static_cast<int64_t>(got.size()) < total * channels) {
      const int64_t n = std::min(size, total - static_cast<int64_t>(got.size()) / channels);
      block.resize(static_cast<size_t>(n * channels));
      source->Read(block.data(), n);
      got.insert(got.end(), block.begin(), block.end());
      size = size * 5 % 1499 + 1;
    }
    writer.join();
    EXPECT_EQ(source->GetPosition(), total);
    EXPECT_FALSE(source->IsLive());
    std::vector<float> expected;
    FillFrames(expected, 0, total, channels);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << channels << " channels, sample " << i;
  }
}

TEST(SoundPipe, ReaderWaitsUntilTheWriterSupplies) {
  auto* buffer = new LSoundPipeBuffer(44100, 1);
  LSoundSink sink(new LSoundPipeSink(buffer));
  LSoundSource source(new LSoundPipeSource(buffer));
  std::vector<float> first(10, 1.0f);
  sink->Write(first.data(), 10);
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    // The reader below asks for 30 frames with 10 buffered: it can only
    // return after these.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<float> more(20, 2.0f);
    wrote = true;
    sink->Write(more.data(), 20);
  });
  std::vector<float> out(30, 0.0f);
  source->Read(out.data(), 30);
  EXPECT_TRUE(wrote.load());
  writer.join();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], 1.0f);
  for (int i = 10; i < 30; ++i) EXPECT_EQ(out[i], 2.0f);
}

TEST(SoundPipe, AfterTheWriterLeavesTheReaderDrainsThenReadsZeros) {
  auto* buffer = new LSoundPipeBuffer(44100, 2);
  LSoundSink sink(new LSoundPipeSink(buffer));
  LSoundSource source(new LSoundPipeSource(buffer));
  std::vector<float> frames;
  FillFrames(frames, 1, 30, 2);
  sink->Write(frames.data(), 30);
  EXPECT_EQ(sink->GetFramesWritten(), 30);
  EXPECT_EQ(source->GetLength(), 30);
  sink.Reset();
  EXPECT_FALSE(source->IsLive());
  std::vector<float> out(200, -1.0f);
  source->Read(out.data(), 100);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(out[i], frames[i]);
  for (int i = 60; i < 200; ++i) EXPECT_EQ(out[i], 0.0f);
  EXPECT_EQ(source->GetPosition(), 100);
}

TEST(SoundPipe, WithoutReaderAFullRingDropsTheRest) {
  auto* buffer = new LSoundPipeBuffer(44100, 1, kLSoundPCM16Bound, 401);  // 100 frames
  LSoundSink sink(new LSoundPipeSink(buffer));
  {
    LSoundSource source(new LSoundPipeSource(buffer));
  }
  std::vector<float> frames(250, 0.5f);
  sink->Write(frames.data(), 250);  // returns without waiting
  EXPECT_EQ(buffer->GetDataBytes(), 400);
  EXPECT_EQ(buffer->GetFreeBytes(), 0);
  sink->Write(frames.data(), 10);
  EXPECT_EQ(buffer->GetDataBytes(), 400);
}

TEST(SoundPipe, SetPositionMovesWithinWhatTheRingHolds) {
  // 101 frames of 8 bytes plus the byte that always stays free.
  auto* buffer = new LSoundPipeBuffer(44100, 2, kLSoundPCM16Bound, 809);
  LSoundSink sink(new LSoundPipeSink(buffer));
  LSoundSource source(new LSoundPipeSource(buffer));
  std::vector<float> frames;
  FillFrames(frames, 0, 80, 2);
  sink->Write(frames.data(), 80);
  std::vector<float> out(2 * 60);
  source->Read(out.data(), 60);
  EXPECT_EQ(source->GetPosition(), 60);
  // 20 frames buffered, 808 - 160 = 648 bytes free (81 frames): back by 100
  // moves back 81 frames, but only 60 frames were ever read; the rest is
  // what the ring held before (zeros).
  source->SetPosition(-40);
  EXPECT_EQ(source->GetPosition(), 60 - 81);
  source->SetPosition(0);  // forward over the zeros
  EXPECT_EQ(source->GetPosition(), 0);
  source->Read(out.data(), 10);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], frames[i]);
  // Forward beyond what is buffered stops at the end of the data.
  source->SetPosition(1000);
  EXPECT_EQ(source->GetPosition(), 80);
  EXPECT_EQ(source->GetLength(), 80);
  // Back again over data already read.
  source->SetPosition(70);
  EXPECT_EQ(source->GetPosition(), 70);
  source->Read(out.data(), 10);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], frames[140 + i]);
}

TEST(SoundPipe, WriterWaitingForRoomWakesWhenTheReaderLeaves) {
  auto* buffer = new LSoundPipeBuffer(44100, 1, kLSoundPCM16Bound, 401);
  LSoundSink sink(new LSoundPipeSink(buffer));
  LSoundSource source(new LSoundPipeSource(buffer));
  std::thread writer([&sink] {
    std::vector<float> frames(300, 0.5f);
    sink->Write(frames.data(), 300);  // blocks: the ring holds 100 frames
  });
  while (buffer->GetFreeBytes() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  source.Reset();
  writer.join();
  EXPECT_EQ(sink->GetFramesWritten(), 300);
}

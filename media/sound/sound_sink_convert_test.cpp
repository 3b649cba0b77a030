/*
 * Runs known signals through the sink converters into collecting sinks, then checks the frames,
 * counts and truncation points that arrive. A test holds the collecting sink by its own handle as
 * well as by a raw pointer, so the results can be read after a converter is gone. That matters for
 * the resampler, which keeps its last frames until it is truncated or destroyed; its tests close
 * an inner block before they count the output. The splitter tests sit here too, since it adapts
 * its members with the same converters.
 */
#include "media/sound/sound_sink_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/sound/sound_channels.h"
#include "media/sound/sound_rows.h"
#include "media/sound/sound_samples.h"
#include "media/sound/sound_sink_splitter.h"
#include "media/sound/testdata/test_sources.h"

namespace {
// Interleaved sine at half scale, with the same sample in every channel of a frame. Frame f stands
// for the time f / rate, so 1000 Hz at 48000 Hz repeats after 48 frames.
std::vector<float> Sine(int rate, int channels, int64_t frames, double hz) {
  std::vector<float> out(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(f * channels + c)] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * f / rate));
  return out;
}
}  // namespace

TEST(SoundSinkConvert, SameRateAndChannelsGiveTheSinkItself) {
  LSoundSink sink(new LTestCollectSink(44100, 2));
  // Comparing the pointers proves that no wrapper was put in front of the sink, which equal
  // formats alone would not show.
  EXPECT_EQ(LSoundSinkConvertSampleRate(sink, 44100).Get(), sink.Get());
  EXPECT_EQ(LSoundSinkConvertChannels(sink, 2).Get(), sink.Get());
}

TEST(SoundSinkConvert, ResamplingSinkDeliversEveryFrameOnDestruction) {
  const int64_t n = 48000;
  auto* collect = new LTestCollectSink(44100, 2);
  LSoundSink downstream(collect);
  const std::vector<float> input = Sine(48000, 2, n, 1000.0);
  {
    LSoundSink resampler = LSoundSinkConvertSampleRate(downstream, 48000);
    ASSERT_NE(resampler.Get(), downstream.Get());
    EXPECT_EQ(resampler->GetSampleRate(), 48000);
    EXPECT_EQ(resampler->GetChannels(), 2);
    auto* r = dynamic_cast<LSoundSinkResample*>(resampler.Get());
    ASSERT_NE(r, nullptr);
    // The rates are reduced by their greatest common divisor, 300: 44100 / 300 = 147 phases and
    // 48000 / 300 = 160 for the step.
    EXPECT_EQ(r->GetFilter().GetPhases(), 147);
    EXPECT_EQ(r->GetFilter().GetStep(), 160);
    // Writes of several sizes, one larger than the history.
    int64_t done = 0;
    // These five writes add up to 29106 frames; the write after the loop brings the remaining
    // 18894.
    for (int64_t size : {1, 100, 9000, 20000, 5}) {
      resampler->Write(input.data() + 2 * done, size);
      done += size;
    }
    resampler->Write(input.data() + 2 * done, n - done);
    EXPECT_EQ(resampler->GetFramesWritten(), n);
    EXPECT_LE(collect->m_largestWrite, kLSoundBlockFrames);
    // Full delivery is 48000 * 147 / 160 = 44100 frames. Fewer must have arrived here, because the
    // resampler still holds a tail that only its destruction at the end of this block sends on.
    const size_t before = collect->m_data.size() / 2;
    EXPECT_LT(before, static_cast<size_t>(n * 147 / 160));
  }
  const int64_t delivered = static_cast<int64_t>(collect->m_data.size() / 2);
  EXPECT_NEAR(delivered, n * 147 / 160, 2);
  // The output is the same sine at the new rate, the first frame centred on
  // the first input frame.
  for (int64_t f = 100; f < delivered - 100; f += 37) {
    // Output frame f lies at f / 44100 seconds whatever the input rate was. The loop leaves out
    // 100 frames at either end, where the taps reach past the signal.
    const float expected = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * f / 44100));
    ASSERT_NEAR(collect->m_data[static_cast<size_t>(2 * f)], expected, 0.01f) << f;
    ASSERT_NEAR(collect->m_data[static_cast<size_t>(2 * f + 1)], expected, 0.01f) << f;
  }
}

// The sink resamples through the shared rows: the vector rows give the plain
// rows' sound, up and down, by small and large steps, mono and stereo.
TEST(SoundSinkConvert, ResamplingSinkVectorRowsMatchReference) {
  // The ratios run from 12 input frames per output frame (96000 to 8000) to six output frames per
  // input frame (8000 to 48000).
  const struct {
    int from, to, channels;
  } cases[] = {{48000, 44100, 2}, {44100, 48000, 2}, {96000, 8000, 1}, {8000, 48000, 1}, {48000, 32000, 2}};
  for (const auto& c : cases) {
    auto run = [&](bool vector) {
      // The switch is global, so it is set before the resampler exists and stays put until the
      // resampler has been destroyed. That way the flushed tail goes through the chosen rows too.
      LSoundSetVectorRowsEnabled(vector);
      auto* collect = new LTestCollectSink(c.to, c.channels);
      LSoundSink downstream(collect);
      const std::vector<float> input = Sine(c.from, c.channels, 30000, 440.0);
      {
        LSoundSink resampler = LSoundSinkConvertSampleRate(downstream, c.from);
        // 30000 frames in steps of 7001 make four full writes and a last one of 1996.
        for (int64_t done = 0; done < 30000; done += 7001) {
          resampler->Write(input.data() + done * c.channels, std::min<int64_t>(7001, 30000 - done));
        }
      }
      LSoundSetVectorRowsEnabled(true);
      // The lambda returns a copy, made before the downstream handle goes out of scope and takes
      // the collecting sink with it.
      return collect->m_data;
    };
    const std::vector<float> plain = run(false), vector = run(true);
    // Stops the test on unequal sizes, since the loop below indexes both vectors by the length of
    // one.
    ASSERT_EQ(plain.size(), vector.size()) << c.from << " -> " << c.to;
    EXPECT_NEAR(double(plain.size()) / c.channels, 30000.0 * c.to / c.from, 2) << c.from << " -> " << c.to;
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(plain[i], vector[i], 2e-6f) << c.from << " -> " << c.to << " at " << i;
  }
}

TEST(SoundSinkConvert, ResamplingSinkStartsFromTheDownstreamCount) {
  auto* collect = new LTestCollectSink(44100, 1);
  LSoundSink downstream(collect);
  std::vector<float> second(44100, 0.0f);
  downstream->Write(second.data(), 44100);  // one second already there
  LSoundSink resampler = LSoundSinkConvertSampleRate(downstream, 48000);
  // The resampler counts in its input rate, so the 44100 frames already downstream, one second,
  // appear as 48000.
  EXPECT_EQ(resampler->GetFramesWritten(), 48000);
}

TEST(SoundSinkConvert, TruncateFlushesAndMapsTheCount) {
  auto* collect = new LTestCollectSink(44100, 1);
  LSoundSink downstream(collect);
  LSoundSink resampler = LSoundSinkConvertSampleRate(downstream, 48000);
  const std::vector<float> input = Sine(48000, 1, 10000, 500.0);
  resampler->Write(input.data(), 10000);
  resampler->Truncate(9000);
  EXPECT_EQ(resampler->GetFramesWritten(), 9000);
  // The count is mapped in whole steps plus a remainder: 9000 = 56 * 160 + 40, giving 56 * 147 =
  // 8232 and 147 * 40 / 160 = 36 after rounding down, together 8268.
  EXPECT_EQ(collect->m_truncatedTo, (9000 / 160) * 147 + (147 * (9000 % 160)) / 160);
  EXPECT_EQ(collect->m_truncatedTo, 8268);
  // The tail was flushed before the truncation.
  EXPECT_NEAR(static_cast<int64_t>(collect->m_data.size()), 10000 * 147 / 160, 2);
}

TEST(SoundSinkConvert, LargeDownsamplingStepKeepsTime) {
  // 192000 -> 8000 steps 24 input frames per output frame, more than the
  // history keeps between writes. The 15-tap filter is no use at that ratio
  // (its cut-off falls below 0), but the sink must stay within its memory
  // and keep one output frame per 24 input frames across small writes.
  for (int64_t size : {5, 24, 1000}) {
    // The sizes lie below the step of 24, exactly on it, and well above it without being a
    // multiple.
    auto* collect = new LTestCollectSink(8000, 1);
    LSoundSink downstream(collect);
    const std::vector<float> input = Sine(192000, 1, 192000, 100.0);
    {
      LSoundSink resampler = LSoundSinkConvertSampleRate(downstream, 192000);
      for (int64_t f = 0; f < 192000; f += size)
        resampler->Write(input.data() + f, std::min<int64_t>(size, 192000 - f));
    }
    EXPECT_NEAR(static_cast<int64_t>(collect->m_data.size()), 8000, 2) << size;
  }
}

TEST(SoundSinkConvert, ChannelSinkTable) {
  const float k = kLSoundMinus3dB;
  // One frame in and the frame expected out. In the last two rows the inputs are numbered from 1,
  // so each term names its channel: the third goes to both sides at k, the fourth to both at one
  // half, the fifth to the left and the sixth to the right at k. With eight channels, the seventh
  // and eighth join left and right at one half.
  struct Row {
    std::vector<float> in;
    uchar to;
    std::vector<float> out;
  } rows[] = {
      {{0.5f, 0.25f}, 1, {0.375f}},
      {{0.3f}, 2, {0.3f, 0.3f}},
      {{0.1f, 0.2f}, 4, {0.1f, 0.2f, 0.1f, 0.2f}},
      {{0.1f, 0.2f}, 6, {0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f}},
      {{0, 0, 1, 0, 0, 0}, 2, {k, k}},
      {{1, 2, 3, 4, 5, 6}, 2, {1 + k * (3 + 5) + 0.5f * 4, 2 + k * (3 + 6) + 0.5f * 4}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 2, {1 + k * (3 + 5) + 0.5f * (4 + 7), 2 + k * (3 + 6) + 0.5f * (4 + 8)}},
  };
  for (const Row& row : rows) {
    auto* collect = new LTestCollectSink(48000, row.to);
    LSoundSink sink(collect);
    // The converter is asked for the writer's channel count; the target count comes from the sink
    // it stands in front of.
    const uchar from = static_cast<uchar>(row.in.size());
    LSoundSink converter = LSoundSinkConvertChannels(sink, from);
    ASSERT_FALSE(converter.IsNull()) << int(from) << " -> " << int(row.to);
    EXPECT_EQ(converter->GetChannels(), from);
    EXPECT_EQ(converter->GetSampleRate(), 48000);
    std::vector<float> frames;
    // Three equal frames let the output be compared modulo one row, and a wrong stride between
    // frames would show in the second.
    for (int i = 0; i < 3; ++i) frames.insert(frames.end(), row.in.begin(), row.in.end());
    converter->Write(frames.data(), 3);
    EXPECT_EQ(converter->GetFramesWritten(), 3);
    ASSERT_EQ(collect->m_data.size(), 3 * row.out.size());
    for (size_t i = 0; i < collect->m_data.size(); ++i)
      EXPECT_NEAR(collect->m_data[i], row.out[i % row.out.size()], 1e-6f) << int(from) << " -> " << int(row.to);
  }
}

TEST(SoundSinkConvert, UnsupportedPairIsANullSink) {
  LSoundSink stereo(new LTestCollectSink(44100, 2));
  LSoundSink four = LSoundSinkConvertChannels(stereo, 4);
  EXPECT_TRUE(four.IsNull());
  // Even a failed conversion leaves a handle that can be called: it refuses writes and reports the
  // null sink's own format, not that of the stereo sink.
  EXPECT_TRUE(four->IsRefusing());
  EXPECT_EQ(four->GetSampleRate(), 44100);
  EXPECT_EQ(four->GetChannels(), 1);
}

TEST(SoundSinkConvert, ChannelSinkWritesLargeBlocksInPieces) {
  auto* collect = new LTestCollectSink(44100, 2);
  LSoundSink sink(collect);
  LSoundSink converter = LSoundSinkConvertChannels(sink, 1);
  std::vector<float> mono(20000);
  // Each sample holds its own index, which a float stores exactly at this size, so a frame lost or
  // repeated between pieces would shift the values. With at most 8192 frames a piece, 20000 need
  // at least three writes.
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i);
  converter->Write(mono.data(), 20000);
  ASSERT_EQ(collect->m_data.size(), 40000u);
  EXPECT_LE(collect->m_largestWrite, kLSoundBlockFrames);
  for (size_t i = 0; i < 20000; i += 999) {
    EXPECT_EQ(collect->m_data[2 * i], static_cast<float>(i));
    EXPECT_EQ(collect->m_data[2 * i + 1], static_cast<float>(i));
  }
  // Changing the channel count leaves the number of frames alone, so the truncation point passes
  // down unchanged.
  converter->Truncate(5);
  EXPECT_EQ(collect->m_truncatedTo, 5);
  EXPECT_EQ(converter->GetFramesWritten(), 5);
}

TEST(SoundSinkSplitter, EmptyArrayIsANullSink) {
  EXPECT_TRUE(LSoundSinkSplitter::Create(nullptr, 0).IsNull());
  // This array is not empty, so the check on the count lets it through, and the result must still
  // refuse.
  LSoundSink zeroRate[1] = {LSoundSink(new LTestCollectSink(0, 2))};
  EXPECT_TRUE(LSoundSinkSplitter::Create(zeroRate, 1)->IsRefusing());
}

TEST(SoundSinkSplitter, AdaptsMembersToTheWidestFormat) {
  auto* a = new LTestCollectSink(44100, 2);
  auto* b = new LTestCollectSink(48000, 1);
  LSoundSink members[2] = {LSoundSink(a), LSoundSink(b)};
  LSoundSink splitter = LSoundSinkSplitter::Create(members, 2);
  EXPECT_EQ(splitter->GetSampleRate(), 48000);
  EXPECT_EQ(splitter->GetChannels(), 2);
  auto* s = dynamic_cast<LSoundSinkSplitter*>(splitter.Get());
  ASSERT_NE(s, nullptr);
  // The rate comes from b and the channel count from a, so each member lacks one thing: a needs
  // 48000 to 44100, b needs stereo to mono.
  EXPECT_NE(dynamic_cast<LSoundSinkResample*>(s->GetMember(0).Get()), nullptr);
  EXPECT_NE(dynamic_cast<LSoundSinkChannelMixer*>(s->GetMember(1).Get()), nullptr);
  std::vector<float> frames(2 * 480, 0.25f);
  splitter->Write(frames.data(), 480);
  EXPECT_EQ(splitter->GetFramesWritten(), 480);
  // Channel mixing holds nothing back, so b has its frames at once, and (0.25 + 0.25) * 0.5 stays
  // 0.25. The resampled member is counted only after the reset below: 480 * 147 / 160 = 441.
  EXPECT_EQ(b->m_data.size(), 480u);
  EXPECT_EQ(b->m_data[100], 0.25f);
  splitter.Reset();  // the resampling member flushes as it goes
  EXPECT_NEAR(static_cast<int64_t>(a->m_data.size() / 2), 441, 2);
}

TEST(SoundSinkSplitter, EveryMemberGetsIdenticalData) {
  std::vector<LTestCollectSink*> raw;
  std::vector<LSoundSink> members;
  for (int i = 0; i < 4; ++i) {
    raw.push_back(new LTestCollectSink(44100, 2));
    members.emplace_back(raw.back());
  }
  // The members share one format, so no converter is put in between and the data can be compared
  // exactly.
  LSoundSink splitter = LSoundSinkSplitter::Create(members.data(), 4);
  std::vector<float> block = Sine(44100, 2, 10000, 321.0);
  for (int i = 0; i < 5; ++i) splitter->Write(block.data() + i * 2000 * 2, 2000);
  for (LTestCollectSink* sink : raw) {
    EXPECT_EQ(sink->m_data, block);
    EXPECT_EQ(sink->GetFramesWritten(), 10000);
  }
  splitter->Truncate(5);  // does nothing
  for (LTestCollectSink* sink : raw) EXPECT_EQ(sink->m_truncatedTo, -1);
}

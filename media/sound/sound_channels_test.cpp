/*
 * Checks the channel mixes through real source objects, from single matrices up to chains with a
 * resampler. Sources are built from small functions of frame and channel, so the expected output
 * can be worked out by hand. Tests of the conversion steps also compare object pointers and types,
 * because the order of the chain or a needless converter would not show in the samples.
 */
#include "media/sound/sound_channels.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/sound/sound_convert.h"
#include "media/sound/testdata/test_sources.h"

namespace {
// A source whose one frame repeats: channel c has frame[c].
LSoundSource Repeating(std::vector<float> frame, int rate = 48000) {
  // The length of 1000000 frames is far more than these tests read, so no silence from the end
  // gets into the results.
  const uchar channels = static_cast<uchar>(frame.size());
  return LSoundSource(new LTestFunctionSource(rate, channels, 1000000, [frame](int64_t, int c) { return frame[c]; }));
}

// Reads three frames instead of one, so that a wrong stride in a mixing row shows up as frames
// that differ.
std::vector<float> FirstFrame(const LSoundSource& source) {
  std::vector<float> out(static_cast<size_t>(source->GetChannels()) * 3);
  source->Read(out.data(), 3);
  // All three frames are the same.
  for (size_t i = source->GetChannels(); i < out.size(); ++i) EXPECT_EQ(out[i], out[i % source->GetChannels()]);
  out.resize(source->GetChannels());
  return out;
}

constexpr float k = kLSoundMinus3dB;
}  // namespace

// Most rows give each channel a different value, so a swapped or dropped channel changes the
// result. For example, 1 to 6 mixed to mono give k * 3 + 0.5 * (7 + k * 11), about 9.52.
TEST(SoundChannels, MixTable) {
  struct Row {
    std::vector<float> in;
    uchar to;
    std::vector<float> out;
  } rows[] = {
      {{0.25f}, 2, {0.25f, 0.25f}},
      {{0.5f, 0.5f}, 1, {1.0f}},
      {{0.1f, 0.2f}, 1, {0.3f}},
      {{0.2f, 0.4f, 0.6f, 0.8f}, 2, {0.4f, 0.6f}},
      // 5.1: only the centre at 1.0.
      {{0, 0, 1, 0, 0, 0}, 2, {k, k}},
      {{0, 0, 1, 0, 0, 0}, 1, {k}},
      {{1, 2, 3, 4, 5, 6}, 2, {1 + k * (3 + 5) + 0.5f * 4, 2 + k * (3 + 6) + 0.5f * 4}},
      {{1, 2, 3, 4, 5, 6}, 1, {k * 3 + 0.5f * (1 + 2 + 4 + k * (5 + 6))}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 2, {1 + k * (3 + 5) + 0.5f * (4 + 7), 2 + k * (3 + 6) + 0.5f * (4 + 8)}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 1, {k * 3 + 0.5f * (1 + 2 + 4 + 0.5f * (7 + 8) + k * (5 + 6))}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 6, {1, 2, 3, 4, k * (5 + 7), k * (6 + 8)}},
      {{1, 2, 3}, 1, {6}},
      {{1, 2, 3, 4}, 1, {10}},
      // Index wrapping for every other pair.
      {{1, 2, 3}, 2, {1, 2}},
      {{0.1f, 0.2f}, 6, {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f}},
      {{0.7f}, 6, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}},
      {{1, 2, 3, 4, 5, 6}, 8, {1, 2, 3, 4, 5, 6, 1, 2}},
      {{1, 2, 3, 4, 5}, 2, {1, 2}},
  };
  for (const Row& row : rows) {
    LSoundSource source = Repeating(row.in);
    // Source and target are the same variable, which the step has to allow.
    LSoundSourceConvertChannels(row.to).Apply(source, source);
    // The count must be right before samples are compared, as FirstFrame sizes its buffer by it.
    ASSERT_EQ(source->GetChannels(), row.to);
    const std::vector<float> out = FirstFrame(source);
    ASSERT_EQ(out.size(), row.out.size());
    for (size_t c = 0; c < out.size(); ++c)
      EXPECT_NEAR(out[c], row.out[c], 1e-6f) << row.in.size() << " -> " << int(row.to) << " channel " << c;
  }
}

TEST(SoundChannels, StepKeepsSourceWhenNothingToDo) {
  LSoundSource stereo = Repeating({0.1f, 0.2f});
  LSoundSource same = stereo;
  LSoundSourceConvertChannels(2).Apply(same, same);
  // Comparing the pointers proves that no converter was put in between; equal samples alone would
  // not.
  EXPECT_EQ(same.Get(), stereo.Get());
  LSoundSourceConvertChannels(0).Apply(same, same);
  EXPECT_EQ(same.Get(), stereo.Get());
  // Both variables refer to one object, so the error is seen through `same` too. Going from 2
  // channels to 1 would otherwise need a converter.
  stereo->SetError(LSoundErrorEncoding);
  LSoundSourceConvertChannels(1).Apply(same, same);
  EXPECT_EQ(same.Get(), stereo.Get());
}

TEST(SoundChannels, ConverterKeepsRatePeakAndTiming) {
  // Each sample encodes its place as frame * 10 + channel, so a piece of a large read that lands
  // in the wrong spot gives a wrong number.
  auto* raw = new LTestFunctionSource(22050, 6, 5000, [](int64_t f, int c) { return float(f * 10 + c); }, 3.0f);
  LSoundSource source(raw);
  LSoundSourceConvertChannels(2).Apply(source, source);
  EXPECT_EQ(source->GetSampleRate(), 22050);
  // The peak bound is passed on as it is, although a mix can add channels together.
  EXPECT_FLOAT_EQ(source->GetPeakBound(), 3.0f);
  EXPECT_EQ(source->GetLength(), 5000);
  source->SetPosition(100);
  EXPECT_EQ(source->GetPosition(), 100);
  // Reads larger than the work buffer go in pieces and stay in order.
  std::vector<float> out(2 * 20000);
  source->SetPosition(0);
  source->Read(out.data(), 20000);
  EXPECT_EQ(source->GetPosition(), 20000);
  // The last frame with sound. The sum is near 145771, where neighbouring floats lie about 0.016
  // apart, hence the wide tolerance.
  EXPECT_NEAR(out[2 * 4999], 49990 + k * (49992.0f + 49994.0f) + 0.5f * 49993.0f, 0.05f);
  // The source ends at frame 5000, but the read goes on with silence and the position still
  // reaches 20000.
  EXPECT_EQ(out[2 * 5000], 0.0f);
}

TEST(SoundChannels, ConvertFormatReducesBeforeResampling) {
  LSoundSource source = Repeating({0, 0, 1, 0, 0, 0}, 48000);
  // Kept as a raw pointer to recognise the source at the inner end of the chain, which keeps it
  // alive.
  LSoundSourceBase* original = source.Get();
  LSoundSourceConvertFormat(44100, 2, source);
  EXPECT_EQ(source->GetSampleRate(), 44100);
  EXPECT_EQ(source->GetChannels(), 2);
  // The chain is taken apart from the outside: a resampler, inside it the mixer, inside that the
  // original. Six channels become two before the rate changes, which leaves less to resample.
  auto* resampler = dynamic_cast<LSoundSourceResample*>(source.Get());
  ASSERT_NE(resampler, nullptr);
  auto* mixer = dynamic_cast<LSoundSourceChannelMixer*>(resampler->GetInner().Get());
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->GetInner().Get(), original);
  const std::vector<float> y = LTestReadAll(source, 500);
  // A constant input must come out constant. The check is made well after the start, where a
  // resampling filter has had time to settle.
  EXPECT_NEAR(y[2 * 400], k, 1e-3f);
  EXPECT_NEAR(y[2 * 400 + 1], k, 1e-3f);

  // Expansion comes after resampling: mono 22050 to 5.1 44100.
  LSoundSource mono = Repeating({0.5f}, 22050);
  // In this direction the mixer is outermost: one channel is resampled and then repeated six
  // times.
  LSoundSourceConvertFormat(44100, 6, mono);
  EXPECT_EQ(mono->GetChannels(), 6);
  auto* wrap = dynamic_cast<LSoundSourceChannelMixer*>(mono.Get());
  ASSERT_NE(wrap, nullptr);
  EXPECT_NE(dynamic_cast<LSoundSourceResample*>(wrap->GetInner().Get()), nullptr);
  const std::vector<float> z = LTestReadAll(mono, 300);
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(z[6 * 200 + c], 0.5f, 1e-3f);
}

TEST(SoundChannels, MonoPairToStereo) {
  LSoundSource left = LSoundSource(new LTestFunctionSource(44100, 1, 100000, [](int64_t f, int) { return float(f); }));
  // The channels differ so that the sum can be told from a mere pick of the first one: frame 10
  // gives -10 + 1000 = 990, not -10.
  LSoundSource right = LSoundSource(new LTestFunctionSource(44100, 2, 100000, [](int64_t f, int c) {
    return c == 0 ? -float(f) : 1000.0f;
  }));
  LSoundSource pair(new LSoundSourceMonoPairToStereo(left, right));
  EXPECT_EQ(pair->GetChannels(), 2);
  EXPECT_EQ(pair->GetSampleRate(), 44100);
  EXPECT_EQ(pair->GetError(), LSoundErrorNone);
  pair->SetPosition(10);
  std::vector<float> out(2 * 9000);
  // 9000 frames exceed one block of 8192, so the two sides must stay in step across pieces.
  // Starting at 10, the last frame is 10 + 8999 = 9009.
  pair->Read(out.data(), 9000);
  EXPECT_EQ(pair->GetPosition(), 9010);
  EXPECT_EQ(out[0], 10.0f);
  EXPECT_EQ(out[1], -10.0f + 1000.0f);  // right reduced to mono by a plain sum
  EXPECT_EQ(out[2 * 8999], 9009.0f);
}

TEST(SoundChannels, MonoPairWithFailedLeftStillReadsRight) {
  LSoundSource failedLeft = LSoundSourceNull::Create(LSoundErrorOpen);
  LSoundSource right(new LTestFunctionSource(11025, 1, 100000, [](int64_t, int) { return 0.25f; }));
  LSoundSource pair(new LSoundSourceMonoPairToStereo(failedLeft, right));
  EXPECT_EQ(pair->GetError(), LSoundErrorNone);
  // Filled with 9 so that the zeros expected on the left must have been written by the read.
  std::vector<float> out(2 * 100, 9.0f);
  pair->Read(out.data(), 100);
  for (int f = 0; f < 100; ++f) {
    EXPECT_EQ(out[2 * f], 0.0f);
    EXPECT_EQ(out[2 * f + 1], 0.25f);
  }
  // Both failed: error 2, still reads silence without touching memory it
  // does not own (a failed stereo source stays stereo).
  LSoundSource failedStereo(new LTestFunctionSource(44100, 2, 10, [](int64_t, int) { return 1.0f; }));
  failedStereo->SetError(LSoundErrorFormat);
  LSoundSource both(new LSoundSourceMonoPairToStereo(failedStereo, LSoundSourceNull::Create(LSoundErrorOpen)));
  EXPECT_EQ(both->GetError(), LSoundErrorInner);
  // One full block is the most the work buffer has to hold at once. The left source keeps its two
  // channels here, so this takes 16384 floats and not 8192.
  std::vector<float> out2(2 * 8192);
  both->Read(out2.data(), 8192);
  // An error set on a source does not silence it: the function still supplies 1.0 on the left,
  // while the null source supplies 0 on the right.
  EXPECT_EQ(out2[0], 1.0f);
  EXPECT_EQ(out2[1], 0.0f);
}

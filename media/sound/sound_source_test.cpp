/*
 * Tests the source handles, the silent source and the filter base, then the null sink, the sample
 * helpers and their vector rows. The ownership tests watch reference counts and a destruction
 * counter, so a missed or doubled release shows up as a wrong number. The row tests run the plain
 * and the vector version over the same input and demand equal results, including for NaN and for
 * lengths that leave a remainder.
 */
#include "media/sound/sound_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "media/sound/sound_rows.h"
#include "media/sound/sound_samples.h"
#include "media/sound/sound_sink.h"
#include "media/sound/testdata/test_sources.h"

namespace {
// Counts its destructions.
class CountingSource : public LSoundSourceBase {
public:
  // The counter belongs to the test and must outlive the last handle, because the destructor
  // writes through this pointer.
  CountingSource(int rate, uchar channels, int* deaths) : LSoundSourceBase(rate, channels), m_deaths(deaths) {}
  ~CountingSource() override { ++*m_deaths; }
  void Read(float* buffer, int64_t frames) override { memset(buffer, 0, sizeof(float) * frames * GetChannels()); }
  int64_t GetPosition() override { return 0; }
  int64_t GetLength() override { return 0; }

private:
  int* m_deaths;
};

// Adds only the read that the filter base leaves open, so the format, error and position checks
// below exercise the base itself.
class FilterPassThrough : public LSoundSourceFilter {
public:
  using LSoundSourceFilter::LSoundSourceFilter;
  void Read(float* buffer, int64_t frames) override { m_inner->Read(buffer, frames); }
};
}  // namespace

TEST(SoundSource, DefaultHandleIsTheSharedSilentSource) {
  LSoundSource source;
  EXPECT_TRUE(source.IsNull());
  EXPECT_EQ(source->GetSampleRate(), 11025);
  EXPECT_EQ(source->GetChannels(), 1);
  EXPECT_EQ(source->GetError(), LSoundErrorEmpty);
  EXPECT_EQ(source->GetPosition(), 0);
  EXPECT_EQ(source->GetLength(), 0);
  EXPECT_FLOAT_EQ(source->GetPeakBound(), 16.0f);
  std::vector<float> buffer(64, 7.0f);
  source->Read(buffer.data(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer[i], 0.0f);
  EXPECT_EQ(buffer[32], 7.0f);  // one channel: no more than frames samples
}

TEST(SoundSource, SharedSilentSourceSurvivesItsHandles) {
  LSoundSourceBase* shared = LSoundSourceNull::GetShared();
  // The shared source may already have other holders, so the test measures from the present count
  // instead of assuming 1.
  const int32_t before = shared->GetRefCount();
  {
    std::vector<LSoundSource> handles(10);
    EXPECT_EQ(shared->GetRefCount(), before + 10);
  }
  EXPECT_EQ(shared->GetRefCount(), before);
  // Dropping even its own reference puts the count back to 1 instead of
  // deleting it.
  for (int32_t i = 0; i < before; ++i) shared->Release();
  EXPECT_EQ(shared->GetRefCount(), 1);
  // Puts back the references dropped above: the count stands at 1, so before - 1 additions restore
  // it. With 3 at the start, two are added.
  for (int32_t i = 1; i < before; ++i) shared->AddRef();
  LSoundSource again;
  EXPECT_EQ(again->GetError(), LSoundErrorEmpty);
}

TEST(SoundSource, HandlesCountReferencesAndDeleteAtZero) {
  int deaths = 0;
  CountingSource* raw = new CountingSource(48000, 2, &deaths);
  {
    LSoundSource a(raw);
    // A new source starts at 0 and the handle adds the first reference, so no release by the
    // creator is needed.
    EXPECT_EQ(raw->GetRefCount(), 1);
    LSoundSource b(a);
    EXPECT_EQ(raw->GetRefCount(), 2);
    a = a;  // self-assignment changes nothing
    EXPECT_EQ(raw->GetRefCount(), 2);
    b = a;  // same source
    EXPECT_EQ(raw->GetRefCount(), 2);
    b.Reset();
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(raw->GetRefCount(), 1);
    EXPECT_EQ(deaths, 0);
    LSoundSource nullHandle(static_cast<LSoundSourceBase*>(nullptr));
    EXPECT_TRUE(nullHandle.IsNull());
  }
  // Only a still held the source when the block closed, as b had moved to the shared one; its end
  // is the single deletion.
  EXPECT_EQ(deaths, 1);
}

TEST(SoundSource, AssignmentReleasesTheOldSource) {
  int deaths = 0;
  LSoundSource a(new CountingSource(44100, 1, &deaths));
  // The first source has no other holder, so the assignment itself deletes it.
  a = new CountingSource(44100, 1, &deaths);
  EXPECT_EQ(deaths, 1);
  a.Reset();
  EXPECT_EQ(deaths, 2);
}

TEST(SoundSource, InvalidFormatBecomesFallbackWithError3) {
  int deaths = 0;
  LSoundSource rate0(new CountingSource(0, 2, &deaths));
  EXPECT_EQ(rate0->GetSampleRate(), 44100);
  EXPECT_EQ(rate0->GetError(), LSoundErrorFormat);
  LSoundSource channels0(new CountingSource(48000, 0, &deaths));
  EXPECT_EQ(channels0->GetChannels(), 1);
  EXPECT_EQ(channels0->GetError(), LSoundErrorFormat);
  LSoundSource good(new CountingSource(48000, 2, &deaths));
  EXPECT_EQ(good->GetError(), LSoundErrorNone);
  // The setter applies the same fallback after construction and marks a source that was good until
  // then.
  good->SetSampleRate(-5);
  EXPECT_EQ(good->GetSampleRate(), 44100);
  EXPECT_EQ(good->GetError(), LSoundErrorFormat);
}

TEST(SoundSource, NullSourceCarriesTheGivenCode) {
  LSoundSource failed = LSoundSourceNull::Create(LSoundErrorOpen);
  // IsNull compares with the shared object, and this is a new one, so a failed source is not null.
  // Callers have to look at the error code.
  EXPECT_FALSE(failed.IsNull());
  EXPECT_EQ(failed->GetError(), LSoundErrorOpen);
  EXPECT_EQ(failed->GetSampleRate(), 11025);
}

TEST(SoundSource, FilterOverFailedSourceCarriesError2AndKeepsFormat) {
  // The error has to be set before the filter is built, because the filter reads it once, in its
  // constructor.
  LSoundSource failing(new LTestFunctionSource(48000, 6, 100, [](int64_t, int) { return 0.0f; }));
  failing->SetError(LSoundErrorEncoding);
  LSoundSource filter(new FilterPassThrough(failing));
  EXPECT_EQ(filter->GetError(), LSoundErrorInner);
  EXPECT_EQ(filter->GetSampleRate(), 48000);
  EXPECT_EQ(filter->GetChannels(), 6);

  // The fallback is 44100 Hz here, not the 11025 Hz that the silent source itself reports.
  LSoundSource none(new FilterPassThrough(LSoundSource()));
  EXPECT_EQ(none->GetError(), LSoundErrorInner);
  EXPECT_EQ(none->GetSampleRate(), 44100);
  EXPECT_EQ(none->GetChannels(), 1);

  LSoundSource good(new FilterPassThrough(LTestConstant(22050, 2, 500, 0.25f)));
  EXPECT_EQ(good->GetError(), LSoundErrorNone);
  EXPECT_EQ(good->GetLength(), 500);
  good->SetPosition(123);
  EXPECT_EQ(good->GetPosition(), 123);
}

TEST(SoundSink, NullSinkAndHandles) {
  LSoundSink sink;
  EXPECT_TRUE(sink.IsNull());
  EXPECT_EQ(sink->GetSampleRate(), 44100);
  EXPECT_EQ(sink->GetChannels(), 1);
  EXPECT_TRUE(sink->IsRefusing());
  EXPECT_EQ(sink->GetTag(), -1);
  float frames[4] = {1, 2, 3, 4};
  // A refusing sink drops the frames and does not count them either.
  sink->Write(frames, 4);
  EXPECT_EQ(sink->GetFramesWritten(), 0);

  LTestCollectSink* raw = new LTestCollectSink(48000, 0);
  LSoundSink collect(raw);
  EXPECT_TRUE(collect->IsRefusing());  // 0 channels
  EXPECT_EQ(collect->GetChannels(), 1);
  LSoundSink copy = collect;
  EXPECT_EQ(raw->GetRefCount(), 2);
  copy = collect;
  EXPECT_EQ(raw->GetRefCount(), 2);
  copy.Reset();
  EXPECT_EQ(raw->GetRefCount(), 1);
}

TEST(SoundSamples, TimeConversions) {
  EXPECT_EQ(LSamplesToMilliseconds(44100, 44100), 1000);
  EXPECT_EQ(LSamplesToMilliseconds(44100, 0), 0);
  EXPECT_EQ(LSamplesToMilliseconds(66150, 44100), 1500);
  EXPECT_EQ(LSamplesToMilliseconds(1, 44100), 0);
  EXPECT_EQ(LMillisecondsToSamples(1500, 44100), 66150);
  EXPECT_EQ(LMillisecondsToSamples(1500, -1), 0);
  // One millisecond is 44.1 frames; conversions round down.
  EXPECT_EQ(LMillisecondsToSamples(1, 44100), 44);
  // Near 2^62 frames: no product overflows.
  const int64_t big = int64_t{1} << 62;
  // Multiplying 2^62 by 1000 first would overflow, so whole seconds and the remainder are
  // converted apart; the remainder is below 48000 and its product stays small.
  const int64_t ms = LSamplesToMilliseconds(big, 48000);
  EXPECT_EQ(ms, big / 48000 * 1000 + (big % 48000) * 1000 / 48000);
  EXPECT_GT(ms, 0);
  const int64_t back = LMillisecondsToSamples(ms, 48000);
  // Each conversion rounds down, so the way back can only lose frames, and at most the 48 that
  // make up a millisecond at this rate.
  EXPECT_LE(big - back, 48);
  EXPECT_GE(big - back, 0);
}

TEST(SoundSamples, FloatToPCM16Table) {
  const float in[] = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.0f, -0.0f, 1e9f, -1e9f, 3.0e-5f, -3.0e-5f};
  // The scale is 32767 and the limits apply afterwards, so -1 gives -32767 while -2 is cut off at
  // -32768. One half scales to 16383.5 and rounds to 16384; 3.0e-5 scales to about 0.98 and rounds
  // to 1.
  const int16_t expected[] = {32767, -32767, 16384, -16384, 32767, -32768, 0, 0, 32767, -32768, 1, -1};
  const int n = sizeof(in) / sizeof(in[0]);
  // Every sample at every position of a buffer, so both the vector steps and
  // the remainder see it.
  for (int offset = 0; offset < 17; ++offset) {
    std::vector<float> buffer(40, 0.0f);
    std::vector<int16_t> out(40, 99);
    for (int i = 0; i < n; ++i) buffer[(offset + i) % 40] = in[i];
    LFloatToPCM16(out.data(), buffer.data(), 40);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[(offset + i) % 40], expected[i]) << "value " << in[i] << " at " << offset;
  }
}

TEST(SoundRows, FloatToPCM16VectorMatchesReference) {
  std::mt19937 random(7);
  // The range goes past full scale, so some samples reach the limits on both sides.
  std::uniform_real_distribution<float> value(-1.3f, 1.3f);
  // 4099 is 4096 + 3, which leaves three samples over after steps of 4, 8 or 16.
  std::vector<float> in(4099);
  for (float& v : in) v = value(random);
  in[5] = std::numeric_limits<float>::quiet_NaN();
  in[6] = std::numeric_limits<float>::infinity();
  in[7] = -std::numeric_limits<float>::infinity();
  // Exact halves after scaling.
  in[8] = 0.5f / 32767.0f;
  // Scales to -1.5, as the line before scales to 0.5; on such ties two rounding methods could
  // differ by one.
  in[9] = -1.5f / 32767.0f;
  std::vector<int16_t> a(in.size()), b(in.size());
  LFloatToPCM16Row_C(a.data(), in.data(), static_cast<int64_t>(in.size()));
  LFloatToPCM16Row_SSE2(b.data(), in.data(), static_cast<int64_t>(in.size()));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[5], 0);
  EXPECT_EQ(a[6], 32767);
  EXPECT_EQ(a[7], -32768);
}

TEST(SoundRows, PeakVectorMatchesReference) {
  // The AVX2 row is called directly below, and a processor without those instructions cannot
  // execute it.
  if (!LSoundCPUHasAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (int64_t count : {0, 1, 7, 15, 16, 17, 100, 4097}) {
    std::vector<float> in(static_cast<size_t>(count));
    for (float& v : in) v = value(random);
    // NaN never equals itself, so the comparison below also fails if both rows return NaN as the
    // peak.
    if (count > 3) in[count / 2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(LSoundPeakRow_C(in.data(), count), LSoundPeakRow_AVX2(in.data(), count)) << count;
  }
}

TEST(SoundSamples, PeakMeanSquareAndGain) {
  // Three stereo frames: the first channel holds 0.1, -0.3, 0.5 and the second -0.9, 0.2, 0.4.
  // Read as six mono frames, the same data give the overall peak of 0.9.
  const float stereo[] = {0.1f, -0.9f, -0.3f, 0.2f, 0.5f, 0.4f};
  EXPECT_FLOAT_EQ(LSoundGetPeak(stereo, 3, 2), 0.9f);
  EXPECT_FLOAT_EQ(LSoundGetChannelPeak(0, stereo, 3, 2), 0.5f);
  EXPECT_FLOAT_EQ(LSoundGetChannelPeak(1, stereo, 3, 2), 0.9f);
  EXPECT_FLOAT_EQ(LSoundGetChannelPeak(0, stereo, 6, 1), 0.9f);
  EXPECT_EQ(LSoundGetPeak(stereo, 0, 2), 0.0f);
  // The large values in the other channel would spoil the result at once if the stride were wrong;
  // 0.5 squared is 0.25.
  const float constant[] = {0.5f, 9.0f, 0.5f, 9.0f, 0.5f, 9.0f};
  EXPECT_DOUBLE_EQ(LSoundGetChannelMeanSquare(0, constant, 3, 2), 0.25);
  EXPECT_DOUBLE_EQ(LSoundGetChannelMeanSquare(0, constant, 0, 2), 0.0);
  float gain[] = {1.0f, -2.0f, 0.5f};
  LSoundApplyGain(gain, 3, 0.5f);
  EXPECT_FLOAT_EQ(gain[0], 0.5f);
  EXPECT_FLOAT_EQ(gain[1], -1.0f);
  EXPECT_FLOAT_EQ(gain[2], 0.25f);
}

TEST(SoundSamples, Choices) {
  // The list ends with a null pointer, which is how the loop finds its length.
  const char* const* rates = LSoundGetSampleRateChoices();
  int count = 0;
  while (rates[count]) ++count;
  EXPECT_EQ(count, 15);
  EXPECT_STREQ(rates[0], "Match Source");
  EXPECT_STREQ(rates[8], "44100 Hz");
  EXPECT_STREQ(rates[14], "192000 Hz");
  const char* const* channels = LSoundGetChannelChoices();
  EXPECT_STREQ(channels[3], "5.1");
  EXPECT_EQ(channels[5], nullptr);

  // Choices outside the list, such as 5 and -1, give stereo, as choice 0 does.
  const int fromChoice[][2] = {{0, 2}, {1, 1}, {2, 2}, {3, 6}, {4, 8}, {5, 2}, {-1, 2}};
  for (const auto& row : fromChoice) EXPECT_EQ(LSoundChannelCountFromChoice(row[0]), row[1]) << row[0];
  // Not a full inverse of the table above: counts without a choice of their own fall back to 2, so
  // four channels come back as two, while six and eight survive the round trip.
  const int toChoice[][2] = {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 2}, {8, 4}, {0, 2}, {9, 2}};
  for (const auto& row : toChoice) EXPECT_EQ(LSoundChoiceFromChannelCount(row[0]), row[1]) << row[0];
}

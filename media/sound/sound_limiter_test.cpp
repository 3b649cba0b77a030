#include "media/sound/sound_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "media/sound/sound_rows.h"
#include "media/sound/testdata/test_sources.h"

namespace {
LSoundSource Limited(const LSoundSource& source, float bound) {
  LSoundSource out = source;
  LSoundSourceLimitAmplitude(bound).Apply(out, out);
  return out;
}
}  // namespace

TEST(SoundLimiter, BlockSizes) {
  struct Row {
    int rate;
    bool live;
    int64_t block;
  } rows[] = {{44100, false, 1260}, {44100, true, 630}, {8000, false, 228},
              {400, false, 16},     {288000, false, 8192}, {48000, false, 1371}};
  for (const Row& row : rows) EXPECT_EQ(LSoundSourceLimiter::BlockFramesFor(row.rate, row.live), row.block) << row.rate;
  auto* live = new LTestFunctionSource(44100, 2, 100000, [](int64_t, int) { return 0.0f; });
  live->SetLive(true);
  LSoundSourceLimiter limiter(LSoundSource(live), 1.0f);
  EXPECT_EQ(limiter.GetBlockFrames(), 630);
  // A live inner source's length less the look-ahead.
  EXPECT_EQ(limiter.GetLength(), 100000 - 3 * 630);
}

TEST(SoundLimiter, InsertedOnlyAboveTheBound) {
  LSoundSource quiet(new LTestFunctionSource(44100, 2, 100, [](int64_t, int) { return 0.0f; }, 0.9999695f));
  EXPECT_EQ(Limited(quiet, 0.9999695f).Get(), quiet.Get());
  LSoundSource loud = LTestConstant(44100, 2, 100, 0.1f);  // peak bound 16
  LSoundSource limited = Limited(loud, 0.9999695f);
  EXPECT_NE(limited.Get(), loud.Get());
  EXPECT_FLOAT_EQ(limited->GetPeakBound(), 0.9999695f);
  EXPECT_NE(dynamic_cast<LSoundSourceLimiter*>(limited.Get()), nullptr);
}

TEST(SoundLimiter, QuietSignalPassesUntouched) {
  // Any signal within the bound comes out bit for bit, at the same position.
  std::mt19937 random(5);
  std::vector<float> input(2 * 50000);
  std::uniform_real_distribution<float> value(-0.99f, 0.99f);
  for (float& v : input) v = value(random);
  LSoundSource source(new LTestFunctionSource(44100, 2, 50000, [&input](int64_t f, int c) {
    return input[static_cast<size_t>(2 * f + c)];
  }));
  LSoundSource limited = Limited(source, 1.0f);
  const std::vector<float> out = LTestReadAll(limited, 40000, 999);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i]) << i;
  EXPECT_EQ(limited->GetPosition(), 40000);

  LSoundSource constant = Limited(LTestConstant(44100, 1, 100000, 0.5f), 1.0f);
  const std::vector<float> half = LTestReadAll(constant, 10000);
  for (float v : half) ASSERT_EQ(v, 0.5f);
}

TEST(SoundLimiter, SpikeGainProfile) {
  const int64_t b = 1260;
  const int64_t k = 6;  // block of the spike
  LSoundSource source(new LTestFunctionSource(44100, 1, 100000, [&](int64_t f, int) {
    return f == k * b + 600 ? 2.0f : 0.25f;
  }));
  LSoundSource limited = Limited(source, 1.0f);
  const std::vector<float> out = LTestReadAll(limited, 12 * b, 700);
  auto gainAt = [&](int64_t f) { return out[static_cast<size_t>(f)] / 0.25f; };
  // Before block k-2 the gain is 1.
  EXPECT_FLOAT_EQ(gainAt((k - 2) * b - 1), 1.0f);
  // Falls to 0.875 over block k-2 and to 0.5 over block k-1.
  EXPECT_NEAR(gainAt((k - 1) * b), 0.875f, 1e-3f);
  EXPECT_NEAR(gainAt((k - 2) * b + b / 2), 1.0f - 0.125f / 2, 1e-3f);
  EXPECT_NEAR(gainAt(k * b - 1), 0.5f, 1e-3f);
  // Holds 0.5 through block k; the spike comes out at exactly the bound.
  for (int64_t f = k * b; f < (k + 1) * b; ++f) {
    if (f == k * b + 600) {
      EXPECT_NEAR(out[static_cast<size_t>(f)], 1.0f, 1e-6f);
      EXPECT_LE(out[static_cast<size_t>(f)], 1.0f);
    } else {
      EXPECT_NEAR(gainAt(f), 0.5f, 1e-4f) << f;
    }
  }
  // Rises to 0.875 over block k+1 and to 1 over block k+2.
  EXPECT_NEAR(gainAt((k + 2) * b), 0.875f, 1e-3f);
  EXPECT_NEAR(gainAt((k + 3) * b - 1), 1.0f, 1e-3f);
  EXPECT_FLOAT_EQ(gainAt((k + 4) * b), 1.0f);
  // The gain never jumps: neighbouring frames differ by at most one step.
  for (size_t f = 1; f < out.size(); ++f) {
    if (static_cast<int64_t>(f) == k * b + 600 || static_cast<int64_t>(f) == k * b + 601) continue;
    EXPECT_LE(std::fabs(gainAt(static_cast<int64_t>(f)) - gainAt(static_cast<int64_t>(f) - 1)), 0.5f / b + 1e-5f) << f;
  }
}

TEST(SoundLimiter, RandomBurstsNeverPassTheCeiling) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    const int channels = 1 + static_cast<int>(seed % 3);
    const int64_t frames = 200000;
    std::vector<float> input(static_cast<size_t>(frames * channels));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::exponential_distribution<float> burst(0.3f);
    // Quiet noise with bursts of random length up to 40 times louder.
    for (size_t i = 0; i < input.size();) {
      const float level = (random() % 4 == 0) ? 1.0f + burst(random) * 10.0f : 0.3f;
      const size_t length = 1 + random() % 3000;
      for (size_t j = 0; j < length && i < input.size(); ++j, ++i) input[i] = unit(random) * level;
    }
    LSoundSource source(new LTestFunctionSource(48000, static_cast<uchar>(channels), frames,
                                                [&input, channels](int64_t f, int c) {
                                                  return input[static_cast<size_t>(f * channels + c)];
                                                }));
    const float bound = 0.9999695f;
    LSoundSource limited = Limited(source, bound);
    const std::vector<float> out = LTestReadAll(limited, frames, 1000 + seed * 77);
    float peak = 0.0f;
    int changed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      peak = std::max(peak, std::fabs(out[i]));
      if (out[i] != input[i]) ++changed;
    }
    EXPECT_LE(peak, bound) << "seed " << seed;
    EXPECT_GT(peak, 0.9f) << "seed " << seed;  // it limits, it does not mute
    EXPECT_GT(changed, 0);
  }
}

TEST(SoundLimiter, QueryAndPosition) {
  LSoundSource source = LTestConstant(44100, 2, 100000, 0.1f);
  LSoundSourceLimiter* limiter = new LSoundSourceLimiter(source, 1.0f);
  LSoundSource handle(limiter);
  const int64_t lookAhead = 3 * 1260;
  int64_t value = -1;
  std::vector<float> buffer(2 * 100);
  // Unprimed, the output stands where the inner source stands.
  EXPECT_EQ(handle->GetPosition(), 0);
  source->SetPosition(700);
  EXPECT_EQ(handle->GetPosition(), 700);
  source->SetPosition(0);
  handle->Read(buffer.data(), 1);
  handle->SetPosition(0);  // primes again
  EXPECT_TRUE(handle->Query(LSoundQueryHeldBack, &value));
  EXPECT_EQ(value, lookAhead);
  EXPECT_EQ(handle->GetPosition(), 0);
  EXPECT_EQ(source->GetPosition(), lookAhead);
  handle->Read(buffer.data(), 10);
  EXPECT_TRUE(handle->Query(LSoundQueryHeldBack, &value));
  EXPECT_EQ(value, lookAhead - 10);
  EXPECT_EQ(handle->GetPosition(), 10);
  // Code 1 adds what is held back.
  value = 5;
  EXPECT_TRUE(handle->Query(LSoundQueryOutputToInputPosition, &value));
  EXPECT_EQ(value, 5 + lookAhead - 10);
  // Other codes go to the inner source, which does not answer.
  EXPECT_FALSE(handle->Query(LSoundQueryIgnoreLength, nullptr));
  // Seeking primes at the new place.
  handle->SetPosition(5000);
  EXPECT_EQ(handle->GetPosition(), 5000);
  EXPECT_EQ(handle->GetLength(), 100000);
}

TEST(SoundRows, GainRampVectorMatchesReference) {
  if (!LSoundCPUHasAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(9);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (int channels : {1, 2, 3, 6}) {
    for (int64_t frames : {1, 7, 8, 9, 1260, 1371}) {
      std::vector<float> src(static_cast<size_t>(frames * channels));
      for (float& v : src) v = value(random);
      std::vector<float> a(src.size()), b(src.size());
      const float ga = LSoundGainRampRow_C(a.data(), src.data(), frames, channels, 0.9f, -0.3f / frames, 1.0f);
      const float gb = LSoundGainRampRow_AVX2(b.data(), src.data(), frames, channels, 0.9f, -0.3f / frames, 1.0f);
      EXPECT_EQ(ga, gb);
      EXPECT_EQ(a, b) << channels << " channels, " << frames << " frames";
      for (float v : a) ASSERT_LE(std::fabs(v), 1.0f);
    }
  }
}

// To the last frame of a finite source the output position counts exactly
// the frames handed out, whatever the read sizes: a reader that stops at the
// length loses nothing of the tail.
TEST(SoundLimiter, PositionReachesTheLengthWithTheLastFrame) {
  for (int64_t length : {int64_t(11025), int64_t(3 * 1260 - 7), int64_t(500), int64_t(1260 * 10)}) {
    SCOPED_TRACE(length);
    LSoundSource source = LTestConstant(44100, 2, length, 0.9f);
    LSoundSource handle(new LSoundSourceLimiter(source, 0.5f));
    std::vector<float> buffer(2 * 997);
    int64_t handedOut = 0;
    int step = 0;
    while (handle->GetPosition() < handle->GetLength()) {
      const int64_t n = std::min<int64_t>(step % 2 ? 997 : 311, handle->GetLength() - handle->GetPosition());
      handle->Read(buffer.data(), n);
      handedOut += n;
      ASSERT_EQ(handle->GetPosition(), handedOut);
      // Every frame handed out is the limited signal, not the silence past
      // the end.
      EXPECT_GT(std::fabs(buffer[2 * (n - 1)]), 0.1f) << handedOut;
      ++step;
    }
    EXPECT_EQ(handedOut, length);
  }
}

#include "media/sound/noise_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "media/sound/sound_samples.h"
#include "media/sound/testdata/test_sources.h"

namespace {

TEST(NoiseGate, DecibelTables) {
  EXPECT_EQ(LdBToAmplitude(0), 1.0f);
  EXPECT_NEAR(LdBToAmplitude(-6), 0.501187, 1e-6);
  EXPECT_NEAR(LdBToAmplitude(-20), 0.1, 1e-7);
  EXPECT_NEAR(LdBToPower(10), 10.0, 1e-5);
  EXPECT_NEAR(LdBToPower(-126) / 2.5118864e-13f, 1.0, 1e-5);  // 10^-12.6
  EXPECT_NEAR(LdBToAmplitude(127) / 2238721.1f, 1.0, 1e-6);
  EXPECT_EQ(LdBToAmplitude(-127), 0.0f);
  EXPECT_EQ(LdBToAmplitude(-128), 0.0f);
  EXPECT_EQ(LdBToPower(-127), 0.0f);
  EXPECT_EQ(LdBToPower(-128), 0.0f);
  EXPECT_GT(LdBToAmplitude(-126), 0.0f);
  LdB<signed char> level(-6);
  EXPECT_EQ(level.GetAmplitude(), LdBToAmplitude(-6));
  EXPECT_EQ(static_cast<int>(level), -6);
}

TEST(NoiseGate, LevelOfPeak) {
  struct Case {
    float peak;
    int dB;
  } cases[] = {
      {0.0f, -127}, {1.0f, 0}, {2.0f, 6}, {0.0316f, -30}, {0.0355f, -29}, {0.5f, -6}, {0.01f, -40},
      {2.2e6f, 127}, {1e9f, 127}, {1e-7f, -127}, {4.5e-7f, -127}, {5e-7f, -126}, {-1.0f, -127},
  };
  for (const Case& c : cases) EXPECT_EQ(LdBFromPeak(c.peak), c.dB) << c.peak;
  EXPECT_EQ(LdBFromPeak(NAN), -127);
}

// Runs a source through a gate in reads of block frames.
// The gate stays alive in keep.
std::vector<float> Gate(LSoundSource source, int64_t frames, int64_t block, int threshold, int hold, int release,
                        int attack, int reduction, LSoundSourceNoiseGate** gateOut = nullptr) {
  static LSoundSource keep;
  auto* gate = new LSoundSourceNoiseGate(source, threshold, hold, release, attack, reduction);
  keep = gate;
  if (gateOut) *gateOut = gate;
  return LTestReadAll(keep, frames, block);
}

TEST(NoiseGate, QuietSoundPassesForTheHoldTimeThenCloses) {
  // -40 dB noise for 0.5 s, then a 0.5 burst for 0.25 s, then quiet again.
  std::mt19937 random(3);
  std::vector<float> input(44100);
  for (size_t i = 0; i < input.size(); ++i) {
    const bool burst = i >= 22050 && i < 33075;
    input[i] = (burst ? 0.5f : 0.01f) * (i % 2 ? 1.0f : -1.0f) * (0.5f + 0.5f * (random() % 1000) / 999.0f);
  }
  LSoundSource source(new LTestFunctionSource(44100, 1, 44100, [&](int64_t f, int) { return input[f]; }));
  LSoundSourceNoiseGate* gate = nullptr;
  LSoundSource handle(gate = new LSoundSourceNoiseGate(source, -30, 200, 0, 0, -127));
  EXPECT_EQ(gate->GetHoldFrames(), 8820);
  EXPECT_EQ(gate->GetFloorGain(), 0.0f);
  std::vector<float> out = LTestReadAll(handle, 44100, 441);
  // Blocks of 441: after the 20th block 8820 frames are below, so the 20th
  // block is the first one faded, and at release 0 its first chunk is 0.
  for (int64_t f = 0; f < 8379; ++f) ASSERT_EQ(out[f], input[f]) << f;
  for (int64_t f = 8379; f < 22050; ++f) ASSERT_EQ(out[f], 0.0f) << f;
  // The burst opens the gate at once (attack 0: gain 1 from the first chunk).
  for (int64_t f = 22050; f < 33075; ++f) ASSERT_EQ(out[f], input[f]) << f;
  // Quiet again: unchanged for the hold time from the burst's end.
  for (int64_t f = 33075; f < 33075 + 8379; ++f) ASSERT_EQ(out[f], input[f]) << f;
  for (int64_t f = 33075 + 8379; f < 44100; ++f) ASSERT_EQ(out[f], 0.0f) << f;
}

TEST(NoiseGate, ThresholdCompareIsOnWholeDecibels) {
  for (float peak : {0.0316f, 0.0355f}) {
    LSoundSource source = LTestConstant(44100, 2, 20000, peak);
    std::vector<float> out = Gate(source, 20000, 1000, -30, 0, 0, 0, -127);
    const bool opens = peak > 0.0316f;
    // Hold 0: a level at the threshold closes from the first block on.
    EXPECT_EQ(out[0], opens ? peak : 0.0f);
    EXPECT_EQ(out[39999], opens ? peak : 0.0f);
  }
}

TEST(NoiseGate, AttackRisesInChunksOf64Frames) {
  // Closed by 1024 frames of silence (hold 0), then a constant 1.0 opens it
  // over 100 ms: 4410 frames, 68 chunks, 1/68 per chunk. Chunks count from
  // the start of each read, so reads of 1024 frames keep them aligned.
  LSoundSource source(new LTestFunctionSource(44100, 2, 20000, [](int64_t f, int) { return f < 1024 ? 0.0f : 1.0f; }));
  LSoundSourceNoiseGate* gate = nullptr;
  std::vector<float> out = Gate(source, 20000, 1024, -30, 0, 0, 100, -127, &gate);
  EXPECT_FLOAT_EQ(gate->GetAttackStep(), 1.0f / 68.0f);
  for (int chunk = 0; chunk < 68; ++chunk) {
    const int64_t f = 1024 + chunk * 64;
    const float expected = (chunk + 1) / 68.0f;
    EXPECT_NEAR(out[f * 2], expected, 1e-5) << chunk;
    EXPECT_EQ(out[f * 2], out[(f + 63) * 2 + 1]) << chunk;  // one gain over the chunk, both channels
  }
  for (int64_t f = 1024 + 68 * 64; f < 20000; ++f) ASSERT_EQ(out[f * 2], 1.0f) << f;
  EXPECT_EQ(gate->GetPresentGain(), 1.0f);
}

TEST(NoiseGate, ReleaseFallsToTheFloor) {
  // Release 10 ms at 44100: 441 frames, 6 chunks; floor -6 dB.
  LSoundSource source = LTestConstant(44100, 1, 4000, 0.01f);
  LSoundSourceNoiseGate* gate = nullptr;
  std::vector<float> out = Gate(source, 4000, 500, -30, 0, 10, 0, -6, &gate);
  const float floor = LdBToAmplitude(-6);
  EXPECT_FLOAT_EQ(gate->GetReleaseStep(), (1.0f - floor) / 6.0f);
  for (int chunk = 0; chunk < 6; ++chunk) EXPECT_NEAR(out[chunk * 64], 0.01f * (1.0f - (chunk + 1) * (1.0f - floor) / 6.0f), 1e-7);
  for (int64_t f = 6 * 64; f < 4000; ++f) ASSERT_FLOAT_EQ(out[f], 0.01f * floor) << f;
  EXPECT_FLOAT_EQ(gate->GetPresentGain(), floor);
}

TEST(NoiseGate, PluginAppliesItsSettings) {
  LSPNoiseGateAdvanced plugin;
  EXPECT_EQ(static_cast<int>(plugin.m_threshold), -30);
  EXPECT_EQ(static_cast<int>(plugin.m_reduction), -127);
  EXPECT_EQ(plugin.m_hold, 200);
  LSoundSource source = LTestConstant(48000, 1, 100, 0.0f);
  LSoundSource out;
  plugin.Apply(out, source);
  auto* gate = dynamic_cast<LSoundSourceNoiseGate*>(out.Get());
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->GetHoldFrames(), 9600);
  EXPECT_EQ(gate->GetPresentGain(), 1.0f);
  EXPECT_EQ(out->GetLength(), 100);
}

TEST(NoiseGate, VectorRampMatchesReference) {
  if (!LNoiseGateCPUHasAVX()) GTEST_SKIP() << "no AVX";
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (int64_t count : {0, 1, 7, 8, 63, 128, 129, 1000, 16384 + 5}) {
    for (int64_t chunk : {64, 128, 384}) {
      for (bool rising : {false, true}) {
        std::vector<float> a(static_cast<size_t>(count));
        for (float& x : a) x = value(random);
        std::vector<float> b = a;
        const float start = rising ? 0.1f : 0.9f;
        const float limit = rising ? 1.0f : 0.25f;
        const float ga = LNoiseGateRampRow_C(a.data(), count, chunk, start, 0.013f, limit, rising);
        const float gb = LNoiseGateRampRow_AVX(b.data(), count, chunk, start, 0.013f, limit, rising);
        EXPECT_EQ(ga, gb);
        EXPECT_EQ(a, b) << count << " " << chunk;
      }
    }
  }
}

}  // namespace

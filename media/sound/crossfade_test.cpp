/*
 * Compares the crossfade source's output, frame by frame, with the fade formula worked out again
 * from the frame number. The two input signals are plain functions of frame and channel in
 * separate value ranges, so a frame taken from the wrong source or position shows up as a wrong
 * value. Outputs are read in blocks whose size mostly does not divide the fade length, so that
 * phases change in the middle of a read.
 */
#include "media/sound/crossfade.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/sound/testdata/test_sources.h"

namespace {

// Stays within 0.25 .. 0.75, while Second stays within -0.6 .. -0.39, so the two cannot be
// mistaken for each other.
float Up(int64_t f, int c) { return 0.5f + 0.25f * std::sin(0.001f * f + c); }
float Second(int64_t f, int c) { return -0.5f + 0.1f * std::cos(0.003f * f) + 0.01f * c; }

LSoundSource MakeUp(int64_t length, uchar channels = 2) { return LSoundSource(new LTestFunctionSource(44100, channels, length, Up)); }
LSoundSource MakeSecond(int64_t length, uchar channels = 2) {
  return LSoundSource(new LTestFunctionSource(44100, channels, length, Second));
}

TEST(Crossfade, CurveTables) {
  LSoundCrossfadeSource source(MakeUp(100), LSoundSource(), 8);
  ASSERT_EQ(source.GetFadeIn().size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(source.GetFadeIn()[i], i / 8.0f);
    EXPECT_EQ(source.GetFadeOut()[i], 1.0f - i / 8.0f);
  }
  // Thirds have no exact binary form, so equality here also pins the single-precision arithmetic
  // of the tables.
  LSoundCrossfadeSource odd(MakeUp(100), LSoundSource(), 3);
  EXPECT_EQ(odd.GetFadeIn()[1], 1.0f / 3.0f);
  EXPECT_EQ(odd.GetFadeOut()[2], 1.0f - 2.0f / 3.0f);
}

TEST(Crossfade, FadeLengthOfTheRenderJob) {
  // 44100 / 10 = 4410 and 500 / 10 = 50, so the shorter length decides; in the next line the rate
  // does.
  EXPECT_EQ(LSoundCrossfadeStep::FadeFramesFor(44100, 500), 50);
  EXPECT_EQ(LSoundCrossfadeStep::FadeFramesFor(44100, 10000000), 4410);
  EXPECT_EQ(LSoundCrossfadeStep::FadeFramesFor(19, 10000000), 1);
  // 9 / 10 is 0 in integers: a very short render gets no fade at all.
  EXPECT_EQ(LSoundCrossfadeStep::FadeFramesFor(44100, 9), 0);
}

TEST(Crossfade, OpeningFadeRisesAcrossReads) {
  // Upstream 1.0 under a silent second source: the output is the fade-in
  // curve itself, continuous over reads of 2048 frames.
  LSoundSource up = LTestConstant(44100, 1, 44100, 1.0f);
  LSoundSource second = LTestConstant(44100, 1, 44100, 0.0f);
  LSoundCrossfadeStep step(4410, second);
  LSoundSource out;
  step.Apply(out, up);
  // 4410 = 2 x 2048 + 314, so the third read passes from the fade into the middle part. Exact
  // comparison works because one input is 0 and the other 1, which leaves the bare gain.
  std::vector<float> data = LTestReadAll(out, 44100, 2048);
  for (int64_t k = 0; k < 4410; ++k) ASSERT_EQ(data[k], static_cast<float>(k) / 4410.0f) << k;
  for (int64_t k = 4410; k < 44100 - 4410; ++k) ASSERT_EQ(data[k], 1.0f) << k;
  for (int64_t j = 0; j < 4410; ++j) ASSERT_EQ(data[44100 - 4410 + j], 1.0f - static_cast<float>(j) / 4410.0f) << j;
}

TEST(Crossfade, BothEndsAgainstTheCurve) {
  const int64_t U = 30000, S = 20000, L = 1000;
  LSoundSource out(new LSoundCrossfadeSource(MakeUp(U), MakeSecond(S), L));
  // With blocks of 777 frames, the opening fade ends 223 frames into the second read.
  std::vector<float> data = LTestReadAll(out, U, 777);
  // Frame 0 is exactly the second source's frame 0.
  EXPECT_EQ(data[0], Second(0, 0));
  EXPECT_EQ(data[1], Second(0, 1));
  for (int64_t f = 0; f < U; ++f) {
    for (int c = 0; c < 2; ++c) {
      float expected;
      if (f < L) {
        expected = Second(f, c) * (1.0f - f / static_cast<float>(L)) + Up(f, c) * (f / static_cast<float>(L));
      } else if (f < U - L) {
        expected = Up(f, c);
      } else {
        const int64_t j = f - (U - L);
        const float in = j / static_cast<float>(L);
        // The closing fade uses frames 19000 .. 19999 of the second source, so j = 0 pairs its
        // frame 19000 with output frame 29000.
        expected = Second(S - L + j, c) * in + Up(f, c) * (1.0f - in);
      }
      ASSERT_NEAR(data[f * 2 + c], expected, 1e-6) << f << " " << c;
    }
  }
  // The last frame is close to the second source's last frame.
  EXPECT_NEAR(data[(U - 1) * 2], Second(S - 1, 0), 0.002);
  // Past the end: silence.
  std::vector<float> more(20, 1.0f);
  // The buffer was filled with 1.0 beforehand, so the zeros must have been written by this read.
  out->Read(more.data(), 10);
  for (float x : more) EXPECT_EQ(x, 0.0f);
}

TEST(Crossfade, ShortSourceOverlapsTheFades) {
  // U = 1000 < 2L = 1200: frames 600 .. 999 run the closing fade from j = 200.
  const int64_t U = 1000, S = 5000, L = 600;
  LSoundSource out(new LSoundCrossfadeSource(MakeUp(U, 1), MakeSecond(S, 1), L));
  // Here E = 400 lies before the end of the opening fade at 600, so the middle phase is skipped
  // and the second source is not moved.
  std::vector<float> data = LTestReadAll(out, U, 256);
  for (int64_t f = 0; f < L; ++f)
    ASSERT_NEAR(data[f], Second(f, 0) * (1.0f - f / 600.0f) + Up(f, 0) * (f / 600.0f), 1e-6) << f;
  for (int64_t f = L; f < U; ++f) {
    const int64_t j = f - (U - L);
    // The second source continues from where the opening fade left it.
    ASSERT_NEAR(data[f], Second(f, 0) * (j / 600.0f) + Up(f, 0) * (1.0f - j / 600.0f), 1e-6) << f;
  }
}

TEST(Crossfade, WithoutSecondSourceFadesFromAndToSilence) {
  const int64_t U = 5000, L = 500;
  LSoundSource out(new LSoundCrossfadeSource(MakeUp(U), LSoundSource(), L));
  std::vector<float> data = LTestReadAll(out, U, 1000);
  EXPECT_EQ(data[0], 0.0f);
  // Frame 100 of a 500-frame fade has gain 100 / 500 = 0.2.
  EXPECT_NEAR(data[100 * 2], Up(100, 0) * 0.2f, 1e-6);
  EXPECT_EQ(data[2000 * 2 + 1], Up(2000, 1));
  // The last frame is j = 499, with fade-out gain 1 - 499 / 500 = 1 / 500.
  EXPECT_NEAR(data[(U - 1) * 2], Up(U - 1, 0) / 500.0f, 1e-6);
}

TEST(Crossfade, SecondSourceIsFittedToTheUpstream) {
  // A mono second source at another rate must not be read into stereo
  // buffers as it stands.
  LSoundSource second(new LTestFunctionSource(22050, 1, 22050, [](int64_t, int) { return 0.25f; }));
  LSoundSource out(new LSoundCrossfadeSource(MakeUp(44100), second, 4410));
  std::vector<float> data = LTestReadAll(out, 44100, 4096);
  EXPECT_EQ(out->GetChannels(), 2);
  // Channel 1 is checked because the mono source has no such channel of its own. Its constant
  // value makes the expected sum independent of how the rate conversion places frames; the wider
  // tolerance leaves room for that conversion.
  EXPECT_NEAR(data[2000 * 2 + 1], 0.25f * (1.0f - 2000 / 4410.0f) + Up(2000, 1) * (2000 / 4410.0f), 0.01);
}

TEST(Crossfade, TimingForwardedAndRenderedPartStartsAtPosition) {
  LSoundSource up = MakeUp(3000, 1);
  up->SetPosition(1000);
  // No render length is given, so U = 3000 - 1000 = 2000, and output frame 1000 is upstream frame
  // 2000.
  LSoundSource out(new LSoundCrossfadeSource(up, MakeSecond(3000, 1), 100));
  EXPECT_EQ(out->GetPosition(), 1000);
  EXPECT_EQ(out->GetLength(), 3000);
  std::vector<float> data = LTestReadAll(out, 2000, 500);
  EXPECT_EQ(data[0], Second(0, 0));
  EXPECT_EQ(data[1000], Up(2000, 0));
  // The closing fade starts at output frame 1900, so the last frame is j = 99 of 100.
  EXPECT_NEAR(data[1999], Second(2999, 0) * 0.99f + Up(2999, 0) * 0.01f, 1e-6);
  EXPECT_EQ(out->GetPosition(), 3000);
}

}  // namespace

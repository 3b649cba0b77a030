/*
 * Checks sample-rate conversion from the filter table up to whole source chains, then compares the
 * row loops on their own. Most tests build a synthetic source, wrap it through Resampled and look
 * at the frames or properties of the result. The sine test hands its output on to Analyse, which
 * starts a Python script by a relative path, so the working directory has to contain testdata. The
 * row tests feed one set of arguments to the reference and the vector code. The last test flips a
 * process-wide switch and turns it on again.
 */
#include "media/sound/sound_resample.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "media/sound/sound_convert.h"
#include "media/sound/sound_rows.h"
#include "media/sound/testdata/test_sources.h"

namespace {
struct SineAnalysis {
  double frequency = 0;
  double thdnDb = 0;
  double amplitude = 0;
};

// Writes one channel of the frames to a temporary file and has numpy
// measure it (testdata/analyse_sine.py).
SineAnalysis Analyse(const std::vector<float>& frames, int channels, int channel, int rate, int skip) {
  // mkstemp overwrites the X characters with the chosen name, so this has to be a writable array
  // and not a pointer to a literal.
  char path[] = "/tmp/movra-sound-sine-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::vector<float> mono;
  // Samples are interleaved: starting at the channel number and stepping by the channel count
  // picks out one channel. For channel 1 of 2 that is samples 1, 3, 5 and so on.
  for (size_t i = channel; i < frames.size(); i += channels) mono.push_back(frames[i]);
  const ssize_t bytes = static_cast<ssize_t>(mono.size() * sizeof(float));
  EXPECT_EQ(write(fd, mono.data(), static_cast<size_t>(bytes)), bytes);
  close(fd);
  const std::string command = "/usr/bin/python3 testdata/analyse_sine.py " + std::string(path) + " " +
                              std::to_string(rate) + " " + std::to_string(skip);
  SineAnalysis result;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  // EXPECT_NE records a failure but lets the function go on, so the null pipe needs its own check.
  // The result then keeps its zeros.
  if (pipe) {
    EXPECT_EQ(fscanf(pipe, "%lf %lf %lf", &result.frequency, &result.thdnDb, &result.amplitude), 3);
    // pclose waits for the script to end, so the file is removed only after it has been read. A
    // non-zero exit status fails the test too.
    EXPECT_EQ(pclose(pipe), 0);
  }
  unlink(path);
  return result;
}

// Gives the conversion the same handle as input and output and leaves the caller's handle alone,
// so a test can still compare the inner source with the one it passed in.
LSoundSource Resampled(const LSoundSource& source, int rate) {
  LSoundSource out = source;
  LSoundSourceConvertSampleRate(rate).Apply(out, out);
  return out;
}
}  // namespace

TEST(SoundResample, PhaseCountAndStepTable) {
  // Both numbers come from dividing the rates by their greatest common divisor: phases is out /
  // gcd and step is in / gcd. For 48000 to 44100 the divisor is 300, giving 147 phases and a step
  // of 160.
  struct Row {
    int in, out, phases, step;
  } rows[] = {{48000, 44100, 147, 160}, {44100, 48000, 160, 147}, {11025, 44100, 4, 1}, {22050, 44100, 2, 1},
              {48000, 24000, 1, 2},     {48000, 16000, 1, 3},     {44100, 16000, 160, 441}, {8000, 48000, 6, 1}};
  for (const Row& row : rows) {
    LSoundResampleFilter filter;
    ASSERT_TRUE(filter.Design(row.in, row.out, 63, false, false));
    EXPECT_EQ(filter.GetPhases(), row.phases) << row.in << " -> " << row.out;
    EXPECT_EQ(filter.GetStep(), row.step) << row.in << " -> " << row.out;
    // The 63 taps are padded to 64, a multiple of 8 as the vector rows require.
    EXPECT_EQ(filter.GetRowStride(), 64);
  }
  LSoundResampleFilter none;
  // A refused design has to leave the filter with no phases, which is checked after both refusals.
  EXPECT_FALSE(none.Design(48000, 44100, 14, false, false));
  EXPECT_FALSE(none.Design(48000, 44100, 8, false, false));
  EXPECT_EQ(none.GetPhases(), 0);
  // Approximate phases find the same exact ratio when one exists below 256.
  int phases = 0, step = 0;
  ASSERT_TRUE(LSoundResampleFilter::FindPhases(44100, 48000, true, &phases, &step));
  EXPECT_EQ(phases, 160);
  EXPECT_EQ(step, 147);
  // And the nearest ratio otherwise.
  ASSERT_TRUE(LSoundResampleFilter::FindPhases(44101, 48000, true, &phases, &step));
  // 44101 and 48000 have no common divisor, so the exact ratio would take 48000 phases and an
  // approximation is the only way to stay below 256.
  EXPECT_LE(phases, 255);
  EXPECT_NEAR(static_cast<double>(step) / phases, 44101.0 / 48000.0, 1e-3);
}

TEST(SoundResample, RowsSumToAboutOne) {
  for (auto rates : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{22050, 44100}}) {
    LSoundResampleFilter filter;
    ASSERT_TRUE(filter.Design(rates.first, rates.second, 63, false, false));
    for (int p = 0; p < filter.GetPhases(); ++p) {
      double sum = 0;
      // The sum of a row is the gain that phase gives a constant signal. Rows with differing sums
      // would turn a steady input into a ripple that repeats with the phases.
      for (int k = 0; k < 64; ++k) sum += filter.GetRow(p)[k];
      EXPECT_NEAR(sum, 1.0, 0.01) << rates.first << " phase " << p;
      // Index 63 is the padding after the 63 taps. The vector rows multiply it with real history,
      // so anything but zero would leak an extra frame into the output.
      EXPECT_EQ(filter.GetRow(p)[63], 0.0f);
    }
  }
}

TEST(SoundResample, EqualRatesAndChannelsKeepTheSameObject) {
  LSoundSource source = LTestSine(44100, 2, 1000, 440.0);
  // Comparing addresses, not formats, shows that no wrapper was put around a source that already
  // matches.
  LSoundSourceBase* before = source.Get();
  LSoundSourceConvertFormat(44100, 2, source);
  EXPECT_EQ(source.Get(), before);
}

TEST(SoundResample, QuarterRateAndBelowUsesTwoResamplers) {
  LSoundSource source = LTestSine(48000, 1, 48000, 440.0);
  LSoundSource out = Resampled(source, 8000);
  // The handle holds the last stage, so the chain is walked from the output back: 8000 from 16000,
  // and 16000 from the 48000 source.
  auto* outer = dynamic_cast<LSoundSourceResample*>(out.Get());
  ASSERT_NE(outer, nullptr);
  auto* inner = dynamic_cast<LSoundSourceResample*>(outer->GetInner().Get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetSampleRate(), 16000);
  EXPECT_EQ(outer->GetSampleRate(), 8000);
  EXPECT_EQ(inner->GetInner().Get(), source.Get());
  // A quarter exactly is one resampler.
  LSoundSource quarter = Resampled(source, 12000);
  auto* one = dynamic_cast<LSoundSourceResample*>(quarter.Get());
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->GetInner().Get(), source.Get());
}

TEST(SoundResample, ConstantInputRingsOverTheHalfWindowThenStays) {
  // The window's first half lies on the zero history head while the first
  // 31 input frames are under it: the output (whose first frame is centred
  // on the first input frame) rings around 1.0 there, then stays at 1.0.
  LSoundSource out = Resampled(LTestConstant(44100, 1, 100000, 1.0f), 48000);
  EXPECT_EQ(out->GetSampleRate(), 48000);
  EXPECT_FLOAT_EQ(out->GetPeakBound(), 16.0f);  // above 8: not doubled
  const std::vector<float> y = LTestReadAll(out, 2000, 333);
  float largest = 0.0f;
  // 31 input frames last 31 x 160 / 147 = 33.7 output frames, so the ringing is looked for in the
  // first 34. The strict check below starts at 40 to leave some margin.
  for (int i = 0; i < 34; ++i) {
    EXPECT_NEAR(y[i], 1.0f, 0.06f) << i;
    largest = std::max(largest, std::fabs(y[i] - 1.0f));
  }
  EXPECT_GT(largest, 0.01f);  // the ringing is there
  for (int i = 40; i < 2000; ++i) EXPECT_NEAR(y[i], 1.0f, 0.002f) << i;
  // Down-sampling (cut-off below the input's Nyquist) settles the same way.
  LSoundSource down = Resampled(LTestConstant(48000, 2, 100000, 1.0f), 44100);
  const std::vector<float> z = LTestReadAll(down, 2000);
  // Stereo samples are interleaved, so index 2 * 40 is frame 40 and 4000 is the end of frame 1999.
  for (int i = 2 * 40; i < 4000; ++i) EXPECT_NEAR(z[i], 1.0f, 0.002f) << i;
}

TEST(SoundResample, SmallPeakBoundIsDoubled) {
  // The source gives only zeros, so the expected bound can only come from the bound it declares
  // and not from a measured peak.
  LSoundSource source(new LTestFunctionSource(22050, 1, 100, [](int64_t, int) { return 0.0f; }, 0.9999695f));
  EXPECT_FLOAT_EQ(Resampled(source, 44100)->GetPeakBound(), 2.0f * 0.9999695f);
}

TEST(SoundResample, LengthAndPositionMapping) {
  LSoundSource out = Resampled(LTestSine(44100, 1, 44100, 300.0), 48000);
  EXPECT_EQ(out->GetLength(), 48000);
  EXPECT_EQ(out->GetPosition(), 0);
  for (auto rates : {std::pair{48000, 44100}, std::pair{44100, 48000}, std::pair{22050, 44100}}) {
    LSoundSource r = Resampled(LTestSine(rates.first, 2, 1000000, 300.0), rates.second);
    // The positions lie on and beside the points where the phase wraps. From 48000 to 44100,
    // output frame 147 falls exactly on input frame 160, while frame 146 falls between input
    // frames 158 and 159 and must still come back as 146.
    for (int64_t x : {0, 1, 30, 146, 147, 160, 1000, 123457, 500000}) {
      r->SetPosition(x);
      EXPECT_EQ(r->GetPosition(), x) << rates.first << " -> " << rates.second;
    }
    // Reading moves the position by the frames read.
    r->SetPosition(1000);
    std::vector<float> buffer(2 * 777);
    r->Read(buffer.data(), 777);
    EXPECT_EQ(r->GetPosition(), 1777);
  }
}

TEST(SoundResample, SeekingGivesTheSameFramesAsReadingThrough) {
  auto make = [] { return Resampled(LTestSine(48000, 2, 200000, 1234.5), 44100); };
  LSoundSource through = make();
  const std::vector<float> all = LTestReadAll(through, 60000, 1000);
  // Frame 5 still has the zero history head under its window, and 146 is the last frame before the
  // phases wrap. The other two are far into the stream. The furthest read ends at frame 55000,
  // inside the 60000 read through.
  for (int64_t x : {5, 146, 33333, 50000}) {
    LSoundSource seeking = make();
    seeking->SetPosition(x);
    const std::vector<float> part = LTestReadAll(seeking, 5000, 517);
    for (int i = 0; i < 10000; ++i) ASSERT_NEAR(part[i], all[2 * x + i], 1e-5f) << "x " << x << " sample " << i;
  }
}

TEST(SoundResample, LiveInnerLengthLeavesTheWindowOut) {
  auto* inner = new LTestFunctionSource(44100, 1, 44100, [](int64_t, int) { return 0.0f; });
  inner->SetLive(true);
  LSoundSource out = Resampled(LSoundSource(inner), 48000);
  // Here n is 44067, which is 299 whole groups of 147 frames and 114 left over. That gives 299 x
  // 160 + 124 - 1 = 47963 frames, against 48000 for a source of the same length that is not live.
  const int64_t n = 44100 - 33;
  EXPECT_EQ(out->GetLength(), (n / 147) * 160 + (160 * (n % 147)) / 147 - 1);
  EXPECT_TRUE(out->IsLive());
}

TEST(SoundResample, FailedSourceBecomesSilentThroughRateAndStaysThroughChannels) {
  LSoundSource failed = LSoundSourceNull::Create(LSoundErrorOpen);
  LSoundSource rate = Resampled(failed, 48000);
  // Rate conversion replaces the failed source: the error changes from Open to Empty and the rate
  // is 11025, not the 48000 asked for. Channel conversion below hands back the very same object.
  EXPECT_TRUE(rate.IsNull());
  EXPECT_EQ(rate->GetError(), LSoundErrorEmpty);
  EXPECT_EQ(rate->GetSampleRate(), 11025);
  LSoundSource channels = failed;
  LSoundSourceConvertChannels(2).Apply(channels, channels);
  EXPECT_EQ(channels.Get(), failed.Get());
  // A target rate below 1 is 44100.
  LSoundSource fallback = LTestSine(22050, 1, 100, 100.0);
  LSoundSourceConvertSampleRate(0).Apply(fallback, fallback);
  EXPECT_EQ(fallback->GetSampleRate(), 44100);
  EXPECT_EQ(fallback->GetError(), LSoundErrorNone);
}

TEST(SoundResample, SinesKeepFrequencyAndStayClean) {
  struct Case {
    int from, to, channels;
    // One frequency per channel; the second is used only when channels is 2. The stereo case has
    // different tones left and right, so swapped or mixed channels would fail the frequency check.
    double hz[2];
    double maxThdnDb;
  } cases[] = {
      {44100, 48000, 1, {1000.0, 0}, -75.0},
      {48000, 44100, 2, {1000.0, 3000.0}, -70.0},
      {22050, 44100, 1, {997.0, 0}, -72.0},
      {48000, 44100, 1, {15000.0, 0}, -65.0},
  };
  for (const Case& c : cases) {
    const int64_t seconds = 2;
    LSoundSource source(new LTestFunctionSource(c.from, static_cast<uchar>(c.channels), c.from * seconds,
                                                [c](int64_t f, int ch) {
                                                  return static_cast<float>(
                                                      0.5 * std::sin(2.0 * M_PI * c.hz[ch] * f / c.from));
                                                }));
    LSoundSource out = Resampled(source, c.to);
    const std::vector<float> y = LTestReadAll(out, c.to * seconds, 4000);
    for (int ch = 0; ch < c.channels; ++ch) {
      const SineAnalysis a = Analyse(y, c.channels, ch, c.to, 200);
      EXPECT_NEAR(a.frequency, c.hz[ch], 0.01) << c.from << " -> " << c.to;
      EXPECT_NEAR(a.amplitude, 0.5, 0.01) << c.from << " -> " << c.to;
      // The limit is negative and lower is better. Each case has its own, the loosest being for
      // the 15 kHz tone, which lies closest to the upper end of the band.
      EXPECT_LT(a.thdnDb, c.maxThdnDb) << c.from << " -> " << c.to << " channel " << ch;
      printf("%d -> %d, %.0f Hz: %.4f Hz, THD+N %.1f dB, amplitude %.4f\n", c.from, c.to, c.hz[ch], a.frequency,
             a.thdnDb, a.amplitude);
    }
  }
}

TEST(SoundResample, ToneAboveTheNewNyquistIsAttenuated) {
  // 23 kHz at 48000 Hz cannot be represented at 44100 Hz: the filter keeps
  // its alias (21.1 kHz) well below the input.
  LSoundSource out = Resampled(LTestSine(48000, 1, 96000, 23000.0, 0.5f), 44100);
  const std::vector<float> y = LTestReadAll(out, 88200);
  double power = 0;
  // Leaves out 1000 frames at each end, so that the ringing where the tone starts or stops does
  // not count as alias power.
  for (size_t i = 1000; i < y.size() - 1000; ++i) power += static_cast<double>(y[i]) * y[i];
  power /= static_cast<double>(y.size() - 2000);
  // 0.125 is the mean power of a sine of amplitude 0.5 (0.5 x 0.5 / 2), so the result is relative
  // to the input. The limit of -45 dB leaves about 0.56 % of its amplitude.
  const double db = 10 * std::log10(power / 0.125);
  printf("23 kHz through 48000 -> 44100: %.1f dB\n", db);
  EXPECT_LT(db, -45.0);
}

TEST(SoundRows, ResampleVectorMatchesReference) {
  // Calling the vector row directly bypasses the run-time choice, and would stop on an illegal
  // instruction where AVX2 or FMA is absent.
  if (!LSoundCPUHasAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  LSoundResampleFilter filter;
  ASSERT_TRUE(filter.Design(48000, 44100, 63, false, false));
  // One and two channels run the two vector loops; six takes the path that hands over to the
  // reference.
  for (int channels : {1, 2, 6}) {
    // A window may start as late as frame 1999 and the vector rows read a whole stride of 64 from
    // there, so the history goes on 64 frames past fill.
    std::vector<float> history(static_cast<size_t>((2000 + 64) * channels));
    for (float& v : history) v = value(random);
    LSoundResampleRowArgs args{filter.GetTable(), filter.GetRowStride(), filter.GetTaps(), filter.GetPhases(),
                               filter.GetStep(), history.data(), channels, 2000};
    std::vector<float> a(static_cast<size_t>(3000 * channels)), b(a.size());
    int64_t posA = 0, phaseA = 5, posB = 0, phaseB = 5;
    const int64_t madeA = LSoundResampleRows_C(args, &posA, &phaseA, a.data(), 3000);
    const int64_t madeB = LSoundResampleRows_AVX2(args, &posB, &phaseB, b.data(), 3000);
    EXPECT_EQ(madeA, madeB);
    EXPECT_EQ(posA, posB);
    EXPECT_EQ(phaseA, phaseB);
    // Shows that fill ended the run and not count: starting at phase 5, 2000 history frames give
    // 1838 output frames.
    EXPECT_LT(madeA, 3000);
    // Fused multiply-add and another order of summing round differently, so samples are compared
    // with a tolerance while positions and phases must be equal.
    for (int64_t i = 0; i < madeA * channels; ++i) ASSERT_NEAR(a[i], b[i], 2e-6f) << channels << " at " << i;
  }
}

// The rows step without a division per frame; the stepping is the plain one
// (position += phase / phases, phase %= phases) for steps below, near and far
// above the phase count, from phases below and above it.
TEST(SoundRows, StepperMatchesDividingStep) {
  // A start phase of 7 with 3 phases must first become two whole frames and phase 1. The step of
  // 20 then splits into 6 frames and a rest of 2.
  const struct {
    int64_t phases, step, startPhase;
  } cases[] = {{147, 160, 0}, {160, 147, 5}, {1, 6, 0}, {3, 20, 7}, {441, 480, 1000}, {7, 7, 6}};
  for (const auto& c : cases) {
    LSoundResampleRowArgs args{};
    args.phases = c.phases;
    args.step = c.step;
    LSoundResampleStepper stepper(args, 10, c.startPhase);
    int64_t position = 10, phase = c.startPhase;
    for (int i = 0; i < 5000; ++i) {
      // The constructor has already reduced the start phase, so the plain version reduces before
      // comparing and adds its step afterwards.
      position += phase / c.phases;
      phase %= c.phases;
      ASSERT_EQ(stepper.position, position) << c.phases << "/" << c.step << " step " << i;
      ASSERT_EQ(stepper.phase, phase) << c.phases << "/" << c.step << " step " << i;
      phase += c.step;
      stepper.Next();
    }
  }
}

TEST(SoundRows, ChainsGiveTheSameSoundWithVectorRowsOnAndOff) {
  auto run = [](bool vector) {
    LSoundSetVectorRowsEnabled(vector);
    LSoundSource source = LTestSine(48000, 2, 100000, 777.0, 0.9f);
    LSoundSourceConvertFormat(44100, 2, source);
    std::vector<float> out = LTestReadAll(source, 50000, 3000);
    // The switch is shared by the whole process, so it goes back on before later tests run.
    LSoundSetVectorRowsEnabled(true);
    return out;
  };
  const std::vector<float> a = run(false);
  const std::vector<float> b = run(true);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-6f) << i;
}

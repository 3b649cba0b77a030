/*
 * Checks the one-pole filters against theory, against an outside Python calculation and on
 * constant input, then the plug-ins around them. The frequency tests play sines through a filter
 * and compare the measured gain with the magnitude of its transfer function. The seek tests count
 * the frames pulled from the inner source and compare the output with unbroken playback. The
 * settings tests write real files and read them back, so they need a writable /tmp, and the Python
 * check needs /usr/bin/python3 and the testdata folder under the working directory.
 */
#include "media/sound/sound_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/files/file_stream.h"
#include "media/sound/sound_samples.h"
#include "media/sound/testdata/plugin_settings_file.h"
#include "media/sound/testdata/test_sources.h"

namespace {

// Design magnitude of the two filters at hz.
double DesignGain(bool high, double a, double s, double hz, int rate) {
  // One frame of delay at this frequency, as a point on the unit circle; both formulas below are
  // the row recurrences rewritten with it.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);  // z^-1
  if (!high) return std::abs(a / (1.0 - (1.0 - a) * z1));
  // The state follows state' = (1 - s a) state + a x. Put into y = x - s state, this leaves 1 -
  // z^-1 on top, so the strength moves only the pole, and a constant input is still removed at any
  // strength above 0.
  return std::abs((1.0 - z1) / (1.0 - (1.0 - s * a) * z1));
}

// Gain measured on a sine: RMS of the last 0.5 s of 1 s of output over the
// input's RMS.
double MeasuredGain(bool high, int cutoff, double hz, int rate, int strength = 100) {
  // One second of a stereo sine with amplitude 0.5.
  LSoundSource sine = LTestSine(rate, 2, rate, hz, 0.5f);
  LSoundSource filtered;
  if (high)
    filtered = new LSoundSourceHighPass(sine, cutoff, strength);
  else
    filtered = new LSoundSourceLowPass(sine, cutoff);
  std::vector<float> out = LTestReadAll(filtered, rate, 1000);
  // The first half second is left out so that the filter's start from zero has died away. The
  // frequencies used in these tests fit whole cycles into the rest (20 Hz gives 10), so no cut
  // cycle biases the mean square.
  const int64_t half = rate / 2;
  // Skips half * 2 floats because the two channels are interleaved, and measures channel 1, which
  // also shows that the second channel is filtered.
  const double rms = std::sqrt(LSoundGetChannelMeanSquare(1, out.data() + half * 2, rate - half, 2));
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
  return rms / (0.5 / std::sqrt(2.0));
}

TEST(SoundFilter, Coefficient) {
  EXPECT_NEAR(LSoundOnePoleCoefficient(1600, 44100), 0.2038, 1e-4);
  // The same formula in double, rounded once to float at the end; rounding earlier could change
  // the last digits.
  EXPECT_FLOAT_EQ(LSoundOnePoleCoefficient(1600, 44100), static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 1600.0 / 44100.0)));
  LSoundSourceLowPass low(LTestConstant(44100, 1, 10, 0.0f), 1600);
  EXPECT_EQ(low.GetCoefficient(), LSoundOnePoleCoefficient(1600, 44100));
}

TEST(SoundFilter, ResponseOnSinesMatchesDesign) {
  struct Case {
    bool high;
    int cutoff;
    int rate;
  } cases[] = {{false, 1600, 44100}, {false, 4000, 48000}, {true, 200, 44100}, {true, 50, 44100}, {true, 4000, 22050}};
  for (const Case& c : cases) {
    const double a = LSoundOnePoleCoefficient(c.cutoff, c.rate);
    for (double hz : {20.0, 100.0, 440.0, 1000.0, 1600.0, 4000.0, 9000.0}) {
      // A sine at or above half the rate would alias to a lower frequency; at 22050 Hz that limit
      // is 11025.
      if (hz >= c.rate / 2) continue;
      const double design = DesignGain(c.high, a, 1.0, hz, c.rate);
      // The fixed part keeps the limit usable where the design gain is near 0; at a gain of 1 the
      // two parts allow 0.01 together.
      EXPECT_NEAR(MeasuredGain(c.high, c.cutoff, hz, c.rate), design, 0.005 + 0.005 * design)
          << (c.high ? "high " : "low ") << c.cutoff << " at " << hz;
    }
  }
  // The low-pass passes well below its cut-off and cuts well above it.
  EXPECT_GT(MeasuredGain(false, 1600, 100, 44100), 0.99);
  // The design gain here is about 0.13.
  EXPECT_LT(MeasuredGain(false, 1600, 15000, 44100), 0.2);
  // A tenth of the cut-off gives a gain of about 20 / 200 = 0.1.
  EXPECT_LT(MeasuredGain(true, 200, 20, 44100), 0.15);
  EXPECT_GT(MeasuredGain(true, 200, 5000, 44100), 0.99);
}

std::string RunPython(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char line[256];
  while (fgets(line, sizeof(line), pipe)) out += line;
  // On failure the output is kept behind a prefix that the caller's sscanf cannot match, so the
  // assertion there prints what Python said.
  return pclose(pipe) == 0 ? out : "failed: " + out;
}

TEST(SoundFilter, MatchesScipyLfilterAndFreqz) {
  // mkdtemp writes the chosen name over the X's, so this has to be an array and not a pointer to a
  // literal.
  char folder[] = "/tmp/movra-filter-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string in = std::string(folder) + "/in.f32", out = std::string(folder) + "/out.f32",
                    gains = std::string(folder) + "/gains.txt";
  // The fixed seed repeats the same noise from run to run.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> input(20000);
  for (float& x : input) x = value(random);
  struct Case {
    bool high;
    int cutoff;
    int strength;
  } cases[] = {{false, 1600, 100}, {true, 200, 100}, {true, 3000, 60}, {false, 20000, 100}};
  for (const Case& c : cases) {
    // The lambda holds input by reference, so input has to outlive the source.
    LSoundSource source(new LTestFunctionSource(44100, 1, 20000, [&](int64_t f, int) { return input[f]; }));
    LSoundSource filtered;
    if (c.high)
      filtered = new LSoundSourceHighPass(source, c.cutoff, c.strength);
    else
      filtered = new LSoundSourceLowPass(source, c.cutoff);
    std::vector<float> output = LTestReadAll(filtered, 20000, 777);
    FILE* f = fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(input.data(), sizeof(float), input.size(), f);
    fclose(f);
    f = fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(output.data(), sizeof(float), output.size(), f);
    fclose(f);
    f = fopen(gains.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (double hz : {30.0, 200.0, 1000.0, 3000.0, 12000.0})
      fprintf(f, "%g %.9g\n", hz, MeasuredGain(c.high, c.cutoff, hz, 44100, c.strength));
    fclose(f);
    char command[1024];
    // Nine significant digits carry a float through text without loss, so the script works with
    // the very coefficient the filter used.
    snprintf(command, sizeof(command), "/usr/bin/python3 testdata/filter_check.py %s %.9g %.9g 44100 %s %s %s",
             c.high ? "high" : "low", static_cast<double>(LSoundOnePoleCoefficient(c.cutoff, 44100)),
             c.strength / 100.0, in.c_str(), out.c_str(), gains.c_str());
    const std::string result = RunPython(command);
    double samples = 1, gainDiff = 1;
    ASSERT_EQ(sscanf(result.c_str(), "samples %lf gains %lf", &samples, &gainDiff), 2) << result;
    EXPECT_LT(samples, 2e-5) << c.cutoff;
    EXPECT_LT(gainDiff, 0.01) << c.cutoff;
  }
  // rmdir removes only an empty folder, so the three files go first.
  unlink(in.c_str());
  unlink(out.c_str());
  unlink(gains.c_str());
  rmdir(folder);
}

TEST(SoundFilter, DirectCurrent) {
  LSoundSource high(new LSoundSourceHighPass(LTestConstant(44100, 2, 44100, 1.0f), 50));
  std::vector<float> h = LTestReadAll(high, 44100);
  // The state is still 0 at the first frame, so the step passes unchanged.
  EXPECT_EQ(h[0], 1.0f);
  EXPECT_LT(std::fabs(h[44099 * 2]), 1e-4f);
  // On a constant the output shrinks by the factor 1 - a per frame. Equal neighbours are allowed
  // because float rounding stops the decay in the end; ASSERT stops at the first bad frame instead
  // of reporting thousands.
  for (int64_t f = 1; f < 44100; ++f) ASSERT_LE(h[f * 2], h[(f - 1) * 2]) << f;
  LSoundSource low(new LSoundSourceLowPass(LTestConstant(44100, 2, 44100, 1.0f), 1600));
  std::vector<float> l = LTestReadAll(low, 44100);
  EXPECT_NEAR(l[0], 0.2038f, 1e-4);
  // Index 44099 * 2 + 1 is the second channel of the last frame.
  EXPECT_NEAR(l[44099 * 2 + 1], 1.0f, 1e-6);
}

TEST(SoundFilter, PeakBoundDoublesUpToEight) {
  LSoundSource quiet(new LTestFunctionSource(44100, 1, 10, [](int64_t, int) { return 0.0f; }, 0.5f));
  EXPECT_EQ(LSoundSourceLowPass(quiet, 100).GetPeakBound(), 1.0f);
  // 8 is the largest bound that is still doubled; 16 below stays as it is.
  LSoundSource eight(new LTestFunctionSource(44100, 1, 10, [](int64_t, int) { return 0.0f; }, 8.0f));
  EXPECT_EQ(LSoundSourceHighPass(eight, 100).GetPeakBound(), 16.0f);
  LSoundSource loud(new LTestFunctionSource(44100, 1, 10, [](int64_t, int) { return 0.0f; }, 16.0f));
  EXPECT_EQ(LSoundSourceHighPass(loud, 100).GetPeakBound(), 16.0f);
}

// Counts the frames an inner source is asked for.
class CountingSource : public LTestFunctionSource {
public:
  // The tone moves 0.01 radian per frame, about 70 Hz at this rate, so frames differ from their
  // neighbours and a seek to the wrong place would show.
  CountingSource() : LTestFunctionSource(44100, 1, 100000, [](int64_t f, int) { return std::sin(f * 0.01f) * 0.5f; }) {}
  void Read(float* buffer, int64_t frames) override {
    m_read += frames;
    LTestFunctionSource::Read(buffer, frames);
  }
  int64_t m_read = 0;
};

TEST(SoundFilter, HighPassSeekWarmsUp) {
  // The plain pointer is kept beside the handle to reach m_read.
  auto* counting = new CountingSource;
  LSoundSource inner(counting);
  auto* filter = new LSoundSourceHighPass(inner, 200);
  LSoundSource high(filter);
  // Unbroken playback from frame 0 through a filter and source of its own, which the seeks below
  // do not disturb.
  std::vector<float> reference = LTestReadAll(LSoundSource(new LSoundSourceHighPass(LSoundSource(new CountingSource), 200)), 3000);

  LTestReadAll(high, 50);  // some state that the seek must not keep
  counting->m_read = 0;
  high->SetPosition(100);
  EXPECT_EQ(counting->m_read, 100);  // frames 0 .. 99 again
  EXPECT_EQ(high->GetPosition(), 100);
  std::vector<float> after = LTestReadAll(high, 10);
  // Fewer than 512 frames lie before 100, so the warm-up starts at frame 0 from a zero state, just
  // as the reference did, and the values match exactly.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(after[i], reference[100 + i]) << i;

  counting->m_read = 0;
  high->SetPosition(0);
  // At position 0 nothing lies before to replay; clearing the states is enough.
  EXPECT_EQ(counting->m_read, 0);
  after = LTestReadAll(high, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(after[i], reference[i]) << i;

  counting->m_read = 0;
  high->SetPosition(2000);
  EXPECT_EQ(counting->m_read, 512);
  after = LTestReadAll(high, 10);
  // The warm-up starts at frame 1488 from zero instead of the true state. At 200 Hz a is about
  // 0.028, and 0.972 to the power 512 leaves about 5e-7 of that difference, so the match is close
  // but not exact.
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(after[i], reference[2000 + i], 1e-5) << i;
}

TEST(SoundFilter, LowPassSeekResetsState) {
  LSoundSource low(new LSoundSourceLowPass(LTestConstant(44100, 2, 1000, 1.0f), 1600));
  LTestReadAll(low, 500);
  low->SetPosition(10);
  std::vector<float> out = LTestReadAll(low, 1);
  // After 500 frames of 1 the state was near 1; a first output equal to a shows that it was
  // cleared. The low-pass replays nothing, unlike the high-pass.
  EXPECT_NEAR(out[0], 0.2038f, 1e-4);
  EXPECT_EQ(low->GetPosition(), 11);
}

TEST(SoundFilter, PluginNamesParametersAndPresets) {
  LSPHighPass high;
  LSPLowPass low;
  char name[kLSoundPluginTextBytes];
  high.GetName(name);
  EXPECT_STREQ(name, "High Pass");
  low.GetName(name);
  EXPECT_STREQ(name, "Low Pass");
  EXPECT_EQ(high.GetMaxInt(), 6);
  EXPECT_EQ(low.GetMaxInt(), 15);
  EXPECT_EQ(high.m_cutoff, 50);
  EXPECT_EQ(low.m_cutoff, 1600);
  EXPECT_EQ(high.GetParameterCount(), 1);

  LSoundPluginParameter parameter;
  low.GetParameter(0, parameter);
  EXPECT_STREQ(parameter.name, "Frequency");
  EXPECT_STREQ(parameter.unit, "Hz");
  EXPECT_EQ(parameter.GetIntMinimum(), 1);
  EXPECT_EQ(parameter.GetIntMaximum(), 20000);
  EXPECT_EQ(parameter.GetIntValue(), 1600);
  const int value = 880;
  low.SetParameter(0, &value);
  low.GetParameter(0, parameter);
  EXPECT_EQ(parameter.GetIntValue(), 880);
  low.SetParameter(1, &value);  // no such parameter
  LSoundPluginParameter none;
  low.GetParameter(1, none);
  // Still null because an unknown index leaves the parameter untouched.
  EXPECT_EQ(none.value, nullptr);

  EXPECT_EQ(high.GetFactoryPresetCount(), 2);
  EXPECT_EQ(low.GetFactoryPresetCount(), 8);
  high.GetFactoryPresetName(1, name);
  EXPECT_STREQ(name, "Radio / Telephone Quality Audio");
  high.GetFactoryPresetName(2, name);
  EXPECT_STREQ(name, "");
  low.GetFactoryPresetName(-1, name);
  EXPECT_STREQ(name, "");
  low.GetFactoryPresetName(2, name);
  EXPECT_STREQ(name, "Human Voice Intelligible");

  low.SelectFactoryPreset(7);
  EXPECT_EQ(low.m_cutoff, 20000);
  EXPECT_EQ(low.GetSelectedFactoryPreset(), 7);
  // One above the stated maximum: SetParameter stores it without clamping, and it equals no
  // preset.
  const int over = 20001;
  low.SetParameter(0, &over);
  EXPECT_EQ(low.GetSelectedFactoryPreset(), -1);
  // The indexes just outside both ends leave the cut-off alone.
  low.SelectFactoryPreset(8);
  low.SelectFactoryPreset(-1);
  EXPECT_EQ(low.m_cutoff, 20001);

  high.SelectFactoryPreset(0);
  EXPECT_EQ(high.m_cutoff, 200);
  EXPECT_EQ(high.GetSelectedFactoryPreset(), 0);
  high.SelectFactoryPreset(2);
  high.SelectFactoryPreset(-5);
  EXPECT_EQ(high.m_cutoff, 200);

  // The strength is not written to settings, but a clone has to carry it.
  high.m_strength = 40;
  std::unique_ptr<LSoundPlugin> clone(high.Clone());
  auto* copy = dynamic_cast<LSPHighPass*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_cutoff, 200);
  EXPECT_EQ(copy->m_strength, 40);
  high.RestoreDefault();
  EXPECT_EQ(high.m_cutoff, 50);
  EXPECT_EQ(high.m_strength, 100);
  low.RestoreDefault();
  EXPECT_EQ(low.m_cutoff, 1600);
  std::unique_ptr<LSoundPlugin> lowClone(low.Clone());
  EXPECT_EQ(dynamic_cast<LSPLowPass*>(lowClone.get())->m_cutoff, 1600);
}

TEST(SoundFilter, PluginAppliesItsFilter) {
  LSPHighPass high;
  high.m_cutoff = 4000;
  high.m_strength = 50;
  LSoundSource source = LTestConstant(44100, 1, 100, 1.0f);
  LSoundSource out;
  high.Apply(out, source);
  auto* filter = dynamic_cast<LSoundSourceHighPass*>(out.Get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetCoefficient(), LSoundOnePoleCoefficient(4000, 44100));
  std::vector<float> data = LTestReadAll(out, 2);
  const float a = filter->GetCoefficient();
  // The first frame leaves the state at a, so the second is 1 - 0.5 a, about 0.78 with a near
  // 0.434. This shows that 50 percent arrives as the factor 0.5.
  EXPECT_FLOAT_EQ(data[1], 1.0f - 0.5f * (a * 1.0f));
  LSPLowPass low;
  low.Apply(out, source);
  EXPECT_NE(dynamic_cast<LSoundSourceLowPass*>(out.Get()), nullptr);
}

TEST(SoundFilter, SettingsChunksThroughPythonReader) {
  LTestSettingsFile file;
  LSPLowPass saved;
  saved.SetEnabled(true);
  saved.SetCommonValue(-2);
  saved.m_cutoff = 3400;
  ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) { saved.SaveSettings(w); }));
  // Tag 8192 appears twice: nested in container 4096 it holds the enabled flag, at the top level
  // the cut-off.
  EXPECT_EQ(file.Walk(), "0 4096 0 29\n1 8192 1 1 1\n1 12288 2 4 -2\n0 8192 2 4 3400\n");

  LSPHighPass loaded;  // settings of the two filters have one layout
  // Set to the opposite of the saved flag, so that the check below proves it was loaded.
  loaded.SetEnabled(false);
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  EXPECT_EQ(loaded.m_cutoff, 3400);
  EXPECT_TRUE(loaded.IsEnabled());
  EXPECT_EQ(loaded.GetCommonValue(), -2);
  EXPECT_EQ(loaded.m_strength, 100);

  // A short cut-off reads as 0; unknown chunks around are skipped.
  ASSERT_TRUE(file.Write([](LTaggedFileWriter& w) {
    w.WriteStringChunk(5, "x");
    // One byte where an int32 is expected: the earlier 3400 is replaced by 0, not kept and not
    // turned into 9.
    w.WriteUInt8Chunk(8192, 9);
    w.WriteInt32Chunk(12288, 4);  // the common value lives in the container only
  }));
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  EXPECT_EQ(loaded.m_cutoff, 0);
  EXPECT_EQ(loaded.GetCommonValue(), -2);
}

TEST(SoundFilter, UnchunkedSettings) {
  char path[] = "/tmp/movra-unchunked-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Least significant byte first: 0x1388 = 5000.
  const unsigned char bytes[4] = {0x88, 0x13, 0x00, 0x00};  // 5000
  ASSERT_EQ(write(fd, bytes, 4), 4);
  // The write left the offset at 4, so the descriptor is moved back before reading.
  lseek(fd, 0, SEEK_SET);
  LSPLowPass low;
  {
    LReadFileBuffered file(fd);
    EXPECT_TRUE(low.LoadSettingsUnchunked(file));
  }
  EXPECT_EQ(low.m_cutoff, 5000);
  // One byte short of a cut-off, to force the failing path.
  ASSERT_EQ(ftruncate(fd, 3), 0);
  lseek(fd, 0, SEEK_SET);
  {
    LReadFileBuffered file(fd);
    std::string error;
    EXPECT_FALSE(low.LoadSettingsUnchunked(file, &error));
    EXPECT_FALSE(error.empty());
  }
  // The failed load replaced the 5000 from before.
  EXPECT_EQ(low.m_cutoff, 0);
  close(fd);
  unlink(path);
}

}  // namespace

/*
 * Checks what a plug-in gets from its base class when it overrides only Apply, then the parameter
 * record, the chunked settings and the simple processing steps. Settings are written to a test
 * file, partly walked by a separate reader, and loaded into another plug-in, so that writer and
 * loader cannot agree on a shared mistake unnoticed. The processing steps run on generated
 * sources, and where nothing needs converting they have to return the very same source object.
 */
#include "media/sound/sound_plugin.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/sound/sound_samples.h"
#include "media/sound/tagged_file.h"
#include "media/sound/testdata/plugin_settings_file.h"
#include "media/sound/testdata/test_sources.h"

namespace {

// Overrides nothing but Apply.
class PassPlugin : public LSoundPlugin {
public:
  void Apply(LSoundSource& out, const LSoundSource& in) override { out = in; }
};

TEST(SoundPlugin, BaseDefaults) {
  PassPlugin plugin;
  char name[kLSoundPluginTextBytes];
  // Filled with a letter so that the comparison only works if GetName writes its own terminator.
  memset(name, 'x', sizeof(name));
  plugin.GetName(name);
  EXPECT_STREQ(name, "Unnamed Effect");
  EXPECT_EQ(plugin.GetMaxInt(), 0);
  EXPECT_EQ(plugin.GetMaxInt2(), 1);
  EXPECT_EQ(plugin.Clone(), nullptr);
  EXPECT_TRUE(plugin.IsReady());
  EXPECT_EQ(plugin.GetParameterCount(), 0);
  EXPECT_FALSE(plugin.HasEditor());
  EXPECT_EQ(plugin.GetFactoryPresetCount(), 0);
  EXPECT_EQ(plugin.GetSelectedFactoryPreset(), -1);
  // There are no factory presets, so even index 0 is out of range and the selection stays at -1.
  plugin.SelectFactoryPreset(0);
  EXPECT_EQ(plugin.GetSelectedFactoryPreset(), -1);

  LSoundPluginParameter parameter;
  plugin.GetParameter(0, parameter);
  EXPECT_EQ(parameter.value, nullptr);
  // Negative sizes that no editor would report, so any write to them would show.
  int width = -5, height = -6;
  plugin.GetEditorSize(&width, &height);
  EXPECT_EQ(width, -5);
  EXPECT_EQ(height, -6);
}

TEST(SoundPlugin, ParameterRefillFreesAndCutsTexts) {
  LSoundPluginParameter parameter;
  ASSERT_TRUE(parameter.SetInteger(1, 20000, "Frequency", "Hz"));
  parameter.SetIntValue(440);
  EXPECT_EQ(parameter.GetIntValue(), 440);
  std::string longName(400, 'n');
  // Filling the record a second time replaces range, unit and value: the 440 set before is gone
  // and the value is back at 0. The name of 400 letters is cut to 259, leaving room for the
  // terminator.
  ASSERT_TRUE(parameter.SetInteger(-3, 3, longName.c_str(), "dB"));  // the first values are freed (ASan)
  EXPECT_EQ(strlen(parameter.name), 259u);
  EXPECT_STREQ(parameter.unit, "dB");
  EXPECT_EQ(parameter.GetIntMinimum(), -3);
  EXPECT_EQ(parameter.GetIntMaximum(), 3);
  EXPECT_EQ(parameter.GetIntValue(), 0);
  EXPECT_EQ(parameter.valueSize, static_cast<int>(sizeof(int)));
  EXPECT_TRUE(parameter.owned);
}

TEST(SoundPlugin, BaseSettingsRoundTripThroughPythonReader) {
  LTestSettingsFile file;
  PassPlugin saved;
  saved.SetEnabled(false);
  saved.SetCommonValue(-123456);
  ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) { saved.SaveSettings(w); }));
  // In each line the tag comes second, followed by type, byte count and value: the enabled flag
  // takes one byte, the common value four.
  EXPECT_EQ(file.Walk(), "0 8192 1 1 0\n0 12288 2 4 -123456\n");

  PassPlugin loaded;
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  EXPECT_FALSE(loaded.IsEnabled());
  EXPECT_EQ(loaded.GetCommonValue(), -123456);

  saved.SetEnabled(true);
  saved.SetCommonValue(7);
  ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) { saved.SaveSettings(w); }));
  // Loads into the same object again with both values changed, so a loader that could only switch
  // the flag off would fail.
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  EXPECT_TRUE(loaded.IsEnabled());
  EXPECT_EQ(loaded.GetCommonValue(), 7);
}

TEST(SoundPlugin, LoadSkipsUnknownAndMisSizedChunks) {
  LTestSettingsFile file;
  ASSERT_TRUE(file.Write([](LTaggedFileWriter& w) {
    // Both known tags also appear with the wrong size, and 12288 once more inside a container.
    // Only the last two chunks count, so the common value ends as 31, not 99 or 55.
    w.WriteInt64Chunk(12288, 99);          // 8 bytes: not the common value
    w.WriteStringChunk(77, "other");       // unknown tag
    w.BeginChunk(4096, LChunkTypeContainer);  // the base level ignores containers
    w.WriteInt32Chunk(12288, 55);
    w.EndContainer(4096);
    w.WriteInt32Chunk(8192, 1);            // 4 bytes: not the enabled byte
    w.WriteUInt8Chunk(8192, 2);            // non-zero is true
    w.WriteInt32Chunk(12288, 31);
  }));
  EXPECT_NE(file.Walk(), "damaged");
  PassPlugin loaded;
  // Disabled beforehand, so that the flag byte 2 has a visible effect.
  loaded.SetEnabled(false);
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  EXPECT_TRUE(loaded.IsEnabled());
  EXPECT_EQ(loaded.GetCommonValue(), 31);
}

TEST(SoundPlugin, SampleRateStepWithTargetZeroConvertsTo44100) {
  LSoundSource source = LTestSine(48000, 2, 48000, 1000.0);
  LSoundPluginSampleRate step(0);
  LSoundSource out;
  step.Apply(out, source);
  EXPECT_EQ(out->GetSampleRate(), 44100);
  EXPECT_EQ(out->GetChannels(), 2);
  // One second of sound stays one second: 48000 frames become about 44100, give or take two for
  // rounding in the converter.
  EXPECT_NEAR(static_cast<double>(out->GetLength()), 44100.0, 2.0);

  LSoundPluginSampleRate same(48000);
  same.Apply(out, source);
  // The rate already matches, so the source itself is passed on and no converter is put in
  // between.
  EXPECT_EQ(out.Get(), source.Get());
}

TEST(SoundPlugin, ChannelAndLimitSteps) {
  // A constant level of 3.0 lies far above the limit, so the limiter has to step in.
  LSoundSource source = LTestConstant(44100, 2, 10000, 3.0f);
  LSoundSource mono;
  LSoundPluginChannels(1).Apply(mono, source);
  EXPECT_EQ(mono->GetChannels(), 1);

  LSoundSource limited;
  LSoundPluginLimit().Apply(limited, source);
  EXPECT_NE(limited.Get(), source.Get());
  std::vector<float> data = LTestReadAll(limited, 10000);
  EXPECT_LE(LSoundGetPeak(data.data(), 10000, 2), kLSoundPCM16Bound);

  // A source already within the bound is handed back.
  LSoundSource quiet(new LTestFunctionSource(44100, 1, 100, [](int64_t, int) { return 0.1f; }, 0.5f));
  LSoundPluginLimit().Apply(limited, quiet);
  EXPECT_EQ(limited.Get(), quiet.Get());
}

}  // namespace

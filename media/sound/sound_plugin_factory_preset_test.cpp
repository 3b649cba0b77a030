// Factory presets: a preset bundle of our own beside the installed plug-ins
// (LV2_PATH, read when the plug-in world loads) gives the example amplifier
// one preset.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/testing/test_support.h"
#include "media/sound/sound_plugin_host.h"
#include "media/sound/tagged_file.h"
#include "media/sound/testdata/plugin_settings_file.h"

namespace {

// The same URI goes into the preset's appliesTo and into the plug-in lookup; the two must match
// for the preset to count as this plug-in's.
const char kAmp[] = "http://lv2plug.in/plugins/eg-amp";

class FactoryPreset : public ::testing::Test {
 protected:
  // The bundle takes two files: the manifest ties the preset to the plug-in and points at
  // quiet.ttl, which holds the label and the port value.
  static void SetUpTestSuite() {
    const std::string folder = movra_testing::MakeRunFolder("movra-lv2-presets");
    const std::string bundle = folder + "/movra-test-presets.lv2";
    // mkdir fails on a folder that exists, so the run folder has to be a new one.
    ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
    const std::string prefixes =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    movra_testing::WriteFile(bundle + "/manifest.ttl", prefixes +
                                                           "<urn:movra:test:quiet> a pset:Preset ;\n"
                                                           "  lv2:appliesTo <" +
                                                           kAmp + "> ;\n  rdfs:seeAlso <quiet.ttl> .\n");
    movra_testing::WriteFile(bundle + "/quiet.ttl", prefixes +
                                                        "<urn:movra:test:quiet> a pset:Preset ;\n"
                                                        "  lv2:appliesTo <" +
                                                        kAmp +
                                                        "> ;\n  rdfs:label \"Quiet\" ;\n"
                                                        "  lv2:port [ lv2:symbol \"gain\" ; pset:value -12.0 ] .\n");
    // Before the first use of the plug-in world in this program.
    setenv("LV2_PATH", (folder + ":/usr/lib/lv2").c_str(), 1);
  }

  // Each test starts from a new instance with its default values. The plug-in holds its own copy
  // of the description, so info may go at the end of this method.
  void SetUp() override {
    LSoundPluginInfo info(new LSoundPluginInfoAudioUnit(kAmp));
    ASSERT_TRUE(info->IsFound());
    plugin.reset(info->CreatePlugin());
    ASSERT_NE(plugin, nullptr);
  }
  // Undoes the 0 to 1 scaling for a gain port from -90 to 24: a gain of -12 reads as 78 / 114 =
  // 0.6842, and 0.6842 * 114 - 90 gives -12 again.
  float GainDB() { return plugin->GetParameterValue(0) * 114.0f - 90.0f; }

  std::unique_ptr<LSPAudioUnitPlugin> plugin;
};

TEST_F(FactoryPreset, SelectedSavedAndRestored) {
  ASSERT_EQ(plugin->GetFactoryPresetCount(), 1);
  char name[kLSoundPluginTextBytes];
  plugin->GetFactoryPresetName(0, name);
  EXPECT_STREQ(name, "Quiet");
  // An index past the last preset overwrites the buffer with an empty text instead of leaving
  // "Quiet" in it.
  plugin->GetFactoryPresetName(1, name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(plugin->GetSelectedFactoryPreset(), -1);

  plugin->SelectFactoryPreset(0);
  EXPECT_EQ(plugin->GetSelectedFactoryPreset(), 0);
  EXPECT_NEAR(GainDB(), -12.0f, 1e-4);
  plugin->GetCurrentPreset()->GetName(name);
  EXPECT_STREQ(name, "Quiet");
  plugin->SelectFactoryPreset(1);  // past the count: nothing
  EXPECT_EQ(plugin->GetSelectedFactoryPreset(), 0);

  LTestSettingsFile file;
  ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) { plugin->SaveSettings(w); }));
  const std::string walk = file.Walk();
  EXPECT_NE(walk.find(" 8198 "), std::string::npos) << walk;
  EXPECT_NE(walk.find("Quiet"), std::string::npos) << walk;

  // A second instance starts at the defaults, so the gain checked below can only have come from
  // the file.
  LSPAudioUnitPlugin loaded{LSoundPluginInfo(new LSoundPluginInfoAudioUnit(kAmp))};
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  EXPECT_EQ(loaded.GetSelectedFactoryPreset(), 0);
  EXPECT_NEAR(loaded.GetParameterValue(0), plugin->GetParameterValue(0), 1e-6);
  loaded.GetSelectedPresetName(name);
  EXPECT_STREQ(name, "Quiet");

  // Applying a preset of one's own leaves the factory preset.
  float top = 1.0f;
  // On the 0 to 1 scale this moves the gain to the top of its range, away from the preset's -12.
  plugin->SetParameter(0, &top);
  ASSERT_TRUE(plugin->ApplyPreset(plugin->GetCurrentPreset()));
  // The reset comes from ApplyPreset; SetParameter alone leaves the index at 0.
  EXPECT_EQ(plugin->GetSelectedFactoryPreset(), -1);
}

}  // namespace

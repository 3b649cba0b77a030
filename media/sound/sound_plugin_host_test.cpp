// Hosted plug-ins against the LV2 example plug-ins (lv2-examples): the
// amplifier, and the MIDI gate as a plug-in of another kind.
#include "media/sound/sound_plugin_host.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/files/file.h"
#include "core/testing/test_support.h"
#include "media/sound/sound_channels.h"
#include "media/sound/tagged_file.h"
#include "media/sound/testdata/plugin_settings_file.h"
#include "media/sound/testdata/test_sources.h"

namespace {

// This URI is used both to look the plug-in up and as the text written into the hand-made records.
// It is 32 characters long, which the cut positions of the damaged records depend on.
const char kAmp[] = "http://lv2plug.in/plugins/eg-amp";
const char kGate[] = "http://lv2plug.in/plugins/eg-midigate";

// The amplifier's gain runs from -90 to 24 dB.
float GainToNormalised(float db) { return (db + 90.0f) / 114.0f; }

// Takes the root of the mean square over the samples from index `from` to the end. The index
// counts single samples, not frames, and must lie below the size, because the divisor is the
// number of samples left.
double Rms(const std::vector<float>& samples, size_t from) {
  double sum = 0;
  for (size_t i = from; i < samples.size(); i++) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

// Little-endian fields of the hand-made records below.
std::string LE32(uint32_t v) {
  // Shifting binds tighter than masking, so each entry is one whole byte, lowest first: 7 gives 07
  // 00 00 00 and uint32_t(-1) gives four FF bytes. The string is built with an explicit length,
  // since zero bytes would otherwise end it early.
  const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
  return std::string(b, 4);
}
// Puts the byte count in front and adds no terminator: Sized("Mine") is 04 00 00 00 followed by
// four letters, 8 bytes in all. A reader has to trust the count to find the next field.
std::string Sized(const std::string& bytes) { return LE32(static_cast<uint32_t>(bytes.size())) + bytes; }

// Gives each test an amplifier instance of its own and an empty home folder, so neither a gain nor
// a preset file carries over from one test to the next.
class HostedPlugin : public ::testing::Test {
 protected:
  // A failed ASSERT in here also keeps the test body from running, so the tests use `plugin`
  // without checking it again. The home folder has to come first, as the presets are expected
  // beneath it.
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-plugin-host");
    ASSERT_FALSE(home.empty());
    LSoundPluginInfo info(new LSoundPluginInfoAudioUnit(kAmp));
    ASSERT_TRUE(info->IsFound()) << "lv2-examples is not installed";
    // The raw pointer from CreatePlugin goes straight into the unique_ptr, which deletes it after
    // the test. The plug-in outlives the local description it was made from.
    plugin.reset(info->CreatePlugin());
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->IsReady());
  }
  // Parameters travel as values from 0 to 1, passed by address. For -6 dB the value is 84 / 114,
  // about 0.737.
  void SetGain(float db) {
    float v = GainToNormalised(db);
    plugin->SetParameter(0, &v);
  }
  // Reverses GainToNormalised, so a value read back can be compared in dB: 0.789 gives about 0 dB.
  // The round trip through float is why the comparisons allow a small tolerance.
  float GainDB() { return plugin->GetParameterValue(0) * 114.0f - 90.0f; }

  // Root of the paths the tests expect for presets, exports and the Documents folder.
  std::string home;
  std::unique_ptr<LSPAudioUnitPlugin> plugin;
};

TEST(PluginList, NamesTheInstalledExamples) {
  std::vector<LLV2PluginEntry> all = LLV2ListPlugins();
  // Points into `all`, so the list has to stay alive and unchanged while the entry is checked.
  const LLV2PluginEntry* amp = nullptr;
  for (const LLV2PluginEntry& e : all)
    if (e.uri == kAmp) amp = &e;
  ASSERT_NE(amp, nullptr);
  EXPECT_EQ(amp->name, "Simple Amplifier");
  EXPECT_FALSE(amp->instrument);

  LSoundPluginInfoAudioUnit info(kAmp);
  EXPECT_TRUE(info.IsFound());
  EXPECT_NE(strstr(info.GetName(), "Simple Amplifier"), nullptr);
  // A description can be built for a URI that is not installed. It then reports that it is not
  // found, and CreatePlugin returns null rather than an instance that is not ready.
  LSoundPluginInfoAudioUnit missing("http://example.invalid/not-installed");
  EXPECT_FALSE(missing.IsFound());
  EXPECT_EQ(missing.CreatePlugin(), nullptr);
  EXPECT_TRUE(info.Equals(LSoundPluginInfoAudioUnit(kAmp)));
  EXPECT_TRUE(info.Differs(LSoundPluginInfoAudioUnit(kGate)));
  EXPECT_FALSE(info.Equals(LSoundPluginInfoUndefined()));
}

TEST(PluginChannels, BestInputAndMaximum) {
  // Each pair holds the input count, then the output count. A -1 accepts whichever count is
  // wanted, and an empty list stands for a plug-in that states no pairs.
  const LSoundPluginChannelPairs monoStereo{{1, 1}, {2, 2}}, any{{-1, -1}}, none{};
  const struct {
    const LSoundPluginChannelPairs* pairs;
    int wanted, best;
  } cases[] = {{&monoStereo, 2, 2}, {&monoStereo, 6, 2}, {&monoStereo, 0, 1}, {&any, 5, 5}, {&none, 1, 2}};
  // With mono and stereo on offer, a wish for 6 channels falls back to the largest, 2, and a wish
  // for 0 rises to the smallest, 1. Without pairs the answer is 2, even when 1 is wanted.
  for (const auto& c : cases) EXPECT_EQ(LSoundPluginBestInputChannels(*c.pairs, c.wanted), c.best) << c.wanted;
  // The flag picks the side of the pair: false reads the first number, the inputs. An unlimited -1
  // counts as 255 channels, an empty list as 2, and a negative number such as -6 as a limit of 6.
  EXPECT_EQ(LSoundPluginMaxChannels(monoStereo, false), 2);
  EXPECT_EQ(LSoundPluginMaxChannels(any, true), 255);
  EXPECT_EQ(LSoundPluginMaxChannels(none, true), 2);
  EXPECT_EQ(LSoundPluginMaxChannels({{-6, 2}}, false), 6);
}

TEST_F(HostedPlugin, MinusSixDecibelsHalvesATone) {
  SetGain(-6.0f);
  LSoundSource out;
  // The plug-in gets a sine of its own. The comparison below makes a second, equal one, so that
  // reading the expected samples cannot move the position of the source being rendered.
  plugin->Apply(out, LTestSine(44100, 1, 44100, 440.0, 0.5f));
  ASSERT_EQ(out->GetChannels(), 1);
  ASSERT_EQ(out->GetSampleRate(), 44100);
  std::vector<float> in = LTestReadAll(LTestSine(44100, 1, 44100, 440.0, 0.5f), 20000);
  std::vector<float> rendered = LTestReadAll(out, 20000, 3000);
  // Sample for sample: the amplifier is a plain gain.
  for (size_t f = 0; f < rendered.size(); f++) ASSERT_NEAR(rendered[f], in[f] * std::pow(10.0, -6.0 / 20.0), 1e-5) << f;

  // Back to the start: the same samples again.
  out->SetPosition(0);
  // Compared for exact equality, though the last argument differs from the first read. The
  // rendering may depend neither on that argument nor on what was played before the jump back.
  EXPECT_EQ(LTestReadAll(out, 20000, 8192), rendered);
}

TEST_F(HostedPlugin, StereoInputIsFittedToTheMonoPlugin) {
  SetGain(-6.0f);
  // Two channels are mixed down for the one-channel plug-in and spread
  // back: against the same conversions without the plug-in, half the level.
  LSoundSource out, reference = LTestSine(48000, 2, 48000, 1000.0, 0.25f);
  plugin->Apply(out, LTestSine(48000, 2, 48000, 1000.0, 0.25f));
  ASSERT_EQ(out->GetChannels(), 2);
  // Input and output are the same variable in both conversions, so `reference` ends up as the
  // stereo to mono to stereo chain. Comparing with the untouched sine instead would mix the effect
  // of the conversions into the level.
  LSoundSourceConvertChannels(1).Apply(reference, reference);
  LSoundSourceConvertChannels(2).Apply(reference, reference);
  std::vector<float> expected = LTestReadAll(reference, 10000), rendered = LTestReadAll(out, 10000, 10000);
  EXPECT_NEAR(Rms(rendered, 0) / Rms(expected, 0), std::pow(10.0, -6.0 / 20.0), 1e-4);
  // Samples are interleaved, so frame f holds its two channels at 2f and 2f + 1. Both are spread
  // from one mono channel and therefore have to match exactly, not just closely.
  for (size_t f = 0; f < 10000; f++) ASSERT_EQ(rendered[2 * f], rendered[2 * f + 1]);
}

TEST_F(HostedPlugin, ParametersAreNormalised) {
  ASSERT_EQ(plugin->GetParameterCount(), 1);
  LSoundPluginParameter parameter;
  plugin->GetParameter(0, parameter);
  EXPECT_EQ(parameter.kind, LSoundPluginParameter::KindFloat);
  EXPECT_STREQ(parameter.name, "Gain");
  // On the scale of 0 to 1 the default is 90 / 114, about 0.789.
  EXPECT_NEAR(parameter.GetFloatValue(), GainToNormalised(0.0f), 1e-6);  // the default, 0 dB
  float top = 1.0f;
  plugin->SetParameter(0, &top);
  EXPECT_EQ(plugin->GetParameterValue(0), 1.0f);
  // Through the host interface: a mono plug-in, and a new one starts at its
  // defaults.
  LSoundPluginHost& host = *plugin;
  EXPECT_EQ(host.GetPluginKind(), LSoundPluginKindAudioUnit);
  EXPECT_FALSE(host.IsMusicDevice());
  EXPECT_EQ(host.GetMaxInputChannels(), 1);
  EXPECT_EQ(host.GetMaxOutputChannels(), 1);
  // Two channels are wanted, but the amplifier takes one, so one is the best it can offer.
  EXPECT_EQ(host.GetBestInputChannels(2), 1);
  char name[kLSoundPluginTextBytes], display[kLSoundPluginTextBytes];
  host.GetName(name);
  host.GetDisplayName(display);
  EXPECT_STREQ(name, display);
  // CreateNew returns an object the caller owns, here handed to a unique_ptr. The old instance
  // stands at the top of its range at this point, so a copy of its state would show as 1.0 rather
  // than 0.789.
  std::unique_ptr<LSPAudioUnitPlugin> fresh(static_cast<LSPAudioUnitPlugin*>(host.CreateNew()));
  EXPECT_NEAR(fresh->GetParameterValue(0), GainToNormalised(0.0f), 1e-6);
  // GetParameter looks at the kind already in the record before filling it, so a caller has to
  // pass one whose kind it accepts.
  parameter.kind = 10;  // a record of kind 10 is left alone
  plugin->GetParameter(0, parameter);
  EXPECT_EQ(parameter.kind, 10);
}

TEST_F(HostedPlugin, PresetSavedAndAppliedAgain) {
  SetGain(-6.0f);
  ASSERT_TRUE(plugin->SavePreset("Quiet"));
  char folder[kLSoundPluginTextBytes];
  plugin->GetPresetsFolder(folder);
  ASSERT_EQ(std::string(folder).rfind(home + "/.local/share/Movra/Presets", 0), 0u) << folder;
  // The file takes the preset's name plus the extension, inside the folder reported by the
  // plug-in.
  const std::string path = std::string(folder) + "/Quiet.aupreset";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner may read or write a saved preset.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // These bytes are kept to prove that the refused save further down leaves the file as it was.
  const std::string saved = movra_testing::ReadFile(path);

  // The gain is moved first, so that an overwrite would change the bytes of the file and be
  // noticed.
  SetGain(5.0f);
  EXPECT_FALSE(plugin->SavePreset("Quiet"));  // never overwritten
  EXPECT_EQ(movra_testing::ReadFile(path), saved);

  std::vector<LSoundPluginPreset> presets = plugin->ListPresets();
  ASSERT_EQ(presets.size(), 1u);
  char name[kLSoundPluginTextBytes];
  presets[0]->GetName(name);
  EXPECT_STREQ(name, "Quiet");
  // The gain stands at 5 dB here, so reading back -6 dB shows that the value came from the file.
  ASSERT_TRUE(plugin->ApplyPreset(presets[0]));
  EXPECT_NEAR(GainDB(), -6.0f, 1e-4);
  plugin->GetCurrentPreset()->GetName(name);
  EXPECT_STREQ(name, "Quiet");  // the state is the preset's
  // A change to a parameter parts the state from the preset it came from, so the current preset
  // loses its name, though the file stays on disk.
  SetGain(3.0f);
  plugin->GetCurrentPreset()->GetName(name);
  EXPECT_STREQ(name, "");  // changed since

  // Export and import through any path.
  const std::string exported = home + "/exported.aupreset";
  ASSERT_TRUE(plugin->ExportCurrentPreset(exported.c_str()));
  // Moved far from the exported 3 dB, so the import has something to bring back.
  SetGain(-20.0f);
  ASSERT_TRUE(plugin->ImportPreset(exported.c_str()));
  EXPECT_NEAR(GainDB(), 3.0f, 1e-4);

  // Another plug-in's preset in this folder is not listed nor applied;
  // a damaged file is listed (it keeps this plug-in's description).
  LSoundPluginInfo gateInfo(new LSoundPluginInfoAudioUnit(kGate));
  std::unique_ptr<LSPAudioUnitPlugin> gate(gateInfo->CreatePlugin());
  ASSERT_NE(gate, nullptr);
  // The gate's preset is a valid one with the right extension, in the amplifier's folder. Only the
  // plug-in named inside it sets it apart.
  ASSERT_TRUE(gate->ExportCurrentPreset((std::string(folder) + "/Gate.aupreset").c_str()));
  movra_testing::WriteFile(std::string(folder) + "/Broken.aupreset", "not a state");
  presets = plugin->ListPresets();
  // Four files could not pass as two: "Broken" and "Quiet" are listed, in that order, and "Gate"
  // is left out.
  ASSERT_EQ(presets.size(), 2u);
  presets[0]->GetName(name);
  EXPECT_STREQ(name, "Broken");
  EXPECT_FALSE(plugin->ApplyPreset(presets[0]));
  EXPECT_FALSE(plugin->ImportPreset((std::string(folder) + "/Gate.aupreset").c_str()));
  // Neither refused load has touched the running plug-in, which still has the gain from the
  // import.
  EXPECT_NEAR(GainDB(), 3.0f, 1e-4);

  EXPECT_TRUE(plugin->DeletePreset("Quiet"));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // Deleting a name with no file counts as success, since the preset is gone either way.
  EXPECT_TRUE(plugin->DeletePreset("Never Saved"));
  // A name that steps out of the folder is refused by saving and deleting alike, and the exported
  // file is still there afterwards.
  EXPECT_FALSE(plugin->SavePreset("../outside"));
  EXPECT_FALSE(plugin->DeletePreset("../exported"));
  EXPECT_EQ(access(exported.c_str(), F_OK), 0);

  plugin->RestoreDefault();
  EXPECT_NEAR(GainDB(), 0.0f, 1e-4);
}

TEST_F(HostedPlugin, StateInAChunkFileComesBack) {
  SetGain(-6.0f);
  // Both values belong to the base settings, not to the plug-in's own state, so they test that the
  // two parts are saved and loaded together.
  plugin->SetEnabled(false);
  plugin->SetCommonValue(42);
  LTestSettingsFile file;
  ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) { plugin->SaveSettings(w); }));
  // No factory preset chosen: the base container, the plug-in and its state.
  std::string walk = file.Walk();
  // The spaces on both sides make the search match a whole number, so a tag cannot be found inside
  // a longer one.
  EXPECT_NE(walk.find(" 4096 "), std::string::npos) << walk;
  EXPECT_NE(walk.find(" 8196 "), std::string::npos) << walk;
  EXPECT_NE(walk.find(" 8197 "), std::string::npos) << walk;
  EXPECT_EQ(walk.find(" 8198 "), std::string::npos) << walk;

  // A plug-in of no kind becomes the saved one, with its values.
  LSPAudioUnitPlugin loaded{LSoundPluginInfo()};
  EXPECT_FALSE(loaded.IsReady());
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadSettings(r, c); }));
  ASSERT_TRUE(loaded.IsReady());
  EXPECT_EQ(loaded.GetPluginKind(), LSoundPluginKindAudioUnit);
  EXPECT_NEAR(loaded.GetParameterValue(0), plugin->GetParameterValue(0), 1e-6);
  EXPECT_FALSE(loaded.IsEnabled());
  EXPECT_EQ(loaded.GetCommonValue(), 42);
}

TEST_F(HostedPlugin, PresetNamePromptAndPanels) {
  // The windows answer from a script, as a user would.
  std::vector<std::string> answers{"Big/Verb", "", "   ", "Warm"}, shown, messages;
  std::vector<std::string> folders;
  std::string chosen = home + "/chosen/Warm.aupreset";
  LSoundPluginPresetWindows windows;
  // Stands in for the text window: `text` arrives holding the name to offer and leaves holding the
  // answer. The prompt repeats until it gets a usable name or the window returns false. "Big/Verb"
  // is invalid, "" and the blanks count as no name, and "Warm" is accepted.
  windows.promptText = [&](void*, const char* title, const char* label, const char*, char* text) {
    EXPECT_STREQ(title, "Preset Name");
    EXPECT_STREQ(label, "Enter the name of the preset:");
    shown.push_back(text);
    if (answers.empty()) return false;                   // then the user cancels
    snprintf(text, 260, "%s", answers.front().c_str());  // "" clears the field
    answers.erase(answers.begin());
    return true;
  };
  windows.message = [&](void*, const char* headline, const char*) { messages.push_back(headline); };
  // One function serves both the export and the import panel. It records the folder each one opens
  // in and always answers with the same path.
  windows.choosePath = [&](void*, bool, const char*, const char* type, const char* extension, const char* folder,
                           std::string& path) {
    EXPECT_STREQ(type, "Program File (*.aupreset)");
    EXPECT_STREQ(extension, "aupreset");
    folders.push_back(folder);
    path = chosen;
    return true;
  };
  LSoundPluginSetPresetWindows(windows);

  char name[kLSoundPluginTextBytes];
  ASSERT_TRUE(plugin->PromptPresetName(nullptr, name));
  EXPECT_STREQ(name, "Warm");
  // Three rejected answers and one accepted make four prompts, with one message for each
  // rejection.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[1], "BigVerb");  // the corrected name is offered
  EXPECT_EQ((std::vector<std::string>{"Invalid Name", "No Name Entered", "No Name Entered"}), messages);
  // The script has run out by now, so the window reports a cancel and the prompt ends without
  // asking again.
  EXPECT_FALSE(plugin->PromptPresetName(nullptr, name));  // cancelled

  std::string path;
  ASSERT_TRUE(plugin->ChooseExportPath(nullptr, path));
  EXPECT_EQ(path, chosen);
  // A second export, made only to see which folder the panel opens in after the first choice.
  ASSERT_TRUE(plugin->ChooseExportPath(nullptr, path));
  ASSERT_TRUE(plugin->ChooseImportPath(nullptr, path));
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], home + "/Documents");
  EXPECT_EQ(folders[1], home + "/chosen");     // kept from the first choice
  EXPECT_EQ(folders[2], home + "/Documents");  // the import panel keeps its own
  // The installed functions refer to variables of this test and are set for the whole program, so
  // they have to be removed before the test returns. Without windows the prompt returns false, as
  // if cancelled.
  LSoundPluginSetPresetWindows(LSoundPluginPresetWindows());
  EXPECT_FALSE(plugin->PromptPresetName(nullptr, name));
}

TEST(PluginSettings, AMissingPluginKeepsItsSavedState) {
  const std::string state = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:x> lv2:appliesTo <urn:gone> .\n";
  LTestSettingsFile saved, again;
  // Written chunk by chunk, because no instance of this plug-in can be created to save it. The
  // identifier is 8 bytes long and carries no terminator.
  ASSERT_TRUE(saved.Write([&](LTaggedFileWriter& w) {
    (void)w.WriteRawChunk(kLSoundPluginTagComponent, "urn:gone", 8);
    (void)w.WriteRawChunk(kLSoundPluginTagState, state.data(), state.size());
  }));
  LSPAudioUnitPlugin plugin{LSoundPluginInfo()};
  // Reading succeeds although the plug-in is missing. The description is kept as not found, and no
  // instance exists.
  ASSERT_TRUE(saved.Read([&](LTaggedFileReader& r, LChunkReader& c) { plugin.LoadSettings(r, c); }));
  EXPECT_FALSE(plugin.IsReady());
  EXPECT_FALSE(plugin.GetInfo()->IsFound());
  ASSERT_TRUE(again.Write([&](LTaggedFileWriter& w) { plugin.SaveSettings(w); }));
  const std::string walk = again.Walk();
  // Saving again has to write the state chunk with its old type and byte count, although no
  // instance could produce it. A project opened without the plug-in thus keeps the settings for
  // later.
  EXPECT_NE(walk.find(" 8197 " + std::to_string(static_cast<int>(LChunkTypeRaw)) + " " + std::to_string(state.size())),
            std::string::npos)
      << walk;
}

TEST(PluginDescription, RecordAndSettingsRoundTrip) {
  ASSERT_FALSE(movra_testing::MakeFreshHome("movra-plugin-info").empty());
  LSoundPluginInfo info(new LSoundPluginInfoAudioUnit(kAmp));
  LTestSettingsFile file;
  ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) { info.SaveRecord(w); }));
  // A default description is undefined. LoadRecord replaces what the handle holds with one of the
  // saved kind, which is why the kind is read through `loaded` again afterwards.
  LSoundPluginInfo loaded;
  EXPECT_EQ(loaded->GetKind(), LSoundPluginKindUndefined);
  ASSERT_TRUE(file.Read([&](LTaggedFileReader& r, LChunkReader& c) { loaded.LoadRecord(r, c); }));
  EXPECT_EQ(loaded->GetKind(), LSoundPluginKindAudioUnit);
  EXPECT_TRUE(loaded->IsFound());
  EXPECT_TRUE(loaded->Equals(*info.Get()));

  info->SaveToSettings("Effect1");
  // Begins without a URI, so being found afterwards proves that the identity came from the stored
  // entry.
  LSoundPluginInfoAudioUnit fromSettings;
  fromSettings.LoadFromSettings("Effect1");
  EXPECT_TRUE(fromSettings.IsFound());
  EXPECT_TRUE(fromSettings.Equals(*info.Get()));
  LSoundPluginInfoUndefined undefined;
  // The same entry read by an undefined description: it takes on the kind number, 2, while its
  // class stays the same.
  undefined.LoadFromSettings("Effect1");
  EXPECT_EQ(undefined.GetKind(), 2);
}

TEST(PluginDescription, KindAndNameRecord) {
  const std::string longName(300, 'n');
  // The payload is two 32-bit kinds, then the name, which runs to its first NUL or to the end of
  // the chunk. "Reverb" with its NUL makes 4 + 4 + 7 = 15 bytes. Kinds 7 and 9 are unknown and
  // become 0, and a name of 300 letters is cut to 259. With fewer than 8 bytes the read fails, and
  // the old kind and name stay.
  const struct {
    const char* label;
    std::string payload;
    bool read;
    int kind;
    std::string name;
  } cases[] = {
      {"other kind", LE32(1) + LE32(1) + std::string("Reverb") + std::string(1, '\0'), true, 1, "Reverb"},
      {"hosted kind", LE32(2) + LE32(2) + "Gain", true, 2, "Gain"},
      {"unknown kinds", LE32(7) + LE32(9) + "X", true, 0, "X"},
      {"name cut at a NUL", LE32(1) + LE32(1) + std::string("A\0B", 3), true, 1, "A"},
      {"long name", LE32(1) + LE32(1) + longName, true, 1, longName.substr(0, 259)},
      {"no name", LE32(1) + LE32(1), true, 1, ""},
      {"no second kind", LE32(1), false, 1, "Kept"},
      {"half a kind", std::string("\x01\x00", 2), false, 1, "Kept"},
  };
  for (const auto& c : cases) {
    LTestSettingsFile file;
    ASSERT_TRUE(file.Write([&](LTaggedFileWriter& w) {
      (void)w.WriteRawChunk(kLSoundPluginTagKind, c.payload.data(), c.payload.size());
      (void)w.WriteStringChunk(kLSoundPluginTagName, "after");
    }));
    // Kind 1 and a name are set beforehand, so a failed load can be told from one that cleared the
    // description.
    auto* kept = new LSoundPluginInfoUndefined(1);
    kept->SetName("Kept");
    LSoundPluginInfo info(kept);
    std::string error, next;
    ASSERT_TRUE(file.Read([&](LTaggedFileReader&, LChunkReader& c2) {
      EXPECT_EQ(info.LoadKind(c2, &error), c.read) << c.label;
      // Nothing past the kind chunk was taken: the next chunk reads whole.
      ASSERT_TRUE(c2.Next()) << c.label;
      EXPECT_EQ(c2.GetTag(), kLSoundPluginTagName);
      char text[16];
      c2.ReadString(text, sizeof(text));
      next = text;
    })) << c.label;
    EXPECT_EQ(next, "after") << c.label;
    EXPECT_EQ(info->GetKind(), c.kind) << c.label;
    EXPECT_EQ(info->GetName(), c.name) << c.label;
    // The error text is filled exactly when the read fails.
    EXPECT_EQ(error.empty(), c.read) << c.label << ": " << error;
    EXPECT_FALSE(info->IsFound()) << c.label;  // the layout names no installed plug-in
  }

  // Any other chunk is refused and the description kept.
  LTestSettingsFile other;
  // The chunk has the name's tag instead of the kind's, so it is refused by its tag before its
  // contents matter.
  ASSERT_TRUE(other.Write([&](LTaggedFileWriter& w) { (void)w.WriteInt32Chunk(kLSoundPluginTagName, 2); }));
  LSoundPluginInfo info;
  std::string error;
  ASSERT_TRUE(other.Read([&](LTaggedFileReader&, LChunkReader& c) { EXPECT_FALSE(info.LoadKind(c, &error)); }));
  EXPECT_FALSE(error.empty());
  EXPECT_STREQ(info->GetName(), "Undefined Plugin Type");
}

TEST_F(HostedPlugin, UnchunkedSettingsApplyOnlyWhenWhole) {
  SetGain(-6.0f);
  const std::string state = plugin->GetUnit().SaveState();
  ASSERT_FALSE(state.empty());
  // Moved away from the saved state, and back to the gain that the checks on damaged records
  // expect of this instance.
  SetGain(0.0f);
  // The record in full: the URI with its size, the state with its size, a 32-bit preset index
  // where -1 means none, and the preset name with its size. No tags separate the fields, so one
  // wrong size shifts all that follow.
  const std::string whole = Sized(kAmp) + Sized(state) + LE32(uint32_t(-1)) + Sized("Mine");
  const std::string path = home + "/unchunked.bin";
  auto load = [&](LSPAudioUnitPlugin& target, const std::string& bytes, std::string& error) {
    // The record starts at the file's position, after three other bytes.
    const std::string contents = "abc" + bytes;
    EXPECT_TRUE(LFile::WriteWholeFile(path.c_str(), contents.data(), contents.size(), 0600));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    LReadFileBuffered file(fd);
    // Skips the "abc", so a loader that went back to the start of the file would take those
    // letters for part of a size.
    file.Seek64(3);
    const bool read = target.LoadSettingsUnchunked(file, &error);
    close(fd);
    return read;
  };

  LSPAudioUnitPlugin loaded{LSoundPluginInfo()};
  std::string error;
  ASSERT_TRUE(load(loaded, whole, error)) << error;
  ASSERT_TRUE(loaded.IsReady());
  EXPECT_EQ(loaded.GetPluginKind(), LSoundPluginKindAudioUnit);
  // The instance was created by the load itself, so -6 dB can only come from the state in the
  // record.
  EXPECT_NEAR(loaded.GetParameterValue(0) * 114.0f - 90.0f, -6.0f, 1e-4);
  char name[kLSoundPluginTextBytes];
  loaded.GetSelectedPresetName(name);
  EXPECT_STREQ(name, "Mine");

  // A state text that names no preset is refused, whether it comes with the
  // settings or from a preset file.
  const std::string notPreset = "<urn:s> <http://lv2plug.in/ns/lv2core#appliesTo> <" + std::string(kAmp) + "> .\n";
  // A refused state does not fail the whole load: the record is intact, so the plug-in is created
  // anew and only the state is left out. The -6 dB of the earlier load are gone for the same
  // reason.
  ASSERT_TRUE(load(loaded, Sized(kAmp) + Sized(notPreset) + LE32(uint32_t(-1)) + Sized(""), error)) << error;
  EXPECT_NEAR(loaded.GetParameterValue(0) * 114.0f - 90.0f, 0.0f, 1e-4);  // the defaults of a new instance
  const std::string presetFile = home + "/not-a-preset.aupreset";
  ASSERT_TRUE(LFile::WriteWholeFile(presetFile.c_str(), notPreset.data(), notPreset.size(), 0600));
  SetGain(-6.0f);
  // An import works on the running instance, so here a refusal leaves the gain alone instead of
  // going back to the defaults.
  EXPECT_FALSE(plugin->ImportPreset(presetFile.c_str()));
  EXPECT_NEAR(GainDB(), -6.0f, 1e-4);
  // The checks after each damaged record expect 0 dB.
  SetGain(0.0f);

  // A preset naming its plug-in by a number in place of a URI is not
  // applied either.
  const std::string byNumber =
      "<urn:s> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n  <http://lv2plug.in/ns/lv2core#appliesTo> 3 .\n";
  // Brings back -6 dB first, so that the 0 dB after the next load shows a new instance and not a
  // leftover.
  ASSERT_TRUE(load(loaded, whole, error)) << error;
  ASSERT_TRUE(load(loaded, Sized(kAmp) + Sized(byNumber) + LE32(uint32_t(-1)) + Sized(""), error)) << error;
  EXPECT_NEAR(loaded.GetParameterValue(0) * 114.0f - 90.0f, 0.0f, 1e-4);

  // Damaged records change nothing, neither in an empty plug-in nor in one
  // that is running.
  const size_t stateEnd = 4 + strlen(kAmp) + 4 + state.size();
  // Each record breaks at a different field. Ten bytes hold the size and 6 letters of the URI, and
  // stateEnd + 2 leaves half of the preset index. The oversized state claims nearly 2 GiB that the
  // file does not hold. The last record is complete, but its URI of 1048576 bytes is refused for
  // its length.
  const struct {
    const char* label;
    std::string bytes;
  } damaged[] = {
      {"empty", ""},
      {"short URI size", whole.substr(0, 3)},
      {"URI cut", whole.substr(0, 10)},
      {"state cut", whole.substr(0, stateEnd - 1)},
      {"no preset index", whole.substr(0, stateEnd + 2)},
      {"name cut", whole.substr(0, whole.size() - 1)},
      {"state size past the end", Sized(kAmp) + LE32(0x7FFFFFF0) + state},
      {"URI larger than any", LE32(1u << 20) + std::string(1u << 20, 'u')},
  };
  for (const auto& d : damaged) {
    LSPAudioUnitPlugin empty{LSoundPluginInfo()};
    // Cleared so that the text checked below comes from this record and not from the one before.
    error.clear();
    EXPECT_FALSE(load(empty, d.bytes, error)) << d.label;
    EXPECT_FALSE(error.empty()) << d.label;
    EXPECT_EQ(empty.GetPluginKind(), LSoundPluginKindUndefined) << d.label;
    EXPECT_FALSE(empty.IsReady()) << d.label;
    // The same bytes go to the running amplifier, which has to keep both its instance and its
    // gain. Fields must therefore be read and checked in full before anything is replaced.
    EXPECT_FALSE(load(*plugin, d.bytes, error)) << d.label;
    EXPECT_NEAR(GainDB(), 0.0f, 1e-4) << d.label;
  }
}

}  // namespace

// Instruments: the synthesiser of synthv1-lv2 playing a hand-made sequence.
// It makes a toolkit application of its own when instantiated: offscreen,
// so that it needs no display.
namespace {

const char kSynth[] = "http://synthv1.sourceforge.net/lv2";

// Adds a note-on for key 60 at velocity 100 and the matching note-off to track 0, which the
// sequence must already have.
void AddNote(LMIDISequence& sequence, int tick, int length) {
  LMIDIEvent on;
  on.tick = tick;
  on.status = 0x90;
  on.data1 = 60;
  on.data2 = 100;
  // Copied from the note-on so that the key is the same; a note-off for another key would leave
  // the note sounding.
  LMIDIEvent off = on;
  off.tick = tick + length;
  off.status = 0x80;
  off.data2 = 0;
  sequence.GetTrack(0)->events.Append(on);
  sequence.GetTrack(0)->events.Append(off);
}

// The first frame louder than a faint floor; -1 when none is.
int64_t FirstSound(const std::vector<float>& samples, int channels) {
  // Samples are interleaved, so the index is divided by the channel count to get a frame: with two
  // channels, sample 72001 belongs to frame 36000.
  for (size_t i = 0; i < samples.size(); i++)
    if (std::fabs(samples[i]) > 1e-3f) return static_cast<int64_t>(i) / channels;
  return -1;
}

TEST(PluginInstrument, PlaysASequenceAtItsTempo) {
  // Has to be set before the plug-in is instantiated, as the toolkit reads it when its application
  // starts. The last argument replaces a value that is already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // It keeps its own configuration under the home folder.
  ASSERT_FALSE(movra_testing::MakeFreshHome("movra-plugin-synth").empty());
  LSoundPluginInfo info(new LSoundPluginInfoAudioUnit(kSynth));
  ASSERT_TRUE(info->IsFound()) << "synthv1-lv2 is not installed";
  ASSERT_TRUE(info->IsMusicDevice());
  std::unique_ptr<LSPAudioUnitPlugin> synth(info->CreatePlugin());
  ASSERT_NE(synth, nullptr);
  const int rate = 48000;
  // 480 ticks a quarter; the first quarter at 120 bpm (500000 us), then
  // twice as fast: a note at tick 960 starts at 0.5 s + 0.25 s.
  LMIDISequence sequence(1);
  sequence.SetTicksPerQuarter(480);
  sequence.AddTempoChange(480, 250000);
  // The note ends at tick 1440. Its 480 ticks last 0.25 s at the faster tempo.
  AddNote(sequence, 960, 480);
  LSoundSource source;
  synth->CreateMIDISource(source, sequence, rate);
  ASSERT_EQ(source->GetError(), LSoundErrorNone);
  const int channels = source->GetChannels();
  ASSERT_EQ(channels, synth->GetUnit().GetAudioOutputs());
  ASSERT_GT(channels, 0);
  EXPECT_EQ(source->GetLength(), rate);  // the note ends at 0.75 s + 0.25 s
  const int64_t start = rate * 3 / 4;

  // Read in odd slices so that the note falls inside a block.
  std::vector<float> all(static_cast<size_t>(rate * channels));
  // The note starts at frame 36000. Five reads of 7001 frames end at 35005, so it falls 995 frames
  // into the sixth, and the last read takes the remaining 5994.
  for (int64_t done = 0; done < rate;) {
    const int64_t n = std::min<int64_t>(rate - done, 7001);
    // The offset into the buffer counts samples, while the length passed to Read counts frames.
    source->Read(all.data() + done * channels, n);
    done += n;
  }
  EXPECT_EQ(source->GetPosition(), rate);
  const int64_t first = FirstSound(all, channels);
  // The sound may not start before frame 36000, and has to pass the floor within 64 frames, about
  // 1.3 ms, which leaves room for the attack. At an unchanged tempo it would start at frame 48000,
  // past the end.
  EXPECT_GE(first, start);
  EXPECT_LT(first, start + 64);
  const auto noteFrom = all.begin() + start * channels;
  // Measures an eighth of a second from the start of the note, 6000 frames, so a single click at
  // the right place would hardly be enough.
  EXPECT_GT(Rms(std::vector<float>(noteFrom, noteFrom + rate / 8 * channels), 0), 1e-3);

  // Back to the start: silence again until the note.
  source->SetPosition(0);
  std::vector<float> again(all.size());
  // Read in one piece this time. The jump back has to silence the note and rewind the sequence, or
  // sound would appear before frame 36000.
  source->Read(again.data(), rate);
  const int64_t firstAgain = FirstSound(again, channels);
  EXPECT_GE(firstAgain, start);
  EXPECT_LT(firstAgain, start + 64);

  // An instrument without an instance gives silence with an error.
  LSPAudioUnitPlugin none{LSoundPluginInfo()};
  LSoundSource silent;
  // A source is still handed out, so the caller can ask it for the error instead of testing for
  // null.
  none.CreateMIDISource(silent, sequence, rate);
  EXPECT_NE(silent->GetError(), LSoundErrorNone);
}

}  // namespace

// Frequency filters: one-pole low-pass and high-pass sources, and the
// "Low Pass" and "High Pass" plug-ins with their cut-off parameter, factory
// presets and tagged-chunk settings.
#pragma once

#include <cstdint>
#include <vector>

#include "media/sound/sound_plugin.h"
#include "media/sound/sound_source.h"

// a = 1 - exp(-2 pi cutoff / rate), in double, rounded to float; 0 when the
// rate is below 1.
float LSoundOnePoleCoefficient(double cutoffHz, int rate);

// The rows: channel c of every frame runs through its own state. Low-pass:
// state += (x - state) a, output state. High-pass: y = x - s state,
// state += a y, output y. Samples are changed in place.
void LSoundLowPassRow_C(float* samples, int64_t frames, int channels, float a, float* states);
void LSoundHighPassRow_C(float* samples, int64_t frames, int channels, float a, float s, float* states);

// Base of the two filter sources: the peak bound is doubled when it is 8 or
// less; one float state per channel, zero at construction.
class LSoundSourceOnePole : public LSoundSourceFilter {
public:
  LSoundSourceOnePole(const LSoundSource& inner, int cutoffHz);
  float GetCoefficient() const { return m_a; }
  const std::vector<float>& GetStates() const { return m_states; }

protected:
  float m_a;
  std::vector<float> m_states;
};

class LSoundSourceLowPass : public LSoundSourceOnePole {
public:
  LSoundSourceLowPass(const LSoundSource& inner, int cutoffHz) : LSoundSourceOnePole(inner, cutoffHz) {}
  void Read(float* buffer, int64_t frames) override;
  // Forwarded; the states return to 0.
  void SetPosition(int64_t frame) override;
};

class LSoundSourceHighPass : public LSoundSourceOnePole {
public:
  LSoundSourceHighPass(const LSoundSource& inner, int cutoffHz, int strengthPercent = 100);
  void Read(float* buffer, int64_t frames) override;
  // Forwarded; the states return to 0 and, when the inner position p is at
  // least 1, up to 512 frames before p are read through the filter again so
  // that the state at p is as if playback had run into it.
  void SetPosition(int64_t frame) override;

  static constexpr int64_t kWarmUpFrames = 512;

private:
  float m_strength;
};

// Chunk tag of the cut-off (int32) at the top level of the settings.
constexpr uint16_t kLSoundFilterTagCutoff = 8192;
constexpr int kLSoundFilterMinimumHz = 1;
constexpr int kLSoundFilterMaximumHz = 20000;

// What the two filter plug-ins share: the cut-off parameter, presets from a
// table and the settings chunks.
class LSPOnePoleFilter : public LSoundPlugin {
public:
  struct Preset {
    const char* name;
    int cutoff;
  };

  int GetParameterCount() override { return 1; }
  void SetParameter(int index, const void* value) override;
  // Index 0: integer "Frequency" in "Hz", 1 .. 20000, the cut-off.
  void GetParameter(int index, LSoundPluginParameter& parameter) override;
  // Tag 4096 with the base chunks, then tag 8192 (int32) with the cut-off.
  void SaveSettings(LTaggedFileWriter& writer) override;
  void LoadSettings(LTaggedFileReader& file, LChunkReader& reader) override;
  // One int32 cut-off; 0 (and false) when the file is short.
  bool LoadSettingsUnchunked(LReadFileBuffered& file, std::string* error = nullptr) override;
  int GetFactoryPresetCount() override { return m_presetCount; }
  void GetFactoryPresetName(int index, char* name) override;
  void SelectFactoryPreset(int index) override;
  int GetSelectedFactoryPreset() override;

  int m_cutoff;

protected:
  LSPOnePoleFilter(int cutoff, const Preset* presets, int presetCount)
      : m_cutoff(cutoff), m_presets(presets), m_presetCount(presetCount) {}
  LSPOnePoleFilter(const LSPOnePoleFilter&) = default;

  const Preset* m_presets;
  int m_presetCount;
};

class LSPHighPass : public LSPOnePoleFilter {
public:
  LSPHighPass();
  void Apply(LSoundSource& out, const LSoundSource& in) override;
  void GetName(char* name) override { LSoundPluginCopyText(name, "High Pass"); }
  int GetMaxInt() override { return 6; }
  LSoundPlugin* Clone() override;
  // 50 Hz, 100 %.
  void RestoreDefault() override;

  // Not a parameter and not stored: stays as set at creation.
  int m_strength = 100;
};

class LSPLowPass : public LSPOnePoleFilter {
public:
  LSPLowPass();
  void Apply(LSoundSource& out, const LSoundSource& in) override;
  void GetName(char* name) override { LSoundPluginCopyText(name, "Low Pass"); }
  int GetMaxInt() override { return 15; }
  LSoundPlugin* Clone() override;
  // 1600 Hz.
  void RestoreDefault() override;
};

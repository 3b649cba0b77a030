/*
 * Filters interleaved float samples in place with one remembered value per channel, and wraps this
 * as sound sources and as plug-ins. A plug-in holds a cut-off in Hz, set by parameter, preset or
 * stored settings; Apply hands it to a new source, whose constructor derives the coefficient from
 * the sample rate. Read then pulls frames from the inner source and runs the row function over
 * them, carrying the states from one call to the next. Because of these states a seek has to go
 * through the filter's own SetPosition, not straight to the inner source.
 */
#include "media/sound/sound_filter.h"

#include <cmath>

#include "core/files/file_stream.h"
#include "media/sound/tagged_file.h"

namespace {

// The order is the preset index. The entry count is passed by hand to the plug-in's constructor (2
// here, 8 for the low-pass), so a new entry needs both changed.
const LSPOnePoleFilter::Preset kHighPassPresets[] = {
    {"General Audio Cleanup", 200},
    {"Radio / Telephone Quality Audio", 4000},
};

const LSPOnePoleFilter::Preset kLowPassPresets[] = {
    {"Very Low Frequencies Only", 50},
    {"Bass Only", 330},
    {"Human Voice Intelligible", 3400},
    {"Guitar Cleanup", 5000},
    {"Cut High Frequencies", 8000},
    {"Human Voice Cleanup", 10000},
    {"Cut Very High Frequencies", 12000},
    {"Cut Inaudible High Frequencies", 20000},
};

constexpr int kHighPassDefaultHz = 50;
constexpr int kLowPassDefaultHz = 1600;

}  // namespace

float LSoundOnePoleCoefficient(double cutoffHz, int rate) {
  // Keeps the division valid. With a = 0 the low-pass gives silence from its zero state, and the
  // high-pass passes its input unchanged.
  if (rate < 1) return 0.0f;
  return static_cast<float>(1.0 - std::exp(-2.0 * M_PI * cutoffHz / static_cast<double>(rate)));
}

void LSoundLowPassRow_C(float* samples, int64_t frames, int channels, float a, float* states) {
  for (int c = 0; c < channels; ++c) {
    float state = states[c];
    float* p = samples + c;
    for (int64_t f = 0; f < frames; ++f, p += channels) {
      // Moves the state by the fraction a towards the sample: with a = 0.25, a constant 1 gives
      // 0.25, then 0.4375.
      state = state + (*p - state) * a;
      *p = state;
    }
    states[c] = state;
  }
}

void LSoundHighPassRow_C(float* samples, int64_t frames, int channels, float a, float s, float* states) {
  for (int c = 0; c < channels; ++c) {
    float state = states[c];
    float* p = samples + c;
    for (int64_t f = 0; f < frames; ++f, p += channels) {
      // The output uses the state from before this sample: with a = 0.25 and s = 0.5, a constant 1
      // gives 1, then 1 - 0.5 * 0.25 = 0.875.
      const float y = *p - s * state;
      state = state + a * y;
      *p = y;
    }
    states[c] = state;
  }
}

LSoundSourceOnePole::LSoundSourceOnePole(const LSoundSource& inner, int cutoffHz)
    : LSoundSourceFilter(inner), m_a(LSoundOnePoleCoefficient(cutoffHz, GetSampleRate())), m_states(GetChannels(), 0.0f) {
  // The high-pass can overshoot: after a long run at -1 its state is near -1, so at full strength
  // a jump to 1 gives nearly 2.
  if (GetPeakBound() <= 8.0f) SetPeakBound(GetPeakBound() * 2.0f);
}

void LSoundSourceLowPass::Read(float* buffer, int64_t frames) {
  if (frames <= 0) return;
  m_inner->Read(buffer, frames);
  LSoundLowPassRow_C(buffer, frames, GetChannels(), m_a, m_states.data());
}

void LSoundSourceLowPass::SetPosition(int64_t frame) {
  m_inner->SetPosition(frame);
  for (float& s : m_states) s = 0.0f;
}

LSoundSourceHighPass::LSoundSourceHighPass(const LSoundSource& inner, int cutoffHz, int strengthPercent)
    : LSoundSourceOnePole(inner, cutoffHz), m_strength(static_cast<float>(strengthPercent) / 100.0f) {}

void LSoundSourceHighPass::Read(float* buffer, int64_t frames) {
  if (frames <= 0) return;
  m_inner->Read(buffer, frames);
  LSoundHighPassRow_C(buffer, frames, GetChannels(), m_a, m_strength, m_states.data());
}

void LSoundSourceHighPass::SetPosition(int64_t frame) {
  m_inner->SetPosition(frame);
  // Start from rest, so that the warm-up gives the same state whatever was
  // played before the seek.
  for (float& s : m_states) s = 0.0f;
  const int64_t p = m_inner->GetPosition();
  if (p < 1) return;
  // Position 2000 replays frames 1488 to 1999, position 100 replays 0 to 99. The error of starting
  // from zero shrinks by the factor 1 - s * a per frame.
  const int64_t back = p < kWarmUpFrames ? p : kWarmUpFrames;
  m_inner->SetPosition(p - back);
  std::vector<float> scratch(static_cast<size_t>(back * GetChannels()));
  Read(scratch.data(), back);
}

// ---- plug-ins --------------------------------------------------------------

void LSPOnePoleFilter::SetParameter(int index, const void* value) {
  if (index == 0 && value) m_cutoff = *static_cast<const int*>(value);
}

void LSPOnePoleFilter::GetParameter(int index, LSoundPluginParameter& parameter) {
  if (index != 0) return;
  if (parameter.SetInteger(kLSoundFilterMinimumHz, kLSoundFilterMaximumHz, "Frequency", "Hz"))
    parameter.SetIntValue(m_cutoff);
}

void LSPOnePoleFilter::SaveSettings(LTaggedFileWriter& writer) {
  SaveBaseContainer(writer);
  writer.WriteInt32Chunk(kLSoundFilterTagCutoff, m_cutoff);
}

void LSPOnePoleFilter::LoadSettings(LTaggedFileReader& file, LChunkReader& reader) {
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    if (reader.GetTag() == kLSoundFilterTagCutoff) {
      // A chunk of another type gives the default 0; without this chunk the cut-off stays as it
      // was.
      m_cutoff = reader.ReadInt32(0);
    } else if (reader.GetTag() == kLSoundPluginTagContainer && reader.GetType() == LChunkTypeContainer) {
      // The container gets a reader of its own, as tag 8192 also occurs inside it for a different
      // value.
      LChunkReader inner(file, reader.GetChild());
      LSoundPlugin::LoadSettings(file, inner);
      reader.Skip();
    } else {
      reader.Skip();
    }
  }
}

bool LSPOnePoleFilter::LoadSettingsUnchunked(LReadFileBuffered& file, std::string* error) {
  unsigned char bytes[4];
  if (file.Read(bytes, 4) != 4) {
    m_cutoff = 0;
    if (error) *error = "the cut-off needs 4 bytes";
    return false;
  }
  // Least significant byte first. The bytes are widened to unsigned before the shift, as a top
  // byte of 0x80 or more would not fit an int.
  m_cutoff = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                  static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

void LSPOnePoleFilter::GetFactoryPresetName(int index, char* name) {
  if (!name) return;
  name[0] = '\0';
  if (index >= 0 && index < m_presetCount) LSoundPluginCopyText(name, m_presets[index].name);
}

void LSPOnePoleFilter::SelectFactoryPreset(int index) {
  if (index >= 0 && index < m_presetCount) m_cutoff = m_presets[index].cutoff;
}

int LSPOnePoleFilter::GetSelectedFactoryPreset() {
  // Compares by value, so a cut-off set as a parameter also counts as its preset; the defaults 50
  // and 1600 match none.
  for (int i = 0; i < m_presetCount; ++i)
    if (m_presets[i].cutoff == m_cutoff) return i;
  return -1;
}

LSPHighPass::LSPHighPass() : LSPOnePoleFilter(kHighPassDefaultHz, kHighPassPresets, 2) {}

void LSPHighPass::Apply(LSoundSource& out, const LSoundSource& in) {
  // Cut-off and strength are handed over now; later changes to the plug-in need another Apply.
  out = new LSoundSourceHighPass(in, m_cutoff, m_strength);
}

LSoundPlugin* LSPHighPass::Clone() { return new (std::nothrow) LSPHighPass(*this); }

void LSPHighPass::RestoreDefault() {
  m_cutoff = kHighPassDefaultHz;
  m_strength = 100;
}

LSPLowPass::LSPLowPass() : LSPOnePoleFilter(kLowPassDefaultHz, kLowPassPresets, 8) {}

void LSPLowPass::Apply(LSoundSource& out, const LSoundSource& in) { out = new LSoundSourceLowPass(in, m_cutoff); }

LSoundPlugin* LSPLowPass::Clone() { return new (std::nothrow) LSPLowPass(*this); }

void LSPLowPass::RestoreDefault() { m_cutoff = kLowPassDefaultHz; }

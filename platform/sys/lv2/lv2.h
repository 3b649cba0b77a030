// Sound plug-ins on this system: LV2 plug-ins, found in the usual LV2 folders
// (LV2_PATH when set), instantiated, run over planar float buffers, and their
// state (control values and any saved properties) written as text and read
// back. One process-wide plug-in world is loaded on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LLV2PluginEntry {
  std::string uri;
  std::string name;
  std::string maker;        // empty when the plug-in names none
  bool instrument = false;  // takes MIDI in and makes sound (an instrument plug-in)
};

// Every installed plug-in, ordered by URI.
std::vector<LLV2PluginEntry> LLV2ListPlugins();
// The plug-in of that URI; false when none is installed.
bool LLV2FindPlugin(const char* uri, LLV2PluginEntry* out);

struct LLV2ControlPort {
  uint32_t index = 0;
  std::string symbol;
  std::string name;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
};

// A MIDI channel message at a frame of a Run block.
struct LLV2MidiEvent {
  uint32_t frame = 0;
  uint8_t bytes[3] = {};
  uint8_t size = 0;  // 1 to 3
};

// The plug-in a state text belongs to (empty when the text does not parse).
std::string LLV2StatePluginUri(const std::string& state);

class LLV2Instance {
 public:
  // Frames per Run at most.
  static constexpr uint32_t kMaxBlockFrames = 8192;

  LLV2Instance();
  ~LLV2Instance();
  LLV2Instance(const LLV2Instance&) = delete;
  LLV2Instance& operator=(const LLV2Instance&) = delete;

  // Instantiates the plug-in at the rate and activates it; false when it is
  // not installed, needs a feature the host does not offer or fails.
  bool Open(const char* uri, double rate);
  void Close();
  bool IsOpen() const;
  double GetRate() const { return m_rate; }
  const std::string& GetUri() const { return m_uri; }

  int GetAudioInputs() const { return static_cast<int>(m_audioIn.size()); }
  int GetAudioOutputs() const { return static_cast<int>(m_audioOut.size()); }

  // Input control ports in port order, with their present values.
  const std::vector<LLV2ControlPort>& GetControls() const { return m_controls; }
  float GetControl(int index) const;
  void SetControl(int index, float value);

  // Clears the plug-in's inner state (tails, filters): deactivate and activate.
  void Reset();
  // Runs frames (at most kMaxBlockFrames) from one buffer per audio input to
  // one per audio output, with the events (in frame order, frames below
  // the block's) given to every MIDI input. Allocates nothing; events that
  // do not fit the input's buffer are dropped.
  void Run(const float* const* inputs, float* const* outputs, uint32_t frames, const LLV2MidiEvent* events = nullptr,
           size_t eventCount = 0);

  // The present state as text; empty when it cannot be had.
  std::string SaveState() const;
  // Restores a state text of this plug-in; false when it does not parse or
  // belongs to another plug-in (nothing changes then).
  bool RestoreState(const std::string& state);

  // Presets that come with the plug-in (labels, in the order found).
  const std::vector<std::string>& GetFactoryPresetNames() const { return m_presetNames; }
  bool ApplyFactoryPreset(int index);

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
  std::string m_uri;
  double m_rate = 0;
  std::vector<uint32_t> m_audioIn, m_audioOut;
  std::vector<LLV2ControlPort> m_controls;
  std::vector<float> m_controlValues;  // one per input control port
  std::vector<std::string> m_presetNames;
};

// The recording sound selection: the sound moniker that names what a capture
// records (nothing, one input device, the virtual device, or a mix of
// several inputs), the classes that hold and edit it, and the mixing source
// a mixer moniker builds.
//
// Forms, tested in this order: empty; "LAudioMixer <count> {<length>
// <bytes>}..." (lengths count bytes); "TonvexarUpperFilter..." (the system
// output through the virtual device); exactly "MMDeviceSpeakers";
// "MouseClicks..."; anything else names an input device by UID or name
// ("Movra Virtual Device" names the virtual device).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/string_long.h"
#include "media/sound/sound_source.h"

constexpr int kLSoundMonikerSize = 260;
extern const char kLSoundMixerKeyword[];       // "LAudioMixer"
extern const char kLSoundSystemOutputName[];   // "TonvexarUpperFilter"
extern const char kLSoundSpeakersName[];       // "MMDeviceSpeakers"
extern const char kLSoundMouseClicksName[];    // "MouseClicks"
extern const char kLSoundVirtualDeviceName[];  // "Movra Virtual Device"

// A sound moniker of at most 259 bytes; every copy in is cut to that.
class LSoundCaptureDevice {
 public:
  LSoundCaptureDevice() = default;
  explicit LSoundCaptureDevice(const char* text) { SetMoniker(text); }

  void Clear() { moniker[0] = 0; }
  void SetMoniker(const char* text);
  void Assign(const char* text) { SetMoniker(text); }
  void SetFromNullable(const char* text) { SetMoniker(text ? text : ""); }
  LSoundCaptureDevice& CopyFrom(const LSoundCaptureDevice& other);
  bool Equals(const LSoundCaptureDevice& other) const;
  const char* GetMoniker() const { return moniker; }
  bool IsSet() const { return moniker[0] != 0; }

  // The user setting (empty when missing).
  void LoadSetting(const char* section, const char* key);
  bool SaveSetting(const char* section, const char* key) const;

  bool IsMixer() const;
  bool IsSystemOutput() const;
  bool IsSpeakers() const;
  bool IsMouseClicks() const;

  char moniker[kLSoundMonikerSize] = {};
};

// The moniker taken apart into its entries' flags, and composed back.
class LSoundMixerSelection {
 public:
  enum { kSystemOutput = 0, kSpeakers = 1, kMouseClicks = 2, kDevice = 3 };

  // Loads the moniker from the user setting and parses it.
  void Parse(const char* section, const char* key);
  // Parses a moniker text (the same rules).
  void ParseText(const char* moniker);
  void SetFlag(int index, bool value);
  // The moniker of the flags; valid until the next call or the end.
  const char* Format();

  char name[520] = {};
  bool systemOutput = false;
  bool speakers = false;
  bool mouseClicks = false;
  bool device = false;
  LStringLongTemplate<char> composed;
  int64_t nameLength = 0;
};

// The UID of the default input device; empty when there is none.
void LGetDefaultSoundInputDeviceUID(char out[kLSoundMonikerSize]);

// The chooser's choices: one (name, UID) per input device with a UID, in the
// server's order.
std::vector<std::pair<std::string, std::string>> LSoundCaptureDeviceChoices();
// The moniker a chooser's controls give: with a system-sound box, none
// ticked is no sound, the microphone alone its UID, the system alone the
// virtual device, both a mixer of the two; without one, the UID. True when
// it differs from *moniker, which then holds it.
bool LSoundCaptureComposeSelection(const char* uid, bool hasSystemBox, bool microphone, bool systemSound,
                                   LSoundCaptureDevice* moniker);

// Sums its inputs at one rate and channel count (each input fitted to
// them). Inputs that carry an error add nothing; without any input that has
// none the mixer carries error 2.
//
// The inputs are live and need not start together: an input whose first
// block comes after the mixer's start (or, having delivered nothing yet,
// after a drop of what waits) is taken to have heard that block just before
// it came, so the mix gives silence for it until then and what it heard
// sits beside what the other inputs heard at the same moment; what it heard
// before the start is left out. An input that had delivered before a drop
// goes on with its next block, which follows what was dropped without a gap.
class LSoundSourceMixer : public LSoundSourceBase {
 public:
  LSoundSourceMixer(int rate, uchar channels, const std::vector<LSoundSource>& inputs);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  // What every input can give without waiting (an input that gave nothing
  // yet holds the mix back).
  int64_t GetLength() override;
  // Moving to the length drops what waits in every input (a capture's start).
  void SetPosition(int64_t frame) override;
  bool IsLive() override { return true; }
  void WaitForData(unsigned ms) override;

 private:
  struct Input {
    LSoundSource source;
    bool waiting = true;     // no block since the start
    bool delivered = false;  // a block came at some time
    int64_t silence = 0;     // frames of silence before its next one
  };
  // Places the first block of every waiting input that has one.
  void PlaceFirstBlocks();
  // The mixer's frame that the present moment is.
  int64_t GetFrameNow() const;

  std::vector<Input> m_inputs;
  std::vector<float> m_scratch;
  int64_t m_position = 0;
  int64_t m_startPosition = 0;
  int64_t m_startMicroseconds = 0;  // the steady clock at m_startPosition
};

// The recording sound of a sound moniker: the empty moniker is no sound (the
// shared silent source); an input device by UID or name; a mixer of its
// entries at 44100 Hz stereo. The virtual device starts its link and records
// the computer's sound (a link that does not start gives a silent source with
// error 4, as do the kinds without a source of their own). *failed is set for
// a mixer whose first entry is empty.
LSoundSource LOpenRecordingSoundSource(const char* moniker, bool* failed);

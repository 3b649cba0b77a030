// Sound plug-ins: processing steps whose Apply wraps a source in a new
// processing source. The base answers every operation with a default and
// keeps an enabled flag and one common value, written as tagged chunks.
#pragma once

#include <cstdint>
#include <string>

#include "media/sound/sound_source.h"

class LTaggedFileWriter;
class LChunkReader;
class LTaggedFileReader;
class LReadFileBuffered;

// Names and texts handed to plug-ins are buffers of this many bytes.
constexpr int kLSoundPluginTextBytes = 260;

// Chunk tags of the base settings.
enum : uint16_t {
  kLSoundPluginTagContainer = 4096,  // the base chunks of a derived plug-in
  kLSoundPluginTagEnabled = 8192,    // one byte, 1 or 0
  kLSoundPluginTagCommon = 12288,    // int32
};

// One parameter as a plug-in describes it. The minimum, maximum and present
// value each live in an allocation of valueSize bytes that the description
// owns; filling it again frees the previous ones first.
struct LSoundPluginParameter {
  enum { KindInteger = 0, KindFloat = 8 };

  LSoundPluginParameter() = default;
  ~LSoundPluginParameter();
  LSoundPluginParameter(const LSoundPluginParameter&) = delete;
  LSoundPluginParameter& operator=(const LSoundPluginParameter&) = delete;

  // Frees the three values (when owned) and clears the description.
  void Clear();
  // Kind 0 with the range, name and unit (both cut at 259 bytes); the value
  // is allocated, zero, for the caller to store. False without memory.
  bool SetInteger(int minimum, int maximum, const char* name, const char* unit);

  // Kind 8 with the range, name and unit; the value is allocated, zero.
  bool SetFloat(float minimum, float maximum, const char* name, const char* unit);
  float GetFloatValue() const { return value && kind == KindFloat ? *static_cast<const float*>(value) : 0.0f; }
  void SetFloatValue(float v) {
    if (value && kind == KindFloat) *static_cast<float*>(value) = v;
  }

  int GetIntMinimum() const { return minimum ? *static_cast<const int*>(minimum) : 0; }
  int GetIntMaximum() const { return maximum ? *static_cast<const int*>(maximum) : 0; }
  int GetIntValue() const { return value ? *static_cast<const int*>(value) : 0; }
  void SetIntValue(int v) {
    if (value && valueSize == sizeof(int)) *static_cast<int*>(value) = v;
  }

  int kind = KindInteger;
  char name[kLSoundPluginTextBytes] = {};
  char unit[kLSoundPluginTextBytes] = {};
  int valueSize = 0;
  void* minimum = nullptr;
  void* maximum = nullptr;
  void* value = nullptr;
  bool owned = false;
};

class LSoundPlugin {
public:
  LSoundPlugin() = default;
  virtual ~LSoundPlugin();

  // Never fails: a plug-in that cannot process hands back the input or a
  // source that carries an error code. out and in may be the same handle.
  virtual void Apply(LSoundSource& out, const LSoundSource& in) = 0;
  // Writes at most 259 bytes and a NUL; the base writes "Unnamed Effect".
  virtual void GetName(char* name);
  virtual int GetMaxInt();
  // A new plug-in with the same settings (the caller deletes it); the base
  // answers null.
  virtual LSoundPlugin* Clone();
  virtual bool IsReady();
  virtual int GetParameterCount();
  // value points at the parameter's value (an int for integer parameters).
  virtual void SetParameter(int index, const void* value);
  virtual void GetParameter(int index, LSoundPluginParameter& parameter);
  // The base writes tag 8192 (enabled, one byte) and tag 12288 (common
  // value, int32) at the level the caller has opened.
  virtual void SaveSettings(LTaggedFileWriter& writer);
  // Walks the children of the reader's container: tag 12288 of 4 bytes sets
  // the common value, tag 8192 of one byte the enabled flag (non-zero is
  // true); anything else is skipped. file is the reader the iterator walks,
  // for plug-ins that enter container children.
  virtual void LoadSettings(LTaggedFileReader& file, LChunkReader& reader);
  // Settings stored without chunks, from the file's position; false (with
  // the reason in error when given) when the bytes are too few or damaged.
  virtual bool LoadSettingsUnchunked(LReadFileBuffered& file, std::string* error = nullptr);
  virtual int GetMaxInt2();
  virtual bool HasEditor();
  virtual void CloseEditor();
  virtual void GetEditorSize(int* width, int* height);
  virtual int GetFactoryPresetCount();
  // Writes the preset's name (at most 259 bytes and a NUL).
  virtual void GetFactoryPresetName(int index, char* name);
  virtual void SelectFactoryPreset(int index);
  // -1 when the settings match no factory preset.
  virtual int GetSelectedFactoryPreset();
  virtual void RestoreDefault();

  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  int GetCommonValue() const { return m_common; }
  void SetCommonValue(int value) { m_common = value; }

  // Set by the owner; no plug-in reads it.
  void* m_context = nullptr;
  bool m_enabled = true;
  int m_common = 0;

protected:
  LSoundPlugin(const LSoundPlugin&) = default;
  LSoundPlugin& operator=(const LSoundPlugin&) = default;
  // Writes the base chunks inside a container chunk of tag 4096.
  void SaveBaseContainer(LTaggedFileWriter& writer);
};

// Copies text into a 260-byte buffer, cut at 259 bytes.
void LSoundPluginCopyText(char* out, const char* text);

// The built-in conversion steps as plug-ins: filled on the stack and applied.

// Sample rate: a target below 1 means 44100.
class LSoundPluginSampleRate : public LSoundPlugin {
public:
  explicit LSoundPluginSampleRate(int rate = kLSoundDefaultRate, bool approximatePhases = false)
      : m_rate(rate), m_approximatePhases(approximatePhases) {}
  void Apply(LSoundSource& out, const LSoundSource& in) override;

  int m_rate;
  bool m_approximatePhases;
};

class LSoundPluginChannels : public LSoundPlugin {
public:
  explicit LSoundPluginChannels(uchar channels = 2) : m_channels(channels) {}
  void Apply(LSoundSource& out, const LSoundSource& in) override;

  uchar m_channels;
};

class LSoundPluginLimit : public LSoundPlugin {
public:
  explicit LSoundPluginLimit(float bound = kLSoundPCM16Bound) : m_bound(bound) {}
  void Apply(LSoundSource& out, const LSoundSource& in) override;

  float m_bound;
};

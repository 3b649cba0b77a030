// Hosted sound plug-ins: how a plug-in is named and found (its description
// and the counted handle to it), kept in the settings store and in tagged
// chunk records; the plug-in object that hosts one instance with its
// parameters, factory presets, preset files and saved state; and the source
// that renders sound through it. The plug-ins are the system's LV2 plug-ins
// (platform/sys/lv2), named by their URI.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/counted_ptr.h"
#include "media/sound/midi_sequence.h"
#include "media/sound/sound_plugin.h"
#include "platform/sys/lv2/lv2.h"

class LSPAudioUnitPlugin;

enum {
  LSoundPluginKindUndefined = 0,
  LSoundPluginKindAudioUnit = 2,
};

// Chunk tags of descriptions and hosted plug-ins.
enum : uint16_t {
  kLSoundPluginTagKind = 16385,        // int32
  kLSoundPluginTagName = 16386,        // string
  kLSoundPluginTagInfo = 0x4000,       // container of a description
  kLSoundPluginTagComponent = 8196,    // raw: the plug-in's URI
  kLSoundPluginTagState = 8197,        // raw: the instance's state text
  kLSoundPluginTagPresetIndex = 8198,  // int32: the factory preset chosen
  kLSoundPluginTagPresetName = 8199,   // string
};

// A plug-in's description. Counted: a new one holds its creator's reference,
// which the handle (LSoundPluginInfo) takes over.
class LSoundPluginInfoBase : public LCountedObject {
 public:
  LSoundPluginInfoBase() = default;
  ~LSoundPluginInfoBase() override = default;

  virtual const char* GetName() const { return m_name; }
  virtual void SetName(const char* name);
  virtual const char* GetDisplayName() const { return GetName(); }
  virtual int GetKind() const = 0;
  // Kinds fixed by the class ignore it.
  virtual void SetKind(int kind) { (void)kind; }
  // A new plug-in over a copy of this description, or null (the caller
  // deletes it).
  virtual LSPAudioUnitPlugin* CreatePlugin() { return nullptr; }
  int GetTag() const { return m_tag; }
  void SetTag(int tag) { m_tag = tag; }
  // Section "Settings": "<prefix>PluginType" and what the kind adds.
  virtual void SaveToSettings(const char* prefix);
  virtual void LoadFromSettings(const char* prefix);
  virtual void WriteChunks(LTaggedFileWriter& writer);
  virtual void LoadFromChunks(LTaggedFileReader& file, LChunkReader& reader);
  // The kind-and-name layout: an int32 kind (2 and 1 kept, anything else 0;
  // a plug-in of this system stays kind 2) and the name in the bytes after
  // it, up to a NUL or their end, at most 259 bytes kept. False, with the
  // reason in error when given, when the bytes are too few for the kind.
  virtual bool ReadKindAndName(const uint8_t* bytes, size_t size, std::string* error);
  virtual bool IsFound() const { return false; }
  virtual bool IsKnownKind() const { return false; }
  virtual bool IsMusicDevice() const { return false; }
  virtual bool Equals(const LSoundPluginInfoBase& other) const { return (void)other, false; }
  virtual bool Differs(const LSoundPluginInfoBase& other) const { return (void)other, false; }

 protected:
  char m_name[kLSoundPluginTextBytes] = {};
  int m_tag = 0;
};

// Any description that is not a hosted plug-in: "Undefined Plugin Type".
class LSoundPluginInfoUndefined : public LSoundPluginInfoBase {
 public:
  explicit LSoundPluginInfoUndefined(int kind = 0);
  int GetKind() const override { return m_kind; }
  void SetKind(int kind) override { m_kind = kind == 1 || kind == 2 ? kind : 0; }
  void LoadFromSettings(const char* prefix) override;
  void LoadFromChunks(LTaggedFileReader& file, LChunkReader& reader) override;

 private:
  int m_kind;
};

// A hosted plug-in named by its URI.
class LSoundPluginInfoAudioUnit : public LSoundPluginInfoBase {
 public:
  LSoundPluginInfoAudioUnit() = default;
  // A description of that plug-in, looked up at once.
  explicit LSoundPluginInfoAudioUnit(const char* uri) { FindComponent(uri); }

  // Keeps the URI, empties the name and looks the plug-in up: found, with
  // its name, when installed.
  void FindComponent(const char* uri);
  const std::string& GetUri() const { return m_uri; }

  int GetKind() const override { return LSoundPluginKindAudioUnit; }
  LSPAudioUnitPlugin* CreatePlugin() override;
  // "<prefix>PluginType" = 2 and "<prefix>URI".
  void SaveToSettings(const char* prefix) override;
  void LoadFromSettings(const char* prefix) override;
  // Container 0x4000 (kind, name), then 8196 with the URI.
  void WriteChunks(LTaggedFileWriter& writer) override;
  void LoadFromChunks(LTaggedFileReader& file, LChunkReader& reader) override;
  bool IsFound() const override { return m_found; }
  bool IsKnownKind() const override { return true; }
  bool IsMusicDevice() const override { return m_instrument; }
  // The same plug-in (URI).
  bool Equals(const LSoundPluginInfoBase& other) const override;
  bool Differs(const LSoundPluginInfoBase& other) const override { return !Equals(other); }

 private:
  std::string m_uri;
  bool m_found = false;
  bool m_instrument = false;
};

// The never-empty handle to a description (an undefined one by default).
class LSoundPluginInfo {
 public:
  LSoundPluginInfo();
  LSoundPluginInfo(LSoundPluginInfoBase* info);

  LSoundPluginInfoBase* Get() const { return m_info.Get(); }
  LSoundPluginInfoBase* operator->() const { return m_info.Get(); }

  // 16385 with the kind, then container 0x4000 with the description's chunks.
  void SaveRecord(LTaggedFileWriter& writer);
  // Walks a container written by SaveRecord; the held description is
  // replaced by the one read when the record names a kind.
  void LoadRecord(LTaggedFileReader& file, LChunkReader& reader);
  // The iterator on a kind chunk (16385) whose payload is an int32 kind
  // followed by the kind-and-name layout (ReadKindAndName): a new description
  // of that kind reads it and replaces the held one. Nothing is read past
  // the chunk. False, with the reason in error when given and the held
  // description kept, for another chunk or a payload too short.
  bool LoadKind(LChunkReader& reader, std::string* error = nullptr);
  bool IsMusicDevice() const { return m_info->IsMusicDevice(); }

 private:
  LCountedPtr<LSoundPluginInfoBase> m_info;
};

// A saved state of one plug-in: its name and description. Counted.
class LSoundPluginPresetBase : public LCountedObject {
 public:
  LSoundPluginPresetBase();
  ~LSoundPluginPresetBase() override = default;
  virtual bool HasData() const { return false; }
  virtual void GetName(char* out) const { LSoundPluginCopyText(out, m_name); }
  virtual void SetName(const char* name) { LSoundPluginCopyText(m_name, name); }
  [[nodiscard]] virtual bool SaveToFile(const char* path) const { return (void)path, false; }
  [[nodiscard]] virtual bool LoadFromFile(const char* path) { return (void)path, false; }
  virtual LSoundPluginInfo GetInfo() const { return m_info; }
  void SetInfo(const LSoundPluginInfo& info) { m_info = info; }

 protected:
  char m_name[kLSoundPluginTextBytes] = {};
  LSoundPluginInfo m_info;
};

class LSoundPluginPresetAudioUnit : public LSoundPluginPresetBase {
 public:
  LSoundPluginPresetAudioUnit() = default;
  LSoundPluginPresetAudioUnit(const LSoundPluginInfo& info, std::string state);
  bool HasData() const override { return !m_state.empty(); }
  // Writes the state text (mode 0600 for a new file).
  [[nodiscard]] bool SaveToFile(const char* path) const override;
  // Reads a state file; when it parses, the description becomes the plug-in
  // it names. False when the file cannot be read or does not parse.
  [[nodiscard]] bool LoadFromFile(const char* path) override;
  const std::string& GetState() const { return m_state; }

 private:
  std::string m_state;
};

// The never-empty handle to a preset (the empty preset by default).
class LSoundPluginPreset {
 public:
  LSoundPluginPreset();
  LSoundPluginPreset(LSoundPluginPresetBase* preset);
  LSoundPluginPresetBase* Get() const { return m_preset.Get(); }
  LSoundPluginPresetBase* operator->() const { return m_preset.Get(); }
  bool HasData() const { return m_preset->HasData(); }
  // The state text, empty for presets without one.
  const std::string& GetState() const;

 private:
  LCountedPtr<LSoundPluginPresetBase> m_preset;
};

// The windows the preset operations show, installed by the toolkit. Each
// answers whether the user confirmed.
struct LSoundPluginPresetWindows {
  // A text prompt with its title, label and button, pre-filled with text
  // (260 bytes), which it replaces with the entry.
  std::function<bool(void* parent, const char* title, const char* label, const char* button, char* text)> promptText;
  // An alert with a headline and a text.
  std::function<void(void* parent, const char* headline, const char* text)> message;
  // A save panel (save) or an open panel with its title, one file type and
  // its extension, starting in folder; path receives the choice.
  std::function<bool(void* parent, bool save, const char* title, const char* typeName, const char* extension,
                     const char* folder, std::string& path)>
      choosePath;
};
void LSoundPluginSetPresetWindows(const LSoundPluginPresetWindows& windows);

// Input and output channel counts a plug-in takes (-1 and -2: any count).
typedef std::vector<std::pair<int, int>> LSoundPluginChannelPairs;
int LSoundPluginMaxChannels(const LSoundPluginChannelPairs& pairs, bool outputs);
int LSoundPluginBestInputChannels(const LSoundPluginChannelPairs& pairs, int wanted);

// What every hosted plug-in offers beyond a processing step: the host flag
// and the description it was made from (both kept for the owner), its
// display name and kind, and two parameter texts.
class LSoundPluginHost : public LSoundPlugin {
 public:
  explicit LSoundPluginHost(const LSoundPluginInfo& info) : m_info(info) {}

  virtual void GetDisplayName(char* name) { GetName(name); }
  void SetHostFlag(bool on) { m_hostFlag = on; }
  bool GetHostFlag() const { return m_hostFlag; }
  const LSoundPluginInfo& GetInfo() const { return m_info; }
  int GetPluginKind() const { return m_info->GetKind(); }
  // Texts shown beside a parameter; empty unless a plug-in has them.
  virtual void GetParameterDisplayText(int index, char* out) { (void)index, LSoundPluginCopyText(out, ""); }
  virtual void GetParameterLabelText(int index, char* out) { (void)index, LSoundPluginCopyText(out, ""); }
  virtual bool IsMusicDevice() const = 0;
  virtual LSoundPlugin* CreateNew() = 0;
  virtual int GetMaxInputChannels() const = 0;
  virtual int GetMaxOutputChannels() const = 0;
  virtual int GetBestInputChannels(int wanted) const = 0;

 protected:
  bool m_hostFlag = false;
  LSoundPluginInfo m_info;
};

// The plug-in that hosts one instance. Parameters are exposed normalised
// to 0..1. Used from one thread at a time.
class LSPAudioUnitPlugin : public LSoundPluginHost {
 public:
  // Instantiates the plug-in the description names when it is a hosted one.
  explicit LSPAudioUnitPlugin(const LSoundPluginInfo& info);
  ~LSPAudioUnitPlugin() override;

  void Apply(LSoundSource& out, const LSoundSource& in) override;
  void GetName(char* name) override { LSoundPluginCopyText(name, m_name); }
  int GetMaxInt() override { return 32766; }
  LSoundPlugin* Clone() override { return new LSPAudioUnitPlugin(m_info); }
  bool IsReady() override { return m_unit.IsOpen() && m_name[0]; }
  int GetParameterCount() override { return static_cast<int>(m_unit.GetControls().size()); }
  // value points at a float from 0 to 1.
  void SetParameter(int index, const void* value) override;
  // Kind 8: name, empty unit, 0.0 to 1.0 and the normalised value.
  void GetParameter(int index, LSoundPluginParameter& parameter) override;
  float GetParameterValue(int index);  // normalised; 0 when there is no such parameter
  void SaveSettings(LTaggedFileWriter& writer) override;
  void LoadSettings(LTaggedFileReader& file, LChunkReader& reader) override;
  // The same settings without chunks, little-endian from the file's
  // position: uint32 size and the plug-in's URI, uint32 size and the state
  // text, int32 factory preset index (-1 for none), uint32 size and the
  // selected preset name. Each part is applied as its chunk would be, and
  // only once the whole record has been read: a record that is short or
  // whose sizes run past the end of the file changes nothing.
  bool LoadSettingsUnchunked(LReadFileBuffered& file, std::string* error = nullptr) override;
  int GetMaxInt2() override { return 32767; }
  bool HasEditor() override { return false; }
  int GetFactoryPresetCount() override { return static_cast<int>(m_unit.GetFactoryPresetNames().size()); }
  void GetFactoryPresetName(int index, char* name) override;
  void SelectFactoryPreset(int index) override;
  int GetSelectedFactoryPreset() override { return m_factoryPreset; }
  void RestoreDefault() override { ApplyPreset(m_defaultPreset); }

  bool IsMusicDevice() const override { return m_info.IsMusicDevice(); }
  // The sequence played by this plug-in (an instrument) at the rate, with as
  // many channels as the plug-in has audio outputs; a silent source with
  // error 4 when the plug-in has no instance or no outputs.
  void CreateMIDISource(LSoundSource& out, const LMIDISequence& sequence, int rate);
  LSoundPlugin* CreateNew() override { return new LSPAudioUnitPlugin(m_info); }
  LSoundPluginChannelPairs GetChannelPairs() const;
  int GetMaxInputChannels() const override { return LSoundPluginMaxChannels(GetChannelPairs(), false); }
  int GetMaxOutputChannels() const override { return LSoundPluginMaxChannels(GetChannelPairs(), true); }
  int GetBestInputChannels(int wanted) const override {
    return LSoundPluginBestInputChannels(GetChannelPairs(), wanted);
  }
  void GetParameterName(int index, char* name);

  // Presets.
  LSoundPluginPreset GetCurrentPreset();
  // Nothing for a preset of another plug-in or one whose state does not
  // apply; otherwise it becomes the current preset. True when applied.
  bool ApplyPreset(const LSoundPluginPreset& preset);
  [[nodiscard]] bool ExportCurrentPreset(const char* path);
  // Reads a preset file and applies it when it belongs to this plug-in.
  [[nodiscard]] bool ImportPreset(const char* path);
  // <presets folder>/<name>.aupreset; never overwrites.
  [[nodiscard]] bool SavePreset(const char* name);
  [[nodiscard]] bool DeletePreset(const char* name);
  std::vector<LSoundPluginPreset> ListPresets();
  // The presets folder: <data folder>/Presets, with <maker>/<plug-in> below
  // it when the name reads "maker: plug-in"; empty when it cannot be made.
  void GetPresetsFolder(char* out);
  // Asks for a preset name until it is a usable file name with more than
  // spaces; false when the user cancels or no prompt is installed.
  bool PromptPresetName(void* parent, char* out);
  // The save or open panel for preset files; the folder chosen is kept in
  // section "Settings" ("AUPresetsFolder", "AUPresetImportFolder").
  bool ChooseExportPath(void* parent, std::string& path);
  bool ChooseImportPath(void* parent, std::string& path);
  bool PresetBelongs(const LSoundPluginPreset& preset) const { return !m_info->Differs(*preset->GetInfo().Get()); }
  void SetPresetFlag(bool on) { m_presetFlag = on; }
  bool GetPresetFlag() const { return m_presetFlag; }
  void SetSelectedPresetName(const char* name) { LSoundPluginCopyText(m_selectedPreset, name); }
  void GetSelectedPresetName(char* out) const { LSoundPluginCopyText(out, m_selectedPreset); }
  void SetInfoFlag(bool on) { m_infoFlag = on; }
  bool GetInfoFlag() const { return m_infoFlag; }
  int GetCurrentFactoryPresetIndex() const { return m_factoryPreset; }
  bool IsAppExtension() const { return false; }

  // The instance, opened again at another rate with its state kept.
  LLV2Instance& GetUnit() { return m_unit; }
  bool EnsureRate(int rate);

 private:
  bool Instantiate();
  LSoundPluginPreset MakePresetFromUnit();
  // What the component (8196) and state (8197) chunks do.
  void LoadComponent(const std::string& uri);
  void LoadState(const std::string& state);

  bool m_infoFlag = false;
  char m_name[kLSoundPluginTextBytes] = {};
  LLV2Instance m_unit;
  bool m_presetFlag = false;
  char m_selectedPreset[kLSoundPluginTextBytes] = {};
  int m_factoryPreset = -1;
  LSoundPluginPreset m_currentPreset;
  LSoundPluginPreset m_defaultPreset;
  std::string m_keptState;  // the saved state of a plug-in that is not installed
};

// Sound rendered through a hosted plug-in, at the upstream's rate. The
// plug-in must outlive the source. Reads of any size are served in slices
// of at most 8192 frames; rendering allocates nothing.
class LSoundSourceAudioUnitPlugin : public LSoundSourceFilter {
 public:
  LSoundSourceAudioUnitPlugin(const LSoundSource& upstream, LSPAudioUnitPlugin* plugin);

  void Read(float* buffer, int64_t frames) override;
  // Positions the upstream, then clears the plug-in's inner state so that
  // tails from before the jump do not continue.
  void SetPosition(int64_t frame) override;

 private:
  void ConfigureFormats();

  LSPAudioUnitPlugin* m_plugin;
  std::vector<float> m_scratch;  // upstream channels x 8192, interleaved
  std::vector<float> m_in;       // plug-in inputs x 8192, planar
  std::vector<float> m_out;      // plug-in outputs x 8192, planar
  std::vector<const float*> m_inPointers;
  std::vector<float*> m_outPointers;
};

// A MIDI sequence played by a hosted instrument: the channel messages of
// every track, timed by the sequence's tempo map, given to the instrument at
// their frames. The plug-in must outlive the source. Rendering allocates
// nothing.
class LSoundSourcePluginMIDI : public LSoundSourceBase {
 public:
  LSoundSourcePluginMIDI(const LMIDISequence& sequence, LSPAudioUnitPlugin* plugin, int rate);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  // Moves to the frame: the instrument is cleared (sounding notes end) and
  // playing goes on from the first event at or after it.
  void SetPosition(int64_t frame) override;

 private:
  struct TimedEvent {
    int64_t frame;
    LLV2MidiEvent event;
  };

  LSPAudioUnitPlugin* m_plugin;
  std::vector<TimedEvent> m_events;  // in frame order
  size_t m_next = 0;
  int64_t m_position = 0;
  int64_t m_length = 0;
  std::vector<LLV2MidiEvent> m_block;  // the events of one Run
  std::vector<float> m_out;            // outputs x 8192, planar
  std::vector<float*> m_outPointers;
};

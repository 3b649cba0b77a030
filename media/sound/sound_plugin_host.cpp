/*
 * Hosts LV2 plug-ins as sound processing steps and as instruments. A description finds a plug-in
 * by its URI, the hosted plug-in opens an instance from it, and Apply or CreateMIDISource makes a
 * source whose Read runs that instance block by block. These sources point back at the plug-in and
 * share its one instance, so control values, sample rate and running state are common to them.
 * Settings carry the URI and the saved state, and the URI must be loaded first because loading it
 * opens the instance anew. Dialogs are reached through callbacks set with
 * LSoundPluginSetPresetWindows.
 */
#include "media/sound/sound_plugin_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/files/file.h"
#include "core/settings/settings.h"
#include "media/sound/sound_channels.h"
#include "media/sound/tagged_file.h"

namespace {

const char kSettingsSection[] = "Settings";
const char kPresetExtension[] = ".aupreset";
// Values within this of an end of the range read as that end.
constexpr double kEndTolerance = 1.1920929e-7;

// Joined without a separator: "Reverb" and "URI" give "ReverbURI". A null prefix leaves the bare
// name.
std::string Key(const char* prefix, const char* name) { return std::string(prefix ? prefix : "") + name; }

void SaveSetting(const char* prefix, const char* name, const char* value) {
  // A settings store that refuses the write keeps the former value; the
  // description itself is unchanged.
  (void)LUserSettingSetString(kSettingsSection, Key(prefix, name).c_str(), value);
}

// A chunk of 64 MiB or more is not read and comes back as an empty string. The last resize cuts
// the result to the bytes that arrived, in case they are fewer than the stated size.
std::string ReadWholeChunk(LChunkReader& reader) {
  std::string bytes(static_cast<size_t>(reader.GetSize() < (64u << 20) ? reader.GetSize() : 0), '\0');
  uint64_t got = bytes.empty() ? 0 : reader.ReadBytes(bytes.data(), bytes.size());
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// Refuses anything but a regular file under 16 MiB before the first read. After a read error out
// still holds the part already read, so callers must test the result before using it.
bool ReadTextFile(const char* path, std::string& out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (16 << 20);
  out.clear();
  char block[8192];
  while (ok) {
    ssize_t n = read(fd, block, sizeof(block));
    // An error leaves through the same break as the end of the file, so the descriptor is closed
    // on both paths.
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(block, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

// Put together byte by byte, so the result does not depend on the machine's byte order or on
// alignment: 02 00 00 00 gives 2 and FF FF FF FF gives -1. The unsigned casts keep a high top byte
// from being shifted as a signed int.
int32_t ReadLE32(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// A new description of a kind: a hosted plug-in for 2, undefined otherwise.
LSoundPluginInfoBase* MakeInfo(int kind) {
  // Other kinds keep their number in an undefined description, so a record of a kind that cannot
  // be hosted still has a valid object behind it.
  if (kind == LSoundPluginKindAudioUnit) return new LSoundPluginInfoAudioUnit;
  return new LSoundPluginInfoUndefined(kind);
}

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- descriptions ----

void LSoundPluginInfoBase::SetName(const char* name) { LSoundPluginCopyText(m_name, name); }

// The kind is stored as decimal text, which the undefined description reads back with
// LUserSettingGetInt.
void LSoundPluginInfoBase::SaveToSettings(const char* prefix) {
  SaveSetting(prefix, "PluginType", std::to_string(GetKind()).c_str());
}

void LSoundPluginInfoBase::LoadFromSettings(const char* prefix) { (void)prefix; }

void LSoundPluginInfoBase::WriteChunks(LTaggedFileWriter& writer) {
  (void)writer.WriteInt32Chunk(kLSoundPluginTagKind, GetKind());
  (void)writer.WriteStringChunk(kLSoundPluginTagName, GetName());
}

// Takes just the name. The kind chunk is skipped, since the object was already made for its kind.
void LSoundPluginInfoBase::LoadFromChunks(LTaggedFileReader& file, LChunkReader& reader) {
  (void)file;
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    if (reader.GetTag() == kLSoundPluginTagName) {
      char name[kLSoundPluginTextBytes];
      reader.ReadString(name, sizeof(name));
      SetName(name);
    } else {
      reader.Skip();
    }
  }
}

// Expects four bytes of kind and then a name that ends at a NUL or with the record. The seven
// bytes 02 00 00 00 41 42 00 give kind 2, length 2 and the name "AB"; a record of exactly four
// bytes is accepted with an empty name.
bool LSoundPluginInfoBase::ReadKindAndName(const uint8_t* bytes, size_t size, std::string* error) {
  if (size < 4) {
    if (error) *error = "the plug-in record ends before its kind";
    return false;
  }
  SetKind(ReadLE32(bytes));
  size_t length = 0;
  while (4 + length < size && bytes[4 + length] != 0) length++;
  // The temporary string adds the terminator that the record itself may lack.
  SetName(std::string(reinterpret_cast<const char*>(bytes + 4), length).c_str());
  return true;
}

LSoundPluginInfoUndefined::LSoundPluginInfoUndefined(int kind) {
  SetKind(kind);
  SetName("Undefined Plugin Type");
}

void LSoundPluginInfoUndefined::LoadFromSettings(const char* prefix) {
  SetKind(LUserSettingGetInt(kSettingsSection, Key(prefix, "PluginType").c_str(), 0));
}

// Unlike the base, this class takes the kind from the chunks too, because it can stand for
// different kind numbers.
void LSoundPluginInfoUndefined::LoadFromChunks(LTaggedFileReader& file, LChunkReader& reader) {
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    if (reader.GetTag() == kLSoundPluginTagKind) {
      SetKind(reader.ReadInt32(0));
    } else if (reader.GetTag() == kLSoundPluginTagName) {
      char name[kLSoundPluginTextBytes];
      reader.ReadString(name, sizeof(name));
      SetName(name);
    } else {
      reader.Skip();
    }
  }
  (void)file;
}

// A failed lookup leaves the URI in place with an empty name, so a description of a plug-in that
// is not installed can still be saved and compared.
void LSoundPluginInfoAudioUnit::FindComponent(const char* uri) {
  m_uri = uri ? uri : "";
  m_name[0] = '\0';
  LLV2PluginEntry entry;
  if (!LLV2FindPlugin(m_uri.c_str(), &entry)) return;
  // GetPresetsFolder splits this "maker: name" form at its first colon to make two folder names,
  // so a change here would move the presets.
  std::string name = entry.maker.empty() ? entry.name : entry.maker + ": " + entry.name;
  SetName(name.c_str());
  m_found = true;
  m_instrument = entry.instrument;
}

LSPAudioUnitPlugin* LSoundPluginInfoAudioUnit::CreatePlugin() {
  // Null unless the lookup succeeded; otherwise the caller owns the new plug-in.
  if (!m_found) return nullptr;
  // The plug-in gets a description of its own, so later changes to this one do not reach it. The
  // fields are copied, with no second lookup.
  auto* copy = new LSoundPluginInfoAudioUnit;
  copy->m_uri = m_uri;
  copy->SetName(GetName());
  copy->m_found = m_found;
  copy->m_instrument = m_instrument;
  copy->SetTag(GetTag());
  return new LSPAudioUnitPlugin(LSoundPluginInfo(copy));
}

void LSoundPluginInfoAudioUnit::SaveToSettings(const char* prefix) {
  LSoundPluginInfoBase::SaveToSettings(prefix);
  SaveSetting(prefix, "URI", m_uri.c_str());
}

// Only the URI is read; the name and the instrument flag come from a new lookup among the
// installed plug-ins.
void LSoundPluginInfoAudioUnit::LoadFromSettings(const char* prefix) {
  char uri[2048] = {};
  _LUserSettingGetString(kSettingsSection, Key(prefix, "URI").c_str(), "", uri);
  FindComponent(uri);
}

// The base chunks go one level down in a container, with the URI beside it as raw bytes without a
// terminator. LoadFromChunks looks for exactly this nesting.
void LSoundPluginInfoAudioUnit::WriteChunks(LTaggedFileWriter& writer) {
  (void)writer.BeginChunk(kLSoundPluginTagInfo, LChunkTypeContainer);
  LSoundPluginInfoBase::WriteChunks(writer);
  (void)writer.EndContainer(kLSoundPluginTagInfo);
  (void)writer.WriteRawChunk(kLSoundPluginTagComponent, m_uri.data(), m_uri.size());
}

// Collects first and looks up last. The two chunks may come in either order, and FindComponent
// empties the name, so a saved name can be put back only after it.
void LSoundPluginInfoAudioUnit::LoadFromChunks(LTaggedFileReader& file, LChunkReader& reader) {
  // Without a component chunk, the URI already held is looked up again.
  std::string uri = m_uri;
  char name[kLSoundPluginTextBytes] = {};
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    if (reader.GetTag() == kLSoundPluginTagComponent) {
      uri = ReadWholeChunk(reader);
    } else if (reader.GetTag() == kLSoundPluginTagInfo && reader.GetType() == LChunkTypeContainer) {
      LChunkReader inner(file, reader.GetChild());
      for (bool in = inner.IsValid(); in; in = inner.Next()) {
        if (inner.GetTag() == kLSoundPluginTagName)
          inner.ReadString(name, sizeof(name));
        else
          inner.Skip();
      }
      reader.Skip();
    } else {
      reader.Skip();
    }
  }
  FindComponent(uri.c_str());
  // A plug-in that is not installed keeps the name it was saved with.
  if (!m_found && name[0]) SetName(name);
}

// The URI alone decides; name and installed state do not count.
bool LSoundPluginInfoAudioUnit::Equals(const LSoundPluginInfoBase& other) const {
  if (other.GetKind() != LSoundPluginKindAudioUnit) return false;
  // Still needed after the kind test, because an undefined description can be given this kind
  // number as well.
  const auto* unit = dynamic_cast<const LSoundPluginInfoAudioUnit*>(&other);
  return unit && unit->m_uri == m_uri;
}

LSoundPluginInfo::LSoundPluginInfo() : m_info(new LSoundPluginInfoUndefined) {}
// Null becomes an undefined description, which lets the methods here follow m_info without a
// check.
LSoundPluginInfo::LSoundPluginInfo(LSoundPluginInfoBase* info) : m_info(info ? info : new LSoundPluginInfoUndefined) {}

// The kind must be written first: LoadRecord needs it to choose the class that reads the container
// after it.
void LSoundPluginInfo::SaveRecord(LTaggedFileWriter& writer) {
  (void)writer.WriteInt32Chunk(kLSoundPluginTagKind, m_info->GetKind());
  (void)writer.BeginChunk(kLSoundPluginTagInfo, LChunkTypeContainer);
  m_info->WriteChunks(writer);
  (void)writer.EndContainer(kLSoundPluginTagInfo);
}

// An info container that comes before the kind chunk is skipped, as there is no object yet to read
// it. A record without a kind chunk leaves the handle with its former description.
void LSoundPluginInfo::LoadRecord(LTaggedFileReader& file, LChunkReader& reader) {
  LCountedPtr<LSoundPluginInfoBase> made;
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    if (reader.GetTag() == kLSoundPluginTagKind) {
      made = LCountedPtr<LSoundPluginInfoBase>(MakeInfo(reader.ReadInt32(0)));
    } else if (reader.GetTag() == kLSoundPluginTagInfo && reader.GetType() == LChunkTypeContainer && made.Get()) {
      LChunkReader inner(file, reader.GetChild());
      made->LoadFromChunks(file, inner);
      reader.Skip();
    } else {
      reader.Skip();
    }
  }
  if (made.Get()) m_info = made;
}

// Reads one chunk that holds a kind, which chooses the class, then a second kind and the name for
// ReadKindAndName. The handle is changed only after all of it has parsed, so a failure keeps the
// former description.
bool LSoundPluginInfo::LoadKind(LChunkReader& reader, std::string* error) {
  if (reader.GetTag() != kLSoundPluginTagKind) {
    reader.Skip();
    if (error) *error = "not a plug-in kind record";
    return false;
  }
  // Two kinds and the longest name kept; a longer name is cut.
  uint8_t payload[8 + kLSoundPluginTextBytes - 1];
  // At most 267 bytes are taken, 8 for the kinds and 259 of name. The count that arrived bounds
  // all parsing below.
  const size_t got = static_cast<size_t>(reader.ReadBytes(payload, sizeof(payload)));
  if (got < 4) {
    if (error) *error = "the plug-in kind record ends before its kind";
    return false;
  }
  LCountedPtr<LSoundPluginInfoBase> made(MakeInfo(ReadLE32(payload)));
  // With 4 to 7 bytes the first kind is there but the second is cut short, and this call reports
  // it.
  if (!made->ReadKindAndName(payload + 4, got - 4, error)) return false;
  m_info = made;
  return true;
}

// ---- presets ----

LSoundPluginPresetBase::LSoundPluginPresetBase() = default;

LSoundPluginPresetAudioUnit::LSoundPluginPresetAudioUnit(const LSoundPluginInfo& info, std::string state)
    : m_state(std::move(state)) {
  SetInfo(info);
}

// An empty state returns false before any file is touched. Mode 0600 gives access to the owner
// alone.
bool LSoundPluginPresetAudioUnit::SaveToFile(const char* path) const {
  return !m_state.empty() && LFile::WriteWholeFile(path, m_state.data(), m_state.size(), 0600);
}

// On failure the state is empty and the description is as before. On success the description comes
// from the URI inside the text, which is how ApplyPreset can tell a preset of another plug-in.
bool LSoundPluginPresetAudioUnit::LoadFromFile(const char* path) {
  m_state.clear();
  std::string text;
  if (!path || !ReadTextFile(path, text)) return false;
  std::string uri = LLV2StatePluginUri(text);
  if (uri.empty()) return false;
  m_state = std::move(text);
  SetInfo(LSoundPluginInfo(new LSoundPluginInfoAudioUnit(uri.c_str())));
  return true;
}

LSoundPluginPreset::LSoundPluginPreset() : m_preset(new LSoundPluginPresetBase) {}
LSoundPluginPreset::LSoundPluginPreset(LSoundPluginPresetBase* preset)
    : m_preset(preset ? preset : new LSoundPluginPresetBase) {}

const std::string& LSoundPluginPreset::GetState() const {
  // A static, since the method returns a reference and a preset without state has no string to
  // refer to.
  static const std::string empty;
  const auto* unit = dynamic_cast<const LSoundPluginPresetAudioUnit*>(m_preset.Get());
  return unit ? unit->GetState() : empty;
}

// ---- channel capabilities ----

int LSoundPluginMaxChannels(const LSoundPluginChannelPairs& pairs, bool outputs) {
  // With no pairs known, stereo is assumed.
  if (pairs.empty()) return 2;
  int most = 0;
  for (const auto& pair : pairs) {
    int count = outputs ? pair.second : pair.first;
    // -1 and -2 set no limit and are answered with 255, the most an 8-bit channel count can hold.
    // A number below -2 is an upper limit with its sign turned: outputs of 2 and -6 give 6.
    if (count == -1 || count == -2) return 255;
    if (count < -2) count = -count;
    if (count > most) most = count;
  }
  return most;
}

// Answers wanted if a pair accepts it, otherwise the nearest larger count, otherwise the nearest
// smaller one. With inputs of 1, 4 and 6, wanted 2 gives 4 and wanted 8 gives 6.
int LSoundPluginBestInputChannels(const LSoundPluginChannelPairs& pairs, int wanted) {
  if (pairs.empty()) return 2;
  int above = 0, below = 0;
  for (const auto& pair : pairs) {
    int count = pair.first;
    if (count == wanted || count == -1 || count == -2 || (count < -2 && -count >= wanted)) return wanted;
    if (count > wanted && (above == 0 || count < above)) above = count;
    if (count > 0 && count < wanted && count > below) below = count;
  }
  // 0 marks a side where no count was found. When both are 0, as for a lone pair without inputs
  // and a wanted count above 0, the answer is 2.
  return above ? above : below ? below : 2;
}

// ---- the hosted plug-in ----

LSPAudioUnitPlugin::LSPAudioUnitPlugin(const LSoundPluginInfo& info) : LSoundPluginHost(info) {
  // For other kinds m_unit stays closed, and Apply then hands the input through.
  if (m_info->GetKind() == LSoundPluginKindAudioUnit) Instantiate();
}

// A destructor's body runs before the members are destroyed, so the editor is closed while the
// instance still exists.
LSPAudioUnitPlugin::~LSPAudioUnitPlugin() { CloseEditor(); }

// Drops everything that belonged to the former instance, the kept state and factory preset index
// included. Whatever loads settings must therefore come here before it restores those two.
bool LSPAudioUnitPlugin::Instantiate() {
  m_unit.Close();
  m_keptState.clear();
  m_name[0] = '\0';
  m_factoryPreset = -1;
  const auto* unit = dynamic_cast<const LSoundPluginInfoAudioUnit*>(m_info.Get());
  // Instantiated at the rate the render source asks for later (EnsureRate).
  if (!unit || !m_unit.Open(unit->GetUri().c_str(), 48000)) return false;
  // An instrument's name stays empty, as the graph that plays it has none.
  if (!unit->IsMusicDevice()) LSoundPluginCopyText(m_name, unit->GetName());
  // Taken before any control has been changed, so the default preset holds the values the plug-in
  // starts with.
  m_currentPreset = MakePresetFromUnit();
  m_defaultPreset = m_currentPreset;
  return true;
}

// LV2 fixes the sample rate when a plug-in is instantiated, so another rate means opening it again
// and carrying the state across. The instance is left alone when the rate already matches.
bool LSPAudioUnitPlugin::EnsureRate(int rate) {
  if (!m_unit.IsOpen()) return false;
  if (static_cast<int>(m_unit.GetRate()) == rate) return true;
  // State and URI are copied out first, because Open replaces the instance they come from.
  std::string state = m_unit.SaveState();
  std::string uri = m_unit.GetUri();
  if (!m_unit.Open(uri.c_str(), rate)) return false;
  (void)m_unit.RestoreState(state);  // an empty state leaves the defaults
  return true;
}

LSoundPluginPreset LSPAudioUnitPlugin::MakePresetFromUnit() {
  std::string state = m_unit.SaveState();
  // An instance that gives no state yields a preset without data, and SaveToFile then refuses it.
  if (state.empty()) return LSoundPluginPreset();
  return LSoundPluginPreset(new LSoundPluginPresetAudioUnit(m_info, std::move(state)));
}

// value points at a float on a 0 to 1 scale, which is spread over the port's range: for a port
// from -90 to 24, 0.5 becomes -90 + 114 * 0.5 = -33.
void LSPAudioUnitPlugin::SetParameter(int index, const void* value) {
  if (!value || index < 0 || index >= GetParameterCount()) return;
  const LLV2ControlPort& port = m_unit.GetControls()[static_cast<size_t>(index)];
  float v = *static_cast<const float*>(value);
  m_unit.SetControl(index, port.minimum + (port.maximum - port.minimum) * v);
}

// The inverse of SetParameter. Values within the tolerance of an end return exactly 0 or 1, so
// rounding does not show there. When minimum and maximum are equal, a value at that point returns
// before the division by a zero range.
float LSPAudioUnitPlugin::GetParameterValue(int index) {
  if (index < 0 || index >= GetParameterCount()) return 0.0f;
  const LLV2ControlPort& port = m_unit.GetControls()[static_cast<size_t>(index)];
  double range = static_cast<double>(port.maximum) - port.minimum;
  double value = m_unit.GetControl(index);
  if (range < 0) return 0.0f;
  if (std::fabs(value - port.minimum) <= kEndTolerance) return 0.0f;
  if (std::fabs(value - port.maximum) <= kEndTolerance) return 1.0f;
  return static_cast<float>((value - port.minimum) / range);
}

// An unknown index or a reversed range leaves the description as it came, so the caller has to be
// ready for that.
void LSPAudioUnitPlugin::GetParameter(int index, LSoundPluginParameter& parameter) {
  if (parameter.kind == 10 || index < 0 || index >= GetParameterCount()) return;
  const LLV2ControlPort& port = m_unit.GetControls()[static_cast<size_t>(index)];
  if (port.maximum < port.minimum) return;
  float value = GetParameterValue(index);
  // The range given out is 0 to 1, not the port's own, to match what SetParameter takes. The value
  // is stored second because SetFloat allocates it as zero.
  if (parameter.SetFloat(0.0f, 1.0f, port.name.c_str(), "")) parameter.SetFloatValue(value);
}

void LSPAudioUnitPlugin::GetParameterName(int index, char* name) {
  bool known = index >= 0 && index < GetParameterCount();
  LSoundPluginCopyText(name, known ? m_unit.GetControls()[static_cast<size_t>(index)].name.c_str() : "");
}

void LSPAudioUnitPlugin::GetFactoryPresetName(int index, char* name) {
  const auto& names = m_unit.GetFactoryPresetNames();
  bool known = index >= 0 && index < static_cast<int>(names.size());
  LSoundPluginCopyText(name, known ? names[static_cast<size_t>(index)].c_str() : "");
}

// An index out of range, -1 included, changes nothing, so the loaders can pass on what they read
// without testing it.
void LSPAudioUnitPlugin::SelectFactoryPreset(int index) {
  if (index < 0 || index >= GetFactoryPresetCount() || !m_unit.ApplyFactoryPreset(index)) return;
  m_factoryPreset = index;
  m_currentPreset = MakePresetFromUnit();
  char name[kLSoundPluginTextBytes];
  GetFactoryPresetName(index, name);
  // The name is set last, on the preset just made from the instance.
  m_currentPreset->SetName(name);
}

// An LV2 plug-in has a fixed number of ports, so one pair describes it. A closed instance gives no
// pairs, which the channel helpers read as stereo.
LSoundPluginChannelPairs LSPAudioUnitPlugin::GetChannelPairs() const {
  if (!m_unit.IsOpen()) return {};
  return {{m_unit.GetAudioInputs(), m_unit.GetAudioOutputs()}};
}

// The chunks are written in the order LoadSettings has to act on them: the component opens an
// instance, the state fills it, and the preset index and name come last because opening resets the
// index.
void LSPAudioUnitPlugin::SaveSettings(LTaggedFileWriter& writer) {
  SaveBaseContainer(writer);
  const auto* unit = dynamic_cast<const LSoundPluginInfoAudioUnit*>(m_info.Get());
  std::string uri = unit ? unit->GetUri() : "";
  (void)writer.WriteRawChunk(kLSoundPluginTagComponent, uri.data(), uri.size());
  std::string state = m_unit.IsOpen() ? m_unit.SaveState() : m_keptState;
  // Without a state the preset chunks are left out as well.
  if (state.empty()) return;
  (void)writer.WriteRawChunk(kLSoundPluginTagState, state.data(), state.size());
  if (m_factoryPreset >= 0) {
    char name[kLSoundPluginTextBytes];
    GetFactoryPresetName(m_factoryPreset, name);
    (void)writer.WriteInt32Chunk(kLSoundPluginTagPresetIndex, m_factoryPreset);
    (void)writer.WriteStringChunk(kLSoundPluginTagPresetName, name);
  }
}

// Each chunk is acted on as it is met, not collected first, so the result depends on the order in
// the file.
void LSPAudioUnitPlugin::LoadSettings(LTaggedFileReader& file, LChunkReader& reader) {
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    switch (reader.GetTag()) {
      case kLSoundPluginTagContainer:
        if (reader.GetType() == LChunkTypeContainer) {
          LChunkReader inner(file, reader.GetChild());
          LSoundPlugin::LoadSettings(file, inner);
        }
        reader.Skip();
        break;
      case kLSoundPluginTagComponent:
        LoadComponent(ReadWholeChunk(reader));
        break;
      case kLSoundPluginTagState:
        LoadState(ReadWholeChunk(reader));
        break;
      case kLSoundPluginTagPresetIndex:
        SelectFactoryPreset(reader.ReadInt32(0));
        break;
      case kLSoundPluginTagPresetName: {
        char name[kLSoundPluginTextBytes];
        reader.ReadString(name, sizeof(name));
        SetSelectedPresetName(name);
        break;
      }
      default:
        reader.Skip();
    }
  }
}

// The description is swapped only when it differs, so an equal one keeps whatever else it carries,
// such as its tag.
void LSPAudioUnitPlugin::LoadComponent(const std::string& uri) {
  LSoundPluginInfo read(new LSoundPluginInfoAudioUnit(uri.c_str()));
  if (read->Differs(*m_info.Get())) m_info = read;
  // The same plug-in is instantiated anew as well.
  Instantiate();
}

// The current preset is made from what the instance reports after the restore, not from the loaded
// bytes, so GetCurrentPreset can later compare two states that were saved the same way.
void LSPAudioUnitPlugin::LoadState(const std::string& state) {
  if (!m_unit.IsOpen())
    m_keptState = state;  // written back as it came while the plug-in is missing
  else if (m_unit.RestoreState(state))
    m_currentPreset = MakePresetFromUnit();
}

namespace {

// Sequential reads of an unchunked record that stop at the first damage.
class LUnchunkedRecord {
 public:
  LUnchunkedRecord(LReadFileBuffered& file, std::string* error) : m_file(file), m_error(error) {}

  bool ReadInt32(int32_t& value, const char* what) {
    uint8_t bytes[4];
    if (m_file.Read(bytes, 4) != 4) return Fail(what, "ends before its 4 bytes");
    value = ReadLE32(bytes);
    return true;
  }
  // A uint32 size and that many bytes, which must all be in the file and
  // be no more than most.
  bool ReadSized(std::string& out, uint64_t most, const char* what) {
    int32_t size = 0;
    if (!ReadInt32(size, what)) return false;
    // The field is unsigned in the file. Going through uint32_t turns FF FF FF FF into 4294967295,
    // which the limit refuses, where widening the int32 directly would give a far larger number.
    const uint64_t wanted = static_cast<uint32_t>(size);
    const uint64_t end = m_file.GetFileSizeBytes64(), at = m_file.Tell64();
    if (wanted > most) return Fail(what, "is larger than any this system writes");
    // Testing at > end first keeps the subtraction from wrapping. At byte 90 of a 100-byte file, a
    // size of 20 fails because only 10 bytes remain. The check precedes the resize, so a damaged
    // size does not allocate memory.
    if (at > end || wanted > end - at) return Fail(what, "runs past the end of the file");
    out.resize(static_cast<size_t>(wanted));
    // A size of 0 is valid and leaves out empty without a read.
    if (wanted && m_file.Read(out.data(), static_cast<unsigned long>(wanted)) != wanted)
      return Fail(what, "could not be read whole");
    return true;
  }

 private:
  // Returns false in every case, so a caller can give the reason and stop in one statement.
  bool Fail(const char* what, const char* how) {
    if (m_error) *m_error = std::string("the plug-in settings' ") + what + " " + how;
    return false;
  }

  LReadFileBuffered& m_file;
  std::string* m_error;
};

// Also the limit for the preset name.
constexpr uint64_t kMostUriBytes = 4096;
constexpr uint64_t kMostStateBytes = 64u << 20;

}  // namespace

bool LSPAudioUnitPlugin::LoadSettingsUnchunked(LReadFileBuffered& file, std::string* error) {
  LUnchunkedRecord record(file, error);
  std::string uri, state, name;
  int32_t preset = -1;
  // All four fields are read before one is applied, so a damaged record leaves the plug-in as it
  // was. The || chain stops at the first failure, and the reason stored is that of the first bad
  // field.
  if (!record.ReadSized(uri, kMostUriBytes, "plug-in URI") || !record.ReadSized(state, kMostStateBytes, "state") ||
      !record.ReadInt32(preset, "preset index") ||
      !record.ReadSized(name, kMostUriBytes, "preset name"))
    return false;
  // This must come first: it opens the instance anew and would discard a state or preset index set
  // earlier.
  LoadComponent(uri);
  LoadState(state);
  SelectFactoryPreset(preset);
  SetSelectedPresetName(name.c_str());
  return true;
}

// ---- preset operations ----

LSoundPluginPreset LSPAudioUnitPlugin::GetCurrentPreset() {
  LSoundPluginPreset fresh = MakePresetFromUnit();
  // The stored preset carries a name, so it is returned as long as its state still equals the
  // instance's. Once the two differ, the caller gets a new preset with the present state.
  if (m_currentPreset.HasData() && m_currentPreset.GetState() == fresh.GetState()) return m_currentPreset;
  return fresh;
}

bool LSPAudioUnitPlugin::ApplyPreset(const LSoundPluginPreset& preset) {
  // Keeps the state of another plug-in from reaching this instance.
  if (m_info->Differs(*preset->GetInfo().Get())) return false;
  if (!m_unit.RestoreState(preset.GetState())) return false;
  m_currentPreset = preset;
  // A preset applied here counts as the user's own, even if its state equals that of a factory
  // preset.
  m_factoryPreset = -1;
  return true;
}

bool LSPAudioUnitPlugin::ExportCurrentPreset(const char* path) { return GetCurrentPreset()->SaveToFile(path); }

// The preset starts with this plug-in's description and no state, and loading replaces both. The
// && chain reads, tests and then applies, so a file that fails early never reaches the instance.
bool LSPAudioUnitPlugin::ImportPreset(const char* path) {
  LSoundPluginPreset preset(new LSoundPluginPresetAudioUnit(m_info, ""));
  return preset->LoadFromFile(path) && PresetBelongs(preset) && ApplyPreset(preset);
}

// out must hold 260 bytes and is left empty when no folder can be used. The call creates the
// folders it names: "Maker: Echo" gives Maker/Echo below the base folder.
void LSPAudioUnitPlugin::GetPresetsFolder(char* out) {
  out[0] = '\0';
  char base[1024];
  LFile::GetUserDataFolderAppSubFolder("Presets", base);
  if (!IsFolder(base)) return;
  // m_name is empty for instruments, so the description's name takes over.
  std::string name = m_name[0] ? m_name : m_info->GetName();
  size_t colon = name.find(':');
  std::string maker = colon == std::string::npos ? "" : name.substr(0, colon);
  std::string plugin;
  if (colon != std::string::npos) {
    // Skips spaces and control characters after the colon, so " Echo" becomes "Echo".
    size_t start = colon + 1;
    while (start < name.size() && static_cast<unsigned char>(name[start]) < '!') start++;
    plugin = name.substr(start);
  }
  std::string folder = base;
  // Names become folder names: a slash or a lone dot would leave the folder.
  bool usable = !maker.empty() && !plugin.empty() && maker.find('/') == std::string::npos &&
                plugin.find('/') == std::string::npos && maker != "." && maker != ".." && plugin != "." &&
                plugin != "..";
  // A name without a colon, or with a part that cannot be a folder name, leaves the presets in the
  // base folder itself.
  if (usable) {
    folder += "/" + maker;
    mkdir(folder.c_str(), 0700);
    folder += "/" + plugin;
    mkdir(folder.c_str(), 0700);
    // The results of mkdir are ignored because it also fails when the folder is already there;
    // this test catches the real failures.
    if (!IsFolder(folder.c_str())) return;
  }
  LSoundPluginCopyText(out, folder.c_str());
}

namespace {

// The preset file of a name in the folder; empty for names that are not one
// file name.
std::string PresetPath(const char* folder, const char* name) {
  // An empty folder is what GetPresetsFolder leaves on failure. Otherwise folder "/p" and name
  // "Warm" give "/p/Warm.aupreset".
  if (!folder[0] || !name || !name[0] || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return {};
  return std::string(folder) + "/" + name + kPresetExtension;
}

}  // namespace

// Does not replace a preset: a name whose file exists returns false, and the caller has to delete
// it first.
bool LSPAudioUnitPlugin::SavePreset(const char* name) {
  char folder[kLSoundPluginTextBytes];
  GetPresetsFolder(folder);
  std::string path = PresetPath(folder, name);
  if (path.empty() || access(path.c_str(), F_OK) == 0) return false;
  return GetCurrentPreset()->SaveToFile(path.c_str());
}

bool LSPAudioUnitPlugin::DeletePreset(const char* name) {
  char folder[kLSoundPluginTextBytes];
  GetPresetsFolder(folder);
  std::string path = PresetPath(folder, name);
  if (path.empty()) return false;
  unlink(path.c_str());
  // Success is judged by the file being gone, so a name that had no file also returns true.
  return access(path.c_str(), F_OK) != 0;
}

std::vector<LSoundPluginPreset> LSPAudioUnitPlugin::ListPresets() {
  std::vector<LSoundPluginPreset> out;
  char folder[kLSoundPluginTextBytes];
  GetPresetsFolder(folder);
  DIR* dir = folder[0] ? opendir(folder) : nullptr;
  if (!dir) return out;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    size_t n = strlen(kPresetExtension);
    // The size test guards the subtraction and leaves out a file called just ".aupreset".
    if (file.size() > n && file.compare(file.size() - n, n, kPresetExtension) == 0) names.push_back(file);
  }
  closedir(dir);
  // readdir promises no order; sorting by bytes gives the same list each time, with capitals
  // before small letters.
  std::sort(names.begin(), names.end());
  for (const std::string& file : names) {
    LSoundPluginPreset preset(new LSoundPluginPresetAudioUnit(m_info, ""));
    // The name comes from the file name. Loading replaces state and description but not the name,
    // so it can be set beforehand.
    preset->SetName(file.substr(0, file.size() - strlen(kPresetExtension)).c_str());
    // A file that does not parse keeps this plug-in's description.
    (void)preset->LoadFromFile((std::string(folder) + "/" + file).c_str());
    // Tested after loading, since the file may have replaced the description with that of another
    // plug-in.
    if (PresetBelongs(preset)) out.push_back(preset);
  }
  return out;
}

// ---- preset windows ----

namespace {

std::mutex g_windowsLock;
LSoundPluginPresetWindows g_windows;

// Returns a copy, so the lock is not held while a dialog is open and a callback may itself set new
// windows.
LSoundPluginPresetWindows GetWindows() {
  std::lock_guard<std::mutex> guard(g_windowsLock);
  return g_windows;
}

// The panel for preset files, starting in (and keeping) the folder of key.
bool ChoosePresetPath(void* parent, bool save, const char* title, const char* key, std::string& path) {
  LSoundPluginPresetWindows windows = GetWindows();
  // Without a panel the answer is the same as for one that was cancelled.
  if (!windows.choosePath) return false;
  char documents[1024];
  LFile::GetUserDocumentsFolder(documents);
  char folder[1024] = {};
  _LUserSettingGetString(kSettingsSection, key, documents, folder);
  if (!windows.choosePath(parent, save, title, "Program File (*.aupreset)", "aupreset", folder, path)) return false;
  // Keeps the folder part: "/home/a.aupreset" stores "/home". For a file in the root slash is 0,
  // and one character is kept so that "/" is stored and not an empty text.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    // A store that refuses the write only forgets the folder for next time.
    (void)LUserSettingSetString(kSettingsSection, key, path.substr(0, slash ? slash : 1).c_str());
  }
  return true;
}

}  // namespace

// A dialog already running goes on with the copy it took.
void LSoundPluginSetPresetWindows(const LSoundPluginPresetWindows& windows) {
  std::lock_guard<std::mutex> guard(g_windowsLock);
  g_windows = windows;
}

// Asks again until a name is accepted or the prompt is cancelled. out needs 260 bytes and counts
// only when the result is true, as an earlier round may have left a suggestion in it.
bool LSPAudioUnitPlugin::PromptPresetName(void* parent, char* out) {
  out[0] = '\0';
  LSoundPluginPresetWindows windows = GetWindows();
  if (!windows.promptText) return false;
  char text[kLSoundPluginTextBytes] = {};
  for (;;) {
    if (!windows.promptText(parent, "Preset Name", "Enter the name of the preset:", "OK", text)) return false;
    char clean[kLSoundPluginTextBytes];
    LFile::PreprocessName(text, clean);
    // Any difference means the text held something a file name cannot take. The cleaned text then
    // fills the next prompt as the suggestion.
    if (strcmp(clean, text) != 0) {
      if (windows.message)
        windows.message(parent, "Invalid Name",
                        "The name you have chosen contains one or more of the following invalid characters: "
                        "\\ / < > | : \" * ? Please choose another name or accept the new suggested name.");
      LSoundPluginCopyText(text, clean);
      LSoundPluginCopyText(out, clean);
      continue;
    }
    // True when something other than a space is present: "  a" gives 2 < 3, while three spaces
    // give 3 against 3 and an empty text 0 against 0, and both are refused.
    if (strspn(text, " ") < strlen(text)) {
      LSoundPluginCopyText(out, text);
      return true;
    }
    if (windows.message) windows.message(parent, "No Name Entered", "Please enter a name for the preset");
  }
}

bool LSPAudioUnitPlugin::ChooseExportPath(void* parent, std::string& path) {
  // Export and import use separate keys, so each remembers its own folder.
  return ChoosePresetPath(parent, true, "Save Preset(s)", "AUPresetsFolder", path);
}

bool LSPAudioUnitPlugin::ChooseImportPath(void* parent, std::string& path) {
  return ChoosePresetPath(parent, false, "Import a Preset", "AUPresetImportFolder", path);
}

// ---- applying ----

void LSPAudioUnitPlugin::Apply(LSoundSource& out, const LSoundSource& in) {
  // Copied first, so the input stays alive and unchanged when out is the same handle.
  LSoundSource input = in;
  if (GetMaxOutputChannels() == 0 || !m_unit.IsOpen()) {
    out = input;
    return;
  }
  int channels = input->GetChannels();
  // out ends up with the channel count of in. A mono sound meeting a plug-in with two inputs and
  // two outputs is widened to 2 channels, rendered in stereo and brought back to 1 at the end.
  int best = GetBestInputChannels(channels);
  LSoundSource fitted = input;
  if (best != 255 && best != channels) LSoundSourceConvertChannels(static_cast<uchar>(best)).Apply(fitted, fitted);
  // The source keeps a pointer to this plug-in, which must therefore outlive it.
  LSoundSource rendered(new LSoundSourceAudioUnitPlugin(fitted, this));
  if (rendered->GetChannels() != channels)
    LSoundSourceConvertChannels(static_cast<uchar>(channels)).Apply(rendered, rendered);
  out = rendered;
}

// ---- the render source ----

LSoundSourceAudioUnitPlugin::LSoundSourceAudioUnitPlugin(const LSoundSource& upstream, LSPAudioUnitPlugin* plugin)
    : LSoundSourceFilter(upstream), m_plugin(plugin) {
  ConfigureFormats();
}

void LSoundSourceAudioUnitPlugin::ConfigureFormats() {
  const int a = m_inner.IsNull() ? 1 : m_inner->GetChannels();
  int b = GetChannels();
  LSoundPluginChannelPairs pairs = m_plugin->GetChannelPairs();
  // The output count stays if a pair matches both counts, or takes any input with a flexible
  // output. Otherwise the first pair that accepts the input decides: with a = 1, b = 1 and the
  // pair (1, 2), b becomes 2.
  bool keeps = false;
  for (const auto& pair : pairs)
    if ((pair.first == a && pair.second == b) || ((pair.first == -1 || pair.first == -2) && pair.second < 0))
      keeps = true;
  if (!keeps) {
    for (const auto& pair : pairs) {
      if (pair.first == a || pair.first == -1 || pair.first == -2) {
        if (pair.second > 0) b = pair.second;
        break;
      }
    }
  }
  SetChannels(static_cast<uchar>(b));
  // Done before the port counts are read, since it may open the instance again. A failure is
  // stored in the source because a constructor has no result to return.
  if (!m_plugin->EnsureRate(m_inner.IsNull() ? kLSoundDefaultRate : m_inner->GetSampleRate()))
    SetError(LSoundErrorFormat);
  LLV2Instance& unit = m_plugin->GetUnit();
  const size_t block = LLV2Instance::kMaxBlockFrames;
  // m_scratch holds the upstream samples interleaved; m_in and m_out hold one plane of a full
  // block for each port. The pointers below lead into these vectors, so resizing them later would
  // leave the pointers dangling.
  m_scratch.assign(static_cast<size_t>(a) * block, 0.0f);
  m_in.assign(static_cast<size_t>(unit.GetAudioInputs()) * block, 0.0f);
  m_out.assign(static_cast<size_t>(unit.GetAudioOutputs()) * block, 0.0f);
  for (int i = 0; i < unit.GetAudioInputs(); i++) m_inPointers.push_back(&m_in[static_cast<size_t>(i) * block]);
  for (int i = 0; i < unit.GetAudioOutputs(); i++) m_outPointers.push_back(&m_out[static_cast<size_t>(i) * block]);
}

// Works in rounds of at most one block, because the buffers are sized for that: a request of two
// and a half blocks takes three rounds, the last with half a block.
void LSoundSourceAudioUnitPlugin::Read(float* buffer, int64_t frames) {
  LLV2Instance& unit = m_plugin->GetUnit();
  const int a = m_inner->GetChannels(), b = GetChannels();
  const int inputs = unit.GetAudioInputs(), outputs = unit.GetAudioOutputs();
  const int64_t block = LLV2Instance::kMaxBlockFrames;
  while (frames > 0) {
    const int64_t n = frames < block ? frames : block;
    m_inner->Read(m_scratch.data(), n);
    for (int c = 0; c < inputs; c++) {
      float* plane = &m_in[static_cast<size_t>(c) * LLV2Instance::kMaxBlockFrames];
      // Picks one channel out of the interleaved samples: in stereo, frame 3 of channel 1 is at 3
      // * 2 + 1 = 7. Ports beyond the upstream channels are zeroed, as their planes are handed to
      // the plug-in too.
      if (c < a)
        for (int64_t f = 0; f < n; f++) plane[f] = m_scratch[static_cast<size_t>(f * a + c)];
      else
        std::fill(plane, plane + n, 0.0f);
    }
    unit.Run(m_inPointers.data(), m_outPointers.data(), static_cast<uint32_t>(n));
    // Interleaves the planes again; channels for which the plug-in has no output become silence.
    for (int64_t f = 0; f < n; f++)
      for (int c = 0; c < b; c++) buffer[f * b + c] = c < outputs ? m_outPointers[static_cast<size_t>(c)][f] : 0.0f;
    buffer += n * b;
    frames -= n;
  }
}

// The instance has been fed from the old position, so it is reset along with the jump. Other
// sources of the same plug-in share that instance and are affected as well.
void LSoundSourceAudioUnitPlugin::SetPosition(int64_t frame) {
  m_inner->SetPosition(frame);
  m_plugin->GetUnit().Reset();
}

// ---- instruments ----

void LSPAudioUnitPlugin::CreateMIDISource(LSoundSource& out, const LMIDISequence& sequence, int rate) {
  // EnsureRate stands last, so the instance is not reopened for a plug-in that cannot play. It
  // must also precede the new source, which turns ticks into frames at this rate. On failure out
  // gets a source with an error code.
  if (!m_unit.IsOpen() || m_unit.GetAudioOutputs() == 0 || !EnsureRate(rate)) {
    out = LSoundSourceNull::Create(LSoundErrorFormat);
    return;
  }
  out = new LSoundSourcePluginMIDI(sequence, this, rate);
}

namespace {

int64_t TickToFrame(int tick, const LMIDISequence& sequence, int rate) {
  const int64_t ns = LMIDITicksToNanoseconds(tick, sequence.GetTicksPerQuarter(), sequence.GetTempoMap());
  // Adding half a second's worth of nanoseconds before the division rounds to the nearest frame:
  // 15 ms at 44100 is 661.5 frames and becomes 662.
  return (ns * rate + 500000000) / 1000000000;
}

}  // namespace

LSoundSourcePluginMIDI::LSoundSourcePluginMIDI(const LMIDISequence& sequence, LSPAudioUnitPlugin* plugin, int rate)
    : LSoundSourceBase(rate, static_cast<uchar>(plugin->GetUnit().GetAudioOutputs())), m_plugin(plugin) {
  // Merges the tracks into one list timed in frames, so that Read needs a single index to follow
  // them.
  for (int t = 0; t < sequence.GetTrackCount(); t++) {
    const LSampleQueue& queue = sequence.GetTrack(t)->events;
    for (size_t i = 0; i < queue.GetCount(); i++) {
      const LMIDIEvent e = queue.GetAt(i);
      // Channel messages only; system messages and records of other kinds
      // are not for an instrument.
      if (e.kind != 0 || e.status < 0x80 || e.status >= 0xF0) continue;
      const uint8_t type = e.status & 0xF0;
      TimedEvent timed{TickToFrame(e.tick, sequence, rate), {}};
      timed.event.bytes[0] = e.status;
      timed.event.bytes[1] = e.data1;
      timed.event.bytes[2] = e.data2;
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
      // messages two. The mask above removed the channel, so 0xC5 counts as 0xC0.
      timed.event.size = type == 0xC0 || type == 0xD0 ? 2 : 3;
      m_events.push_back(timed);
    }
  }
  // Stable, so events on the same frame keep their order within a track, and those of earlier
  // tracks come first. Read and SetPosition both rely on the list being sorted.
  std::stable_sort(m_events.begin(), m_events.end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
  // Taken from the sequence, not from the last event, so its length can include time after that
  // event.
  m_length = TickToFrame(sequence.GetLengthTicks(), sequence, rate);
  m_block.reserve(m_events.size());
  const int outputs = plugin->GetUnit().GetAudioOutputs();
  m_out.assign(static_cast<size_t>(outputs) * LLV2Instance::kMaxBlockFrames, 0.0f);
  for (int c = 0; c < outputs; c++) m_outPointers.push_back(&m_out[static_cast<size_t>(c) * LLV2Instance::kMaxBlockFrames]);
}

void LSoundSourcePluginMIDI::Read(float* buffer, int64_t frames) {
  LLV2Instance& unit = m_plugin->GetUnit();
  const int channels = GetChannels();
  const int64_t block = LLV2Instance::kMaxBlockFrames;
  while (frames > 0) {
    const int64_t n = frames < block ? frames : block;
    m_block.clear();  // within the capacity reserved for every event
    // Takes the events that start before the end of this block. With m_position 1000 and n 512, an
    // event at 1100 gets offset 100, and one at 1512 waits for the next block.
    while (m_next < m_events.size() && m_events[m_next].frame < m_position + n) {
      LLV2MidiEvent event = m_events[m_next].event;
      const int64_t at = m_events[m_next].frame - m_position;
      // An event from before the block would have a negative offset, so it is played at the start
      // instead.
      event.frame = static_cast<uint32_t>(at > 0 ? at : 0);
      m_block.push_back(event);
      m_next++;
    }
    unit.Run(nullptr, m_outPointers.data(), static_cast<uint32_t>(n), m_block.data(), m_block.size());
    // The channel count was set from the number of outputs in the constructor, so each channel has
    // its plane.
    for (int64_t f = 0; f < n; f++)
      for (int c = 0; c < channels; c++) buffer[f * channels + c] = m_outPointers[static_cast<size_t>(c)][f];
    buffer += n * channels;
    frames -= n;
    m_position += n;
  }
}

void LSoundSourcePluginMIDI::SetPosition(int64_t frame) {
  m_position = frame < 0 ? 0 : frame;
  // Finds the first event at or after the position: for frames 0, 100, 100 and 300, a jump to 100
  // gives index 1, and both events at 100 are still played. Notes begun earlier are not started
  // again.
  m_next = static_cast<size_t>(std::lower_bound(m_events.begin(), m_events.end(), m_position,
                                                [](const TimedEvent& e, int64_t at) { return e.frame < at; }) -
                               m_events.begin());
  m_plugin->GetUnit().Reset();
}

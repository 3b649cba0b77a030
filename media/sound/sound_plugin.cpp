/*
 * Supplies the defaults a processing step inherits when it overrides nothing but Apply, the
 * storage behind a parameter description, and three built-in conversion steps. A description's
 * three values are separate allocations that are replaced together, through Clear, whenever it is
 * filled. The settings code writes the enabled flag and the common value as two tagged chunks, at
 * the caller's level or inside a container, and reads them back by tag in either order. The
 * conversion steps hold just their arguments and pass Apply on to a temporary converter.
 */
#include "media/sound/sound_plugin.h"

#include <cstdlib>
#include <cstring>

#include "media/sound/sound_channels.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_limiter.h"
#include "media/sound/tagged_file.h"

// A null text counts as empty, so out is still terminated. A text of 300 bytes gives n = 259, and
// the NUL lands in the last byte of the buffer.
void LSoundPluginCopyText(char* out, const char* text) {
  if (!out) return;
  if (!text) text = "";
  size_t n = strlen(text);
  if (n > kLSoundPluginTextBytes - 1) n = kLSoundPluginTextBytes - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

LSoundPluginParameter::~LSoundPluginParameter() { Clear(); }

// Nulling the pointers after the free makes a second call harmless, such as the destructor's after
// an explicit Clear.
void LSoundPluginParameter::Clear() {
  if (owned) {
    free(minimum);
    free(maximum);
    free(value);
  }
  minimum = maximum = value = nullptr;
  owned = false;
  valueSize = 0;
  kind = KindInteger;
  name[0] = unit[0] = '\0';
}

namespace {

// Kind, texts and three zeroed values of the given size; false without memory.
template <class T>
bool FillParameter(LSoundPluginParameter& p, int kind, T minimumValue, T maximumValue, const char* nameText,
                   const char* unitText) {
  // Releases the values of an earlier fill, so one description can serve for parameter after
  // parameter.
  p.Clear();
  p.kind = kind;
  LSoundPluginCopyText(p.name, nameText);
  LSoundPluginCopyText(p.unit, unitText);
  p.minimum = calloc(1, sizeof(T));
  p.maximum = calloc(1, sizeof(T));
  p.value = calloc(1, sizeof(T));
  // Set before the check below, so that Clear frees whichever of the three allocations succeeded.
  p.owned = true;
  if (!p.minimum || !p.maximum || !p.value) {
    p.Clear();
    return false;
  }
  p.valueSize = sizeof(T);
  *static_cast<T*>(p.minimum) = minimumValue;
  *static_cast<T*>(p.maximum) = maximumValue;
  return true;
}

}  // namespace

bool LSoundPluginParameter::SetInteger(int minimumValue, int maximumValue, const char* nameText, const char* unitText) {
  return FillParameter(*this, KindInteger, minimumValue, maximumValue, nameText, unitText);
}

bool LSoundPluginParameter::SetFloat(float minimumValue, float maximumValue, const char* nameText,
                                     const char* unitText) {
  return FillParameter(*this, KindFloat, minimumValue, maximumValue, nameText, unitText);
}

LSoundPlugin::~LSoundPlugin() = default;

void LSoundPlugin::GetName(char* name) { LSoundPluginCopyText(name, "Unnamed Effect"); }
int LSoundPlugin::GetMaxInt() { return 0; }
LSoundPlugin* LSoundPlugin::Clone() { return nullptr; }
bool LSoundPlugin::IsReady() { return true; }
int LSoundPlugin::GetParameterCount() { return 0; }
void LSoundPlugin::SetParameter(int, const void*) {}
void LSoundPlugin::GetParameter(int, LSoundPluginParameter&) {}

void LSoundPlugin::SaveSettings(LTaggedFileWriter& writer) {
  writer.WriteUInt8Chunk(kLSoundPluginTagEnabled, m_enabled ? 1 : 0);
  writer.WriteInt32Chunk(kLSoundPluginTagCommon, m_common);
}

void LSoundPlugin::SaveBaseContainer(LTaggedFileWriter& writer) {
  writer.BeginChunk(kLSoundPluginTagContainer, LChunkTypeContainer);
  // The qualified call avoids the virtual one, which would come back here from a derived
  // SaveSettings that calls this method.
  LSoundPlugin::SaveSettings(writer);
  writer.EndContainer(kLSoundPluginTagContainer);
}

void LSoundPlugin::LoadSettings(LTaggedFileReader&, LChunkReader& reader) {
  for (bool more = reader.IsValid(); more; more = reader.Next()) {
    // The size is tested along with the tag: a known tag with another length is skipped, and the
    // member keeps its value.
    if (reader.GetTag() == kLSoundPluginTagCommon && reader.GetSize() == 4)
      m_common = reader.ReadInt32(m_common);
    else if (reader.GetTag() == kLSoundPluginTagEnabled && reader.GetSize() == 1)
      m_enabled = reader.ReadUInt8(m_enabled ? 1 : 0) != 0;
    else
      reader.Skip();
  }
}

bool LSoundPlugin::LoadSettingsUnchunked(LReadFileBuffered&, std::string*) { return true; }
int LSoundPlugin::GetMaxInt2() { return 1; }
bool LSoundPlugin::HasEditor() { return false; }
void LSoundPlugin::CloseEditor() {}
void LSoundPlugin::GetEditorSize(int*, int*) {}
int LSoundPlugin::GetFactoryPresetCount() { return 0; }
void LSoundPlugin::GetFactoryPresetName(int, char*) {}
void LSoundPlugin::SelectFactoryPreset(int) {}
int LSoundPlugin::GetSelectedFactoryPreset() { return -1; }
void LSoundPlugin::RestoreDefault() {}

void LSoundPluginSampleRate::Apply(LSoundSource& out, const LSoundSource& in) {
  LSoundSourceConvertSampleRate(m_rate, m_approximatePhases).Apply(out, in);
}

void LSoundPluginChannels::Apply(LSoundSource& out, const LSoundSource& in) {
  LSoundSourceConvertChannels(m_channels).Apply(out, in);
}

void LSoundPluginLimit::Apply(LSoundSource& out, const LSoundSource& in) {
  LSoundSourceLimitAmplitude(m_bound).Apply(out, in);
}

/*
 * Connects the output settings to the three places they can be kept and turns encoder parameters
 * into XML attributes and back. Each load or save wraps its target in a short-lived store object
 * and hands it to LoadFrom or SaveTo, which see the place only through the store interface. The
 * stores own nothing: they point at a section name, record or element that must outlive them.
 * Encoder parameters take another path, with one field table driving both directions so that
 * attribute names and types agree.
 */
#include "media/encode/output_settings_store.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings/file_store.h"
#include "core/settings/settings.h"
#include "core/text/utf.h"
#include "core/text/xml.h"

// Existence is tested separately because the get call returns its default, an empty text, for a
// missing key. A key stored as empty text therefore still gives true. The buffer is emptied first,
// so it holds a valid string on false too.
bool LOutputSettingsSectionStore::Read(const char* key, char* out260) const {
  out260[0] = 0;
  if (!LUserSettingTestExists(m_section, key)) return false;
  _LUserSettingGetString(m_section, key, "", out260);
  return true;
}

bool LOutputSettingsSectionStore::Write(const char* key, const char* value) {
  return LUserSettingSetString(m_section, key, value);
}

bool LOutputSettingsRecordStore::Read(const char* key, char* out260) const {
  out260[0] = 0;
  if (!m_record.FindField(key)) return false;
  m_record.GetString(key, "", out260);
  return true;
}

// A store built from a const record has a null m_writable, so writes fail here instead of altering
// the record.
bool LOutputSettingsRecordStore::Write(const char* key, const char* value) {
  if (!m_writable) return false;
  m_writable->SetString(key, value);
  return true;
}

bool LOutputSettingsRecordStore::WriteDouble(const char* key, double value, const char* format) {
  if (!m_writable) return false;
  // Only the high-precision values use the record's own double text; the
  // others keep the text every other store gets.
  if (strcmp(format, "%.16f") == 0) {
    m_writable->SetDouble(key, value);
    return true;
  }
  return LOutputSettingsStore::WriteDouble(key, value, format);
}

bool LOutputSettingsRecordStore::WriteInt64(const char* key, int64_t value) {
  if (!m_writable) return false;
  m_writable->SetInt64(key, value);
  return true;
}

namespace {

// Scans the children in order and compares keys case-sensitively; null when none matches.
const LXMLElement* FindSetting(const LXMLElement& element, const char* key) {
  const LXMLElement* found = nullptr;
  for (LXMLElement::ConstNamedElementIterator it(element, kLVideoOutputSettingElement); it; it.Next())
    if (strcmp(it->attributes.Lookup("key", ""), key) == 0)
      found = it.Get();  // the last one wins, as when writing twice
  return found;
}

}  // namespace

bool LOutputSettingsXMLStore::Read(const char* key, char* out260) const {
  out260[0] = 0;
  const LXMLElement* setting = FindSetting(m_element, key);
  if (!setting) return false;
  utf8strlcpy(out260, setting->attributes.Lookup("value", ""), 260);
  return true;
}

// Updates the same child that Read would return, so a key keeps one child however often it is
// written. A new child is added only when the key is absent.
bool LOutputSettingsXMLStore::Write(const char* key, const char* value) {
  if (!m_writable) return false;
  // The cast is sound because the search starts from m_writable, which is not const.
  LXMLElement* setting = const_cast<LXMLElement*>(FindSetting(*m_writable, key));
  if (!setting) {
    setting = m_writable->AddElement(kLVideoOutputSettingElement);
    if (!setting) return false;
    setting->attributes.SetAt("key", key);
  }
  setting->attributes.SetAt("value", value ? value : "");
  return true;
}

void VideoOutputSettings::Load() {
  if (!section[0]) return;
  LoadFrom(formatId, LOutputSettingsSectionStore(section));
}

// The format may differ from formatId, which stays unchanged.
bool VideoOutputSettings::SaveFormat(int format) {
  if (!section[0]) return false;
  LOutputSettingsSectionStore store(section);
  return SaveTo(format, store);
}

void VideoOutputSettings::LoadFromRecord(int format, const LFileStoreDataRecord& record) {
  LoadFrom(format, LOutputSettingsRecordStore(record));
}

void VideoOutputSettings::SaveToRecord(LFileStoreDataRecord& record) const {
  LOutputSettingsRecordStore store(record);
  SaveTo(formatId, store);
}

LXMLElement* VideoOutputSettings::SaveToXML(LXMLElement& parent) const {
  LXMLElement* element = parent.AddElement(kLVideoOutputSettingsElement);
  if (!element) return nullptr;
  char text[32];
  snprintf(text, sizeof(text), "%d", formatId);
  // LoadFromXML refuses an element without this attribute, since the format decides which keys are
  // read.
  element->attributes.SetAt("format", text);
  LOutputSettingsXMLStore store(*element);
  SaveTo(formatId, store);
  return element;
}

bool VideoOutputSettings::LoadFromXML(const LXMLElement& element) {
  if (!element.name || strcmp(element.name, kLVideoOutputSettingsElement) != 0) return false;
  const char* format = element.attributes.Lookup("format", "");
  char* end = nullptr;
  const long id = strtol(format, &end, 10);
  // The whole text must be a number: "12x" stops at 'x' and is refused, as is an empty text. The
  // range check also keeps the cast to int lossless. All checks come before LoadFrom, so a refused
  // element changes nothing.
  if (!format[0] || *end || id < -1 || id > 1000) return false;
  LoadFrom(int(id), LOutputSettingsXMLStore(element));
  return true;
}

// VideoEncoderParams as attributes.

namespace {

// Describes one member by its byte offset. The kind must match the member's real type, because the
// loops below read and write raw memory by it.
struct ParamsField {
  const char* name;
  char kind;  // 'i' int32, 'b' bool, 'u' uint8, 'd' double
  size_t offset;
};

#define FIELD(name, kind, member) \
  { name, kind, offsetof(VideoEncoderParams, member) }
// Adjacent literals join, so the prefix "videoRate" with "Bitrate" gives the attribute
// "videoRateBitrate".
#define RATE(prefix, member)                                                                                \
  FIELD(prefix "UseQualityScale", 'b', member.useQualityScale),                                             \
      FIELD(prefix "QualityScale", 'i', member.qualityScale), FIELD(prefix "Bitrate", 'i', member.bitrate), \
      FIELD(prefix "LosslessType", 'i', member.losslessType), FIELD(prefix "Live", 'b', member.liveFlag),   \
      FIELD(prefix "UseKeyFrameInterval", 'b', member.useKeyFrameInterval),                                 \
      FIELD(prefix "KeyFrameInterval", 'i', member.keyFrameInterval),                                       \
      FIELD(prefix "MinFrameRate", 'd', member.minFrameRate), FIELD(prefix "MaxBitrate", 'i', member.maxBitrate)

// A member missing from this table is neither saved nor loaded. Renaming an entry makes elements
// saved under the old name load as the cleared value.
const ParamsField kParamsFields[] = {
    FIELD("videoCodec", 'i', videoCodec),
    FIELD("audioCodec", 'i', audioCodec),
    RATE("videoRate", video),
    FIELD("rawKeyFrameInterval", 'i', rawKeyFrameInterval),
    RATE("audioRate", audio),
    FIELD("audioBitrate", 'i', audioBitrate),
    FIELD("sampleRate", 'i', sampleRate),
    FIELD("channels", 'u', channels),
    FIELD("outputChannels", 'u', outputChannels),
    FIELD("storesVideoConfig", 'b', storesVideoConfig),
    FIELD("storesAudioConfig", 'b', storesAudioConfig),
};

#undef RATE
#undef FIELD

}  // namespace

LXMLElement* VideoEncoderParams::SaveToXML(LXMLElement& parent) const {
  LXMLElement* element = parent.AddElement(kLVideoEncoderParamsElement);
  if (!element) return nullptr;
  const char* base = reinterpret_cast<const char*>(this);
  for (const ParamsField& field : kParamsFields) {
    char text[64];
    const char* at = base + field.offset;
    switch (field.kind) {
      case 'i': {
        int32_t value;
        memcpy(&value, at, sizeof(value));
        snprintf(text, sizeof(text), "%d", value);
        break;
      }
      case 'b':
        snprintf(text, sizeof(text), "%d", *reinterpret_cast<const bool*>(at) ? 1 : 0);
        break;
      case 'u':
        snprintf(text, sizeof(text), "%u", unsigned(*reinterpret_cast<const uint8_t*>(at)));
        break;
      default: {
        double value;
        memcpy(&value, at, sizeof(value));
        // Seventeen significant digits let a double survive the round trip exactly.
        snprintf(text, sizeof(text), "%.17g", value);
        break;
      }
    }
    element->attributes.SetAt(field.name, text);
  }
  return element;
}

// The name is checked before Clear, so an element of another kind leaves the current values alone.
bool VideoEncoderParams::LoadFromXML(const LXMLElement& element) {
  if (!element.name || strcmp(element.name, kLVideoEncoderParamsElement) != 0) return false;
  Clear();
  char* base = reinterpret_cast<char*>(this);
  for (const ParamsField& field : kParamsFields) {
    const char* text = element.attributes.Lookup(field.name, "");
    // An empty attribute counts as missing and keeps the cleared value.
    if (!text[0]) continue;
    char* at = base + field.offset;
    switch (field.kind) {
      case 'i': {
        const int32_t value = int32_t(strtol(text, nullptr, 10));
        memcpy(at, &value, sizeof(value));
        break;
      }
      case 'b':
        *reinterpret_cast<bool*>(at) = text[0] != '0';
        break;
      case 'u': {
        // Clamped before narrowing, so 300 becomes 255 rather than wrapping to 44, and -5 becomes
        // 0.
        const long value = strtol(text, nullptr, 10);
        *reinterpret_cast<uint8_t*>(at) = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        break;
      }
      default: {
        const double value = strtod(text, nullptr);
        memcpy(at, &value, sizeof(value));
        break;
      }
    }
  }
  // Done after the loop, when both levels are final. A stored 7 becomes 3, while a missing level
  // stays at the cleared 0, which is within range.
  video.qualityScale = LClampQualityScale(video.qualityScale);
  audio.qualityScale = LClampQualityScale(audio.qualityScale);
  return true;
}

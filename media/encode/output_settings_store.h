// The places output settings are kept: a section of the settings store, a
// named record, an XML element.
#pragma once

#include "media/encode/output_settings.h"

// A section of the current user's settings store ("<section>/<key>").
class LOutputSettingsSectionStore : public LOutputSettingsStore {
 public:
  explicit LOutputSettingsSectionStore(const char* section) : m_section(section) {}
  bool Read(const char* key, char* out260) const override;
  bool Write(const char* key, const char* value) override;

 private:
  const char* m_section;
};

// A named record (export presets); doubles and 64-bit numbers go through the
// record's own setters. Writes need a record that is not const.
class LOutputSettingsRecordStore : public LOutputSettingsStore {
 public:
  explicit LOutputSettingsRecordStore(const LFileStoreDataRecord& record) : m_record(record) {}
  explicit LOutputSettingsRecordStore(LFileStoreDataRecord& record) : m_record(record), m_writable(&record) {}
  bool Read(const char* key, char* out260) const override;
  bool Write(const char* key, const char* value) override;
  bool WriteDouble(const char* key, double value, const char* format) override;
  bool WriteInt64(const char* key, int64_t value) override;
  bool IsRecord() const override { return true; }

 private:
  const LFileStoreDataRecord& m_record;
  LFileStoreDataRecord* m_writable = nullptr;
};

// The <Setting key="..." value="..."/> children of an XML element. Writes
// need an element that is not const; a key written twice keeps the last value.
class LOutputSettingsXMLStore : public LOutputSettingsStore {
 public:
  explicit LOutputSettingsXMLStore(const LXMLElement& element) : m_element(element) {}
  explicit LOutputSettingsXMLStore(LXMLElement& element) : m_element(element), m_writable(&element) {}
  bool Read(const char* key, char* out260) const override;
  bool Write(const char* key, const char* value) override;

 private:
  const LXMLElement& m_element;
  LXMLElement* m_writable = nullptr;
};

inline constexpr const char* kLVideoOutputSettingsElement = "VideoOutputSettings";
inline constexpr const char* kLVideoOutputSettingElement = "Setting";
inline constexpr const char* kLVideoEncoderParamsElement = "VideoEncoderParams";

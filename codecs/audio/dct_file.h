// Dictation files (".dct"): a header of texts, notes and attached files,
// then one or more audio channels, each an opaque block (a mono WAV file in
// the dictations we write). We write plain files; encrypted ones are read
// up to their texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class LProcessInterface;

struct LDCTDataBlock {
  std::vector<uint8_t> data;
  std::string name;  // attachments
};

struct LDCTHeader {
  LDCTHeader() { Clear(); }
  virtual ~LDCTHeader() = default;
  virtual void Clear();

  uint32_t value1 = 0, value2 = 0;  // kept as read
  bool headerOnly = false;
  std::string texts[11];  // each at most 255 bytes in the file
  uint32_t creationTime = 0;
  uint8_t byte = 50;
  std::string notes;  // line breaks are single LF
  std::vector<LDCTDataBlock> attachments;
};

struct LDCTReadHeader : LDCTHeader {
  void Clear() override;
  int version = 0;
  uint32_t length = 0;
  // -1 nothing read, 0 plain, 1 encrypted (no key given), 2 key accepted,
  // 3 key wrong.
  int keyState = -1;
};

class LDCTFile {
 public:
  // The header and channels belong to the caller. No key: encrypted files
  // are read up to their texts (key state 1), never decoded.
  LDCTFile(const char* path, LDCTHeader& header, std::vector<LDCTDataBlock>& channels)
      : m_path(path), m_header(header), m_channels(channels) {}

  // 0 done, 2 failed with the reason in the job's error text.
  int Load(LProcessInterface& job);
  int Save(LProcessInterface& job);
  int GetSavedVersion() const { return m_version; }

 private:
  std::string m_path;
  LDCTHeader& m_header;
  std::vector<LDCTDataBlock>& m_channels;
  int m_version = 0;
};

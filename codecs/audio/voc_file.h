// Creative Voice (".voc") files: the sound and silence blocks of the file
// played as one source, in 8- and 16-bit PCM, G.711 and the 2-, 3- and
// 4-bit ADPCM codecs.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/audio/sound_file.h"

// Error of a file with too many sound and silence blocks.
constexpr uchar kVocErrorTooManyBlocks = 8;
// A file holds at most this many sound and silence blocks.
constexpr int kVocMaxEntries = 49;

struct VocBlockEntry {
  int32_t offset = 0;  // of the block's samples
  int32_t size = 0;    // bytes
  int64_t frames = 0;
  int32_t repeat = 0;  // times played again after the first
  bool silence = false;
};

class LSoundSourceCreativeVoice : public LSoundSourceBase {
 public:
  // Takes over the descriptor.
  LSoundSourceCreativeVoice(int fd, int rate, uchar channels, float peak, int codec,
                            std::vector<VocBlockEntry> entries);
  ~LSoundSourceCreativeVoice() override;
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t frame) override;

 private:
  // Decodes n frames of the current entry from its current offset.
  void Decode(float* out, int64_t n);
  void DecodeAdpcm(float* out, int64_t n);
  // Reads n bytes into m_bytes; the bytes read.
  int64_t ReadBytes(int64_t n);
  int64_t EntryByteOffset(int64_t frames) const;

  int m_fd;
  int m_codec;
  int64_t m_length = 0;
  int64_t m_position = 0;
  std::vector<VocBlockEntry> m_entries;
  size_t m_entry = 0;
  int64_t m_entryOffset = 0;
  int m_repeatIteration = 0;
  bool m_referenceTaken = false;
  int m_predictor[256] = {};
  int m_step[256] = {};
  std::vector<uint8_t> m_bytes;
  std::vector<int> m_values;
};

// The source, or a silent source with error 4 (cannot open), 3 (short
// header, wrong signature, no sound), 5 (a voice-recorder file of another
// kind, for the decoder component) or 8 (too many blocks).
LSoundSource& OpenCreativeVoiceFile(LSoundSource& out, const char* path);

// ".moh" files (11025 Hz mono in chunks of an adaptive predictive code of
// 8- or 12-bit samples) and the source that plays sources one after
// another.
#pragma once

#include <cstdint>
#include <vector>

#include "media/sound/sound_source.h"

struct LSoundSequencePart {
  LSoundSource source;
  int64_t durationMs = 0;  // the silence of a part whose source fails
};
using LSoundSequenceList = std::vector<LSoundSequencePart>;

void LSoundSourceSequenceAppend(LSoundSequenceList& list, const LSoundSource& source);

class LSoundSourceSequence : public LSoundSourceBase {
 public:
  LSoundSourceSequence(const LSoundSequenceList& list, int rate, uchar channels);
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  bool IsLive() override;
  void WaitForData(unsigned ms) override;

 private:
  bool Usable(size_t part) const;
  int64_t PartLength(size_t part);
  // Makes the part current at offset frames into it.
  void MakeCurrent(size_t part, int64_t offset);

  LSoundSequenceList m_parts;
  size_t m_part = 0;
  LSoundSource m_current;  // adapted to our format; empty for a failing part
  int64_t m_silence = 0;   // pending frames of a failing part
  int64_t m_position = 0;
};

LSoundSource& LSoundSourceSequenceCreate(LSoundSource& out, const LSoundSequenceList& list, int rate, uchar channels);

// Decodes every chunk into a temporary file of its own (unique names,
// removed as soon as they are open) and plays them in order. A file that
// cannot be opened gives a sequence without parts; a damaged chunk is kept
// but ends the file.
LSoundSource& OpenMohSoundFile(LSoundSource& out, const char* path);

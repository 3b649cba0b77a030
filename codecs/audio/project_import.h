// Audio-editor projects (".aup"): the block files of every track placed at
// their start positions, the tracks combined into one mono source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sound/sound_source.h"

class LProcessInterface;

// One track's timeline: block files and silences one after another, at the
// track's rate, mono. Blocks are opened one at a time while played.
class LSoundSourceBlockTrack : public LSoundSourceBase {
 public:
  explicit LSoundSourceBlockTrack(int rate);
  // Inserts a block of length frames at position: a part spanning the
  // position is split and what follows moves on; a position beyond the end
  // is reached through silence.
  void Insert(int64_t position, const std::string& blockPath, int64_t length);
  bool IsEmpty() const { return m_parts.empty(); }

  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override { m_position = frame; }

 private:
  struct Part {
    std::string path;  // empty: silence
    int64_t offset;    // first frame of the block used
    int64_t length;
  };
  // The part's block as a mono source at our rate; reused while it stays
  // current.
  LSoundSource& OpenPart(size_t index);

  std::vector<Part> m_parts;
  int64_t m_position = 0;
  size_t m_openPart = SIZE_MAX;
  LSoundSource m_open;
  std::vector<float> m_scratch;
};

// Always yields a source: the shared silent source (error 1) for a file
// without a project, a stop through the job, or a project without tracks;
// a silent source with error 3 for a data folder name that leaves the
// project's folder. Block names that would leave it are skipped.
LSoundSource& ImportAudacityProject(LSoundSource& out, LProcessInterface* job, const char* path);

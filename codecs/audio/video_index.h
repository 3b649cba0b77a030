// The video index: every packet of a file's video stream read once, with
// its decode and presentation times, byte position and key-frame flag. It
// gives files that FFmpeg cannot position by time alone (program and
// transport streams, VOB, animated GIF) a trustworthy duration, and lets the
// indexed reader (ffmpeg_indexed_reader.h) seek to the exact picture.
#pragma once

#include <cstdint>

class LProcessInterface;

#pragma pack(push, 1)
struct LVideoIndexEntry {
  int64_t time = 0;       // decode time (stream time base), corrected
  int64_t pts = 0;        // presentation time, or the no-time value
  int64_t position = -1;  // byte position, -1 when unknown
  uint8_t keyFrame = 0;
};
#pragma pack(pop)

// A growable array of entries over the large-array rule: a growth the free
// heap cannot take leaves it empty (count 0).
class LVideoIndexEntries {
 public:
  LVideoIndexEntries() = default;
  ~LVideoIndexEntries();
  LVideoIndexEntries(const LVideoIndexEntries&) = delete;
  LVideoIndexEntries& operator=(const LVideoIndexEntries&) = delete;

  // Capacity for at least n entries; false (and empty) when it cannot be had.
  bool Reserve(int64_t n);
  // Appends; false (and empty) when the array cannot grow.
  bool Append(const LVideoIndexEntry& entry);
  // Copies other's entries; false when the memory is not there.
  bool CopyFrom(const LVideoIndexEntries& other);
  void Clear();
  int64_t GetCount() const { return m_count; }
  LVideoIndexEntry& operator[](int64_t i) { return m_data[i]; }
  const LVideoIndexEntry& operator[](int64_t i) const { return m_data[i]; }

 private:
  LVideoIndexEntry* m_data = nullptr;
  int64_t m_count = 0;
  int64_t m_capacity = 0;
};

struct LVideoIndex {
  int64_t durationMs = 0;
  LVideoIndexEntries entries;
  void Reset() {
    durationMs = 0;
    entries.Clear();
  }
};

struct VideoIndexRequest {
  const char* path = nullptr;
  LVideoIndex* index = nullptr;
};

// Builds the index as a progress task: 0 done, 1 stopped by job, 2 failed
// (no file, no video stream, no packet, no memory).
int BuildVideoIndex(LProcessInterface* job, VideoIndexRequest* request);

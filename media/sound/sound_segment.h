// Clips: ordered lists of segments cut from sound cache slots and gaps of
// silence, and the source that plays a clip as one continuous sound.
#pragma once

#include <cstdint>
#include <vector>

#include "media/sound/sound_cache.h"
#include "media/sound/sound_source.h"

class LProcessInterface;

struct LSoundClipSegment {
  LSoundClipSegment() : slot(LSoundCacheSlot::None()) {}
  LSoundClipSegment(const LSoundCacheSlot& s, int64_t frames, float g, int64_t start)
      : slot(s), length(frames), gain(g), offset(start) {}

  // kLSoundSlotNone for a gap of silence.
  LSoundCacheSlot slot;
  int64_t length = 0;
  float gain = 1.0f;
  // Frames into the slot's sound file.
  int64_t offset = 0;
};

class LSoundClip {
public:
  LSoundClip() = default;
  LSoundClip(const LSoundClip&) = default;
  LSoundClip& operator=(const LSoundClip&) = default;
  virtual ~LSoundClip() = default;

  // The clip becomes exactly that segment, at that format.
  void Assign(const LSoundClipSegment& segment, int rate, uchar channels);
  // Copies of the other clip's segments at a frame position: a segment there
  // is split, a position beyond the end is reached with a gap, a negative
  // one puts a gap of its size after the inserted segments.
  void Insert(int64_t position, const LSoundClip& other);
  void Clear() { m_segments.clear(); }

  // Renders the source into a new slot ("Process Audio") and makes the clip
  // that one segment at the source's format. 0 done, 1 cancelled, 2 failed;
  // the clip is left as it was unless the render succeeded.
  static int CacheSource(LProcessInterface& job, LSoundClip& clip, const LSoundSource& source);
  // A source over a copy of the clip.
  static void CreateSource(LSoundSource& out, const LSoundClip& clip);

  int GetSampleRate() const { return m_sampleRate; }
  uchar GetChannels() const { return m_channels; }
  const std::vector<LSoundClipSegment>& GetSegments() const { return m_segments; }
  int64_t GetLength() const;

private:
  int m_sampleRate = 44100;
  uchar m_channels = 1;
  std::vector<LSoundClipSegment> m_segments;
};

// Silence of a given length; positions are stored as given.
class LSoundClipGapSource : public LSoundSourceBase {
public:
  LSoundClipGapSource(int rate, uchar channels, int64_t length)
      : LSoundSourceBase(rate, channels, 0.0f), m_length(length) {}

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t frame) override { m_position = frame; }

private:
  int64_t m_position = 0;
  int64_t m_length;
};

// One segment of a clip: a gap, or the slot's sound file from the segment's
// offset on. Carries error 2 when its file cannot be read.
class LSoundClipSegmentSource : public LSoundSourceBase {
public:
  LSoundClipSegmentSource(const LSoundClipSegment* segment, int rate, uchar channels);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override { return m_segment->length; }
  void SetPosition(int64_t frame) override;

private:
  const LSoundClipSegment* m_segment;
  LSoundSource m_inner;
};

// Plays a clip's segments one after another; past the end it reads silence
// while its position keeps counting. An empty clip carries error 1; a
// segment that cannot be read sets error 2.
class LSoundClipSource : public LSoundSourceBase {
public:
  explicit LSoundClipSource(const LSoundClip& clip);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;

private:
  void Restart();
  void OpenNextSegment();

  LSoundClip m_clip;
  size_t m_next = 0;
  LSoundSource m_current;
  bool m_hasCurrent = false;
  int64_t m_base = 0;
};

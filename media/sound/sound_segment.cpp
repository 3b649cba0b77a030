/*
 * Edits sound as a list of segments that refer to cached sound files, and plays that list as one
 * stream. Inserting changes only the segment records, so no samples are copied. For playback, a
 * clip source keeps its own copy of the clip and opens one segment at a time; the segment source
 * wraps either silence or a slot's file and shifts positions by the segment's offset. Segments are
 * opened in order, so a seek to before the open one starts again from the first.
 */
#include "media/sound/sound_segment.h"

#include <string.h>

#include <algorithm>

#include "core/threads/process_interface.h"
#include "media/sound/temp_file_sound.h"

namespace {

LSoundClipSegment GapSegment(int64_t frames) {
  return LSoundClipSegment(LSoundCacheSlot::None(), frames, 1.0f, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// LSoundClip

void LSoundClip::Assign(const LSoundClipSegment& segment, int rate, uchar channels) {
  // The argument may refer to an element of m_segments, which clear() would destroy before it was
  // stored.
  LSoundClipSegment copy = segment;
  m_segments.clear();
  m_segments.push_back(std::move(copy));
  m_sampleRate = rate;
  m_channels = channels;
}

int64_t LSoundClip::GetLength() const {
  int64_t total = 0;
  for (const LSoundClipSegment& segment : m_segments) total += segment.length;
  return total;
}

void LSoundClip::Insert(int64_t position, const LSoundClip& other) {
  // Copied first: the other clip may be this one.
  const std::vector<LSoundClipSegment> copies = other.m_segments;
  // A clip that already has segments keeps its own format, and inserted segments are later opened
  // at that format.
  if (m_segments.empty()) {
    m_sampleRate = other.m_sampleRate;
    m_channels = other.m_channels;
  }
  // What remains of the position after the segments passed so far. With lengths 100 and 50,
  // position 120 becomes 20 and splits the second segment.
  int64_t a = position;
  for (size_t i = 0; i < m_segments.size(); ++i) {
    if (a <= 0) {
      std::vector<LSoundClipSegment> inserted = copies;
      if (a < 0) inserted.push_back(GapSegment(-a));
      m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(i), inserted.begin(), inserted.end());
      return;
    }
    if (a >= m_segments[i].length) {
      a -= m_segments[i].length;
      continue;
    }
    // Copied before the head is shortened. Cutting a segment of offset 20 and length 1000 at 400
    // leaves a head at 20 with 400 frames and a tail at 420 with 600.
    LSoundClipSegment tail = m_segments[i];
    tail.offset += a;
    tail.length -= a;
    m_segments[i].length = a;
    std::vector<LSoundClipSegment> inserted = copies;
    inserted.push_back(std::move(tail));
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(i + 1), inserted.begin(), inserted.end());
    return;
  }
  if (a > 0) m_segments.push_back(GapSegment(a));
  m_segments.insert(m_segments.end(), copies.begin(), copies.end());
}

int LSoundClip::CacheSource(LProcessInterface& job, LSoundClip& clip, const LSoundSource& source) {
  LSoundCacheSlot slot;
  if (!slot.IsReal()) {
    job.SetError("The sound cache has no free slot.");
    return 2;
  }
  int64_t frames = 0;
  const int result = LSoundCache::Get().RenderToSlot(job, source, slot.Get(), &frames);
  // A cancelled or failed render returns before Assign, so the clip keeps its segments.
  if (result != 0) return result;
  const bool empty = source.IsNull();
  clip.Assign(LSoundClipSegment(slot, frames, 1.0f, 0), empty ? kLSoundDefaultRate : source->GetSampleRate(),
              empty ? 1 : source->GetChannels());
  return clip.m_segments.empty() ? 2 : 0;
}

void LSoundClip::CreateSource(LSoundSource& out, const LSoundClip& clip) { out = new LSoundClipSource(clip); }

// ---------------------------------------------------------------------------
// Sources

void LSoundClipGapSource::Read(float* buffer, int64_t frames) {
  // A negative count would turn into a huge size in the memset.
  if (frames <= 0) return;
  memset(buffer, 0, static_cast<size_t>(frames * GetChannels()) * sizeof(float));
  m_position += frames;
}

// Keeps the pointer, not a copy, so the segment must outlive this source and must not move in its
// vector.
LSoundClipSegmentSource::LSoundClipSegmentSource(const LSoundClipSegment* segment, int rate, uchar channels)
    : LSoundSourceBase(rate, channels, kLSoundUnknownPeak), m_segment(segment) {
  if (!segment->slot.IsReal()) {
    // A gap; a segment whose slot never existed plays as one too.
    if (segment->slot.Get() != kLSoundSlotNone) SetError(LSoundErrorInner);
    m_inner = new LSoundClipGapSource(rate, channels, segment->length);
  } else {
    m_inner = new LSoundCacheFileSource(segment->slot.Get(), rate, channels, segment->gain);
    if (m_inner->GetError() != LSoundErrorNone) SetError(LSoundErrorInner);
  }
  m_inner->SetPosition(segment->offset);
}

// Not limited to the segment's length: a longer read runs on into the slot's file, so the caller
// has to stop at the border.
void LSoundClipSegmentSource::Read(float* buffer, int64_t frames) { m_inner->Read(buffer, frames); }

int64_t LSoundClipSegmentSource::GetPosition() { return m_inner->GetPosition() - m_segment->offset; }

void LSoundClipSegmentSource::SetPosition(int64_t frame) { m_inner->SetPosition(frame + m_segment->offset); }

LSoundClipSource::LSoundClipSource(const LSoundClip& clip)
    : LSoundSourceBase(clip.GetSampleRate(), clip.GetChannels(), kLSoundUnknownPeak), m_clip(clip) {
  Restart();
}

void LSoundClipSource::Restart() {
  m_next = 0;
  m_base = 0;
  m_current.Reset();
  m_hasCurrent = false;
  if (m_clip.GetSegments().empty()) {
    SetError(LSoundErrorEmpty);
    return;
  }
  OpenNextSegment();
}

void LSoundClipSource::OpenNextSegment() {
  // Every segment counts with its own length, readable or not, so the
  // segments after it keep their places.
  if (m_hasCurrent) m_base += m_current->GetLength();
  // The pointer stays valid because m_clip is not changed after construction. Callers make sure
  // that m_next is in range.
  m_current = new LSoundClipSegmentSource(&m_clip.GetSegments()[m_next], GetSampleRate(), GetChannels());
  // Found only on opening, so an unreadable later segment is reported once playback or a seek
  // reaches it.
  if (m_current->GetError() != LSoundErrorNone) SetError(LSoundErrorInner);
  m_hasCurrent = true;
  ++m_next;
}

int64_t LSoundClipSource::GetPosition() { return m_hasCurrent ? m_base + m_current->GetPosition() : m_base; }

int64_t LSoundClipSource::GetLength() { return m_clip.GetLength(); }

void LSoundClipSource::Read(float* buffer, int64_t frames) {
  if (frames <= 0) return;
  const int64_t channels = GetChannels();
  float* out = buffer;
  int64_t left = frames;
  while (left > 0) {
    if (!m_hasCurrent) {
      memset(out, 0, static_cast<size_t>(left * channels) * sizeof(float));
      return;
    }
    const int64_t available = m_current->GetLength() - m_current->GetPosition();
    if (available > 0) {
      const int64_t n = std::min(available, left);
      m_current->Read(out, n);
      out += n * channels;
      left -= n;
    } else if (m_next < m_clip.GetSegments().size()) {
      OpenNextSegment();
    } else {
      // Past the end: the last segment moves on over silence.
      m_current->Read(out, left);
      // The read above only moves the position; it may have fetched file frames beyond the
      // segment, which are overwritten here.
      memset(out, 0, static_cast<size_t>(left * channels) * sizeof(float));
      return;
    }
  }
}

void LSoundClipSource::SetPosition(int64_t frame) {
  if (frame == GetPosition()) return;
  if (frame < m_base) Restart();
  if (!m_hasCurrent) return;
  while (m_next < m_clip.GetSegments().size() && m_base + m_current->GetLength() < frame) OpenNextSegment();
  // A frame exactly on a border stays at the end of the earlier segment, and the next read opens
  // the following one.
  m_current->SetPosition(frame - m_base);
}

/*
 * Moves, copies and shares frames together with their time, flags and damage list, and keeps the
 * bookkeeping of which rows changed between pictures. Pictures are named by process-wide serials,
 * and a list means something only relative to the serial in its since field. Add keeps the spans
 * of one list sorted and apart; TakeDropped, the relay and the history join or renumber lists by
 * matching since against an earlier serial. Where that chain breaks, the result falls back to
 * wholly changed, or to false in the history.
 */
#include "media/video/video_frame.h"

#include <algorithm>
#include <atomic>

#include <utility>

void LVideoFrame::TakeFrom(LVideoFrame& other) {
  // Without this, a move onto itself would clear its own time, flags and damage below.
  if (&other == this) return;
  m_image.TakeFrom(other.m_image);
  m_time = other.m_time;
  m_flags = other.m_flags;
  m_damage = other.m_damage;
  other.m_time = 0;
  other.m_flags = 0;
  other.m_damage.SetWhole();
}

// Time, flags and damage are taken before the pixels, so they are already other's when take fails
// and false comes back. A source without pixels is no failure: this frame's pixels are freed and
// the result is true.
bool LVideoFrame::TakePixelsOf(const LVideoFrame& other, bool (LImageBuffer::*take)(const LImageBuffer&)) {
  if (&other == this) return true;
  m_time = other.m_time;
  m_flags = other.m_flags;
  m_damage = other.m_damage;
  if (!other.m_image.IsValid()) {
    m_image.Reset();
    return true;
  }
  return (m_image.*take)(other.m_image);
}

bool LVideoFrame::CopyFrom(const LVideoFrame& other) { return TakePixelsOf(other, &LImageBuffer::CopyFrom); }

bool LVideoFrame::ShareFrom(const LVideoFrame& other) { return TakePixelsOf(other, &LImageBuffer::ShareFrom); }

void LVideoFrame::Swap(LVideoFrame& other) {
  if (&other == this) return;
  m_image.Swap(other.m_image);
  std::swap(m_time, other.m_time);
  std::swap(m_flags, other.m_flags);
  std::swap(m_damage, other.m_damage);
}

void LVideoFrame::Reset() {
  m_image.Reset();
  m_time = 0;
  m_flags = 0;
  m_damage.SetWhole();
}

bool LVideoFrame::Allocate(const LImageFormat& format, int64_t timeMs, bool allocate) {
  bool ok = true;
  if (allocate)
    ok = m_image.Allocate(format) && m_image.IsValid();
  else
    m_image.SetFormat(format);
  // Set even when the allocation failed; flags and damage keep their earlier values.
  m_time = timeMs;
  return ok;
}

void LVideoFrame::AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0,
                              int64_t timeMs) {
  m_image.AttachStore(format, store, rowBytes0);
  m_time = timeMs;
}

void LVideoFrame::AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0,
                              uint64_t rowBytes1, uint64_t rowBytes2, int64_t timeMs) {
  m_image.AttachStoreWithStrides(format, store, rowBytes0, rowBytes1, rowBytes2);
  m_time = timeMs;
}

uint64_t LVideoFrameDamageSerial() {
  static std::atomic<uint64_t> next{0};
  // Relaxed order is enough because only uniqueness matters; the + 1 keeps 0 free to mean no
  // picture.
  return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

void LVideoFrameDamage::Add(int top, int bottom) {
  if (count < 0 || top >= bottom) return;
  // Insert in order, then merge what touches.
  int at = 0;
  while (at < count && spans[at].top < top) ++at;
  if (count == kMaxSpans) {
    // Full: fold the new span into its neighbour first.
    Span& near = at > 0 ? spans[at - 1] : spans[0];
    near.top = std::min(near.top, top);
    near.bottom = std::max(near.bottom, bottom);
  } else {
    // Shifted from the back so that no span is overwritten before it has moved.
    for (int i = count; i > at; --i) spans[i] = spans[i - 1];
    spans[at] = {top, bottom};
    ++count;
  }
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    // The <= also joins spans that merely touch: [0, 10) and [20, 30) with [8, 20) added become
    // [0, 30).
    if (kept > 0 && spans[i].top <= spans[kept - 1].bottom) {
      spans[kept - 1].bottom = std::max(spans[kept - 1].bottom, spans[i].bottom);
    } else {
      spans[kept++] = spans[i];
    }
  }
  count = kept;
  if (count < kMaxSpans) return;
  // Keep one place free: the two spans with the smallest gap become one.
  int best = 0;
  for (int i = 1; i + 1 < count; ++i) {
    // The strict comparison lets the earlier pair win when gaps are equal.
    if (spans[i + 1].top - spans[i].bottom < spans[best + 1].top - spans[best].bottom) best = i;
  }
  spans[best].bottom = spans[best + 1].bottom;
  for (int i = best + 1; i + 1 < count; ++i) spans[i] = spans[i + 1];
  --count;
}

void LVideoFrameDamage::TakeDropped(const LVideoFrameDamage& dropped) {
  if (IsWhole()) return;
  // The lists join only if this one counts from the dropped picture. With dropped 7 since 6 and
  // this 8 since 7, the result is 8 since 6 with the rows of both.
  if (dropped.IsWhole() || producer == nullptr || dropped.producer != producer || since != dropped.serial ||
      dropped.serial == 0) {
    SetWhole();
    return;
  }
  since = dropped.since;
  for (int i = 0; i < dropped.count; ++i) Add(dropped.spans[i].top, dropped.spans[i].bottom);
}

// m_shown holds the upstream's number and m_out the number given downstream; they part at a
// repeat. If picture 5 went out as 5, its repeat goes out as, say, 6 since 5 with no rows, and
// upstream picture 7 since 5 then goes out as 7 since 6.
void LVideoFrameDamageRelay::Relay(LVideoFrameDamage& damage, const void* upstream, const void* self) {
  const bool described = upstream != nullptr && damage.producer == upstream && damage.serial != 0;
  if (described && m_out != 0 && damage.serial == m_shown) {
    // The picture shown last, again.
    const uint64_t serial = LVideoFrameDamageSerial();
    damage.SetEmpty(self, serial, m_out);
    m_out = serial;
    return;
  }
  if (described && m_out != 0 && !damage.IsWhole() && damage.since == m_shown) {
    damage.producer = self;
    damage.since = m_out;
    m_shown = m_out = damage.serial;
    return;
  }
  // Both numbers are read before SetWhole clears the serial. An undescribed frame gets a fresh
  // number, so that its readers can still name it.
  m_shown = described ? damage.serial : 0;
  m_out = described ? damage.serial : LVideoFrameDamageSerial();
  damage.SetWhole();
  damage.producer = self;
  damage.serial = m_out;
}

void LVideoFrameDamageHistory::Add(uint64_t serial, uint64_t since, const LVideoFrameDamage& rows) {
  Entry& entry = m_entries[m_next];
  m_next = (m_next + 1) % kFrames;
  entry.serial = serial;
  entry.since = since;
  entry.rows = rows;
}

// Walks back from to: with lists 8 since 5 and 5 since 3, rows from 3 to 8 are the union of both.
// Rows must come in with a count of 0 or more, as Add ignores a whole list, and may be partly
// filled when the result is false. Equal numbers give true and add nothing.
bool LVideoFrameDamageHistory::RowsSince(uint64_t from, uint64_t to, LVideoFrameDamage& rows) const {
  uint64_t at = to;
  for (int n = 0; n < kFrames && at != from; ++n) {
    const Entry* found = nullptr;
    for (const Entry& entry : m_entries) {
      if (entry.serial == at && entry.serial != 0) found = &entry;
    }
    if (!found || found->rows.IsWhole()) return false;
    for (int i = 0; i < found->rows.count; ++i) rows.Add(found->rows.spans[i].top, found->rows.spans[i].bottom);
    at = found->since;
  }
  return at == from;
}

void LVideoFrameDamageHistory::Clear() {
  // A zero serial is enough to retire an entry, because RowsSince skips those.
  for (Entry& entry : m_entries) entry.serial = 0;
  m_next = 0;
}

/*
 * Converts between ticks and time over a tempo map, and plays back tracks of events merged with
 * the tempo changes. Each track's queue keeps its own read index, and the sequence keeps an index
 * of the pending tempo change; GetEvents takes the earliest of these and advances the one it used.
 * SetPosition moves all of them together and has each queue put the controller values in force
 * back at the new tick. Playback relies on queues in tick order, so events appended out of order
 * need Sort before positioning or reading.
 */
#include "media/sound/midi_sequence.h"

#include <algorithm>
#include <climits>
#include <cstdio>

// The high four bits of the status give the kind of message and the low four the channel, so the
// mask matches a controller on any channel.
bool LMIDIEventIsSustain(const LMIDIEvent& e) { return (e.status & 0xF0) == 0xB0 && e.data1 == 64; }
bool LMIDIEventIsController65(const LMIDIEvent& e) { return (e.status & 0xF0) == 0xB0 && e.data1 == 65; }
bool LMIDIEventIsPan(const LMIDIEvent& e) { return (e.status & 0xF0) == 0xB0 && e.data1 == 10; }
bool LMIDIEventIsNonEmpty(const LMIDIEvent& e) { return e.status || e.data1 || e.data2; }

// ---- tempo map ----

namespace {

// The time of a tick over the tempo map, in units of `scale` microseconds
// per quarter and tick (1000 / tpq for nanoseconds, 1 / (tpq x 1000) for
// milliseconds).
double TimeOfTick(int tick, double scale, const LMIDITempoMap& tempo) {
  // Each stretch between changes is added at the tempo in force. With 480 ticks per quarter and a
  // change to 250000 at tick 960, tick 1440 is 960 ticks at 500000 (1 s) plus 480 at 250000 (0.25
  // s).
  double time = 0;
  int last = 0;
  uint32_t us = kLMIDIDefaultTempo;
  for (const LMIDITempoChange& change : tempo) {
    if (change.tick > tick) break;
    time += us * scale * (change.tick - last);
    last = change.tick;
    us = change.usPerQuarter;
  }
  return time + us * scale * (tick - last);
}

}  // namespace

int64_t LMIDITicksToNanoseconds(int tick, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo) {
  if (ticksPerQuarter == 0) return 0;
  // Rounded to the nearest nanosecond, whereas the millisecond version cuts the fraction off.
  return static_cast<int64_t>(TimeOfTick(tick, 1000.0 / ticksPerQuarter, tempo) + 0.5);
}

int LMIDINanosecondsToTicks(int64_t ns, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo) {
  if (ticksPerQuarter == 0) return 0;
  double rest = static_cast<double>(ns);
  int last = 0;
  uint32_t us = kLMIDIDefaultTempo;
  for (const LMIDITempoChange& change : tempo) {
    double segment = static_cast<double>(us) * 1000.0 / ticksPerQuarter * (change.tick - last);
    // A time exactly on a change goes on to the new tempo. For 1.25 s in the map above, the first
    // stretch takes 1 s and the remaining 0.25 s gives 480 ticks, so 960 + 480 = 1440.
    if (rest < segment) break;
    rest -= segment;
    last = change.tick;
    us = change.usPerQuarter;
  }
  double ticks = last + ticksPerQuarter * rest / (static_cast<double>(us) * 1000.0) + 0.5;
  // Converting a double too large for int is undefined, so late times are capped.
  return ticks >= INT_MAX ? INT_MAX : static_cast<int>(ticks);
}

int64_t LMIDITicksToMilliseconds(int tick, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo) {
  if (ticksPerQuarter == 0) return 0;
  return static_cast<int64_t>(TimeOfTick(tick, 1.0 / (ticksPerQuarter * 1000.0), tempo));
}

// ---- event queue ----

void LSampleQueue::Reserve(size_t n) {
  m_events.clear();
  m_events.reserve(n);
  m_read = m_inserted = m_insertedAt = 0;
}

LMIDIEvent LSampleQueue::GetAt(size_t i) const {
  if (i < m_events.size()) return m_events[i];
  LMIDIEvent empty;
  empty.tick = INT_MIN;
  return empty;
}

namespace {

bool IsNote(const LMIDIEvent& e) { return e.status >= 0x80 && e.status <= 0x9F; }

// True when a must go before b at one tick.
bool GoesFirstAtOneTick(const LMIDIEvent& a, const LMIDIEvent& b) {
  const bool noteA = IsNote(a), noteB = IsNote(b);
  // Controllers and program changes thus take effect before a note of the same tick starts.
  if (noteA != noteB) return noteB;
  if (!noteA) {
    const bool programA = (a.status & 0xF0) == 0xC0, programB = (b.status & 0xF0) == 0xC0;
    const bool controllerA = (a.status & 0xF0) == 0xB0, controllerB = (b.status & 0xF0) == 0xB0;
    if (programA && controllerB) return true;
    if (controllerA && programB) return false;
  }
  // Equal channels give false both ways round, which lets the merge keep their existing order.
  return (a.status & 0x0F) < (b.status & 0x0F);
}

}  // namespace

void LSampleQueue::RemoveInserted() {
  if (!m_inserted) return;
  // Append adds at the end, so the block is still where it was inserted. The read index is not
  // adjusted here; both callers set it afterwards.
  m_events.erase(m_events.begin() + static_cast<ptrdiff_t>(m_insertedAt),
                 m_events.begin() + static_cast<ptrdiff_t>(m_insertedAt + m_inserted));
  m_inserted = 0;
}

void LSampleQueue::Sort() {
  RemoveInserted();
  // A bottom-up merge sort: the tie-break is not transitive across kinds
  // (a program change goes before a controller, but other messages compare
  // by channel), so the result is defined by this merge order rather than
  // left to a library sort, which needs a strict weak order.
  const size_t n = m_events.size();
  if (n >= 2) {
    std::vector<LMIDIEvent> merged(n);
    for (size_t width = 1; width < n; width *= 2) {
      for (size_t low = 0; low < n; low += 2 * width) {
        // The limits handle a short tail: with 5 events and width 2, the last run is event 4
        // alone, its right half is empty and it is copied as it stands.
        const size_t middle = std::min(low + width, n), high = std::min(low + 2 * width, n);
        size_t left = low, right = middle, out = low;
        while (left < middle && right < high) {
          const LMIDIEvent& l = m_events[left];
          const LMIDIEvent& r = m_events[right];
          // The right event must win outright; on a tie the left is taken, which keeps the sort
          // stable.
          const bool rightFirst = r.tick != l.tick ? r.tick < l.tick : GoesFirstAtOneTick(r, l);
          merged[out++] = rightFirst ? m_events[right++] : m_events[left++];
        }
        while (left < middle) merged[out++] = m_events[left++];
        while (right < high) merged[out++] = m_events[right++];
      }
      m_events.swap(merged);
    }
  }
  m_read = 0;
}

void LSampleQueue::SetPosition(int tick) {
  RemoveInserted();
  // The binary search needs tick order. Events at the tick itself stay ahead of the read index and
  // do not count as earlier values.
  size_t at = static_cast<size_t>(
      std::lower_bound(m_events.begin(), m_events.end(), tick, [](const LMIDIEvent& e, int t) { return e.tick < t; }) -
      m_events.begin());
  // The latest value of each restored controller on each channel.
  static const uchar kRestored[] = {64, 1, 33, 65, 10, 11};
  // These point into m_events, so they hold only until the insert below; the values are copied
  // into a separate list before that. The forward scan lets a later value replace an earlier one.
  const LMIDIEvent* latest[16][sizeof(kRestored)] = {};
  for (size_t i = 0; i < at; i++) {
    const LMIDIEvent& e = m_events[i];
    if (e.kind != 0 || (e.status & 0xF0) != 0xB0) continue;
    for (size_t k = 0; k < sizeof(kRestored); k++)
      if (e.data1 == kRestored[k]) latest[e.status & 0x0F][k] = &e;
  }
  std::vector<LMIDIEvent> again;
  for (auto& channel : latest)
    for (const LMIDIEvent* e : channel)
      if (e) {
        again.push_back(*e);
        again.back().tick = tick;
      }
  // The copies go before the events already at this tick, so a controller change stored there
  // still has the last word.
  m_events.insert(m_events.begin() + static_cast<ptrdiff_t>(at), again.begin(), again.end());
  m_inserted = again.size();
  m_insertedAt = at;
  // Reading starts at the first restored copy, or at the first event from the tick on when there
  // is none.
  m_read = at;
}

// ---- sequence ----

LMIDISequence::LMIDISequence(int trackCount) { SetTrackCount(trackCount); }

// A negative count gives no tracks. Resizing may move the tracks, so pointers from GetTrack must
// be fetched again.
void LMIDISequence::SetTrackCount(int n) { m_tracks.resize(n > 0 ? static_cast<size_t>(n) : 0); }

LMIDISequence::Track* LMIDISequence::GetTrack(int index) {
  return index >= 0 && index < GetTrackCount() ? &m_tracks[static_cast<size_t>(index)] : nullptr;
}
const LMIDISequence::Track* LMIDISequence::GetTrack(int index) const {
  return index >= 0 && index < GetTrackCount() ? &m_tracks[static_cast<size_t>(index)] : nullptr;
}

void LMIDISequence::ReserveTrack(int index, size_t n) {
  if (Track* track = GetTrack(index)) track->events.Reserve(n);
}

void LMIDISequence::Clear() {
  size_t count = m_tracks.size();
  m_tracks.clear();
  m_tracks.resize(count);
  m_tempo.clear();
  m_timeSignatures.clear();
  m_keySignatures.clear();
  // Events point at these bytes, so a copy of a long event kept elsewhere must not use its data
  // after this.
  m_bytes.clear();
  m_currentTempo = 0;
}

void LMIDISequence::AddTempoChange(int tick, uint32_t usPerQuarter) {
  // Kept in tick order; a change read from a later track may come earlier.
  auto at = std::upper_bound(m_tempo.begin(), m_tempo.end(), tick,
                             [](int t, const LMIDITempoChange& c) { return t < c.tick; });
  m_tempo.insert(at, LMIDITempoChange{tick, usPerQuarter});
}

const uint8_t* LMIDISequence::KeepBytes(const uint8_t* bytes, size_t size) {
  // Adding at the end of a deque leaves its elements in place, so pointers handed out earlier stay
  // valid until Clear.
  m_bytes.emplace_back(bytes, bytes + size);
  return m_bytes.back().data();
}

// Longer text is cut to 259 characters and the terminator; null gives an empty text.
void LMIDISequence::SetNotice(const char* text) { snprintf(m_notice, sizeof(m_notice), "%s", text ? text : ""); }
void LMIDISequence::SetTitle(const char* text) { snprintf(m_title, sizeof(m_title), "%s", text ? text : ""); }

int LMIDISequence::GetLengthTicks() const {
  int length = 0;
  for (const Track& track : m_tracks) {
    size_t count = track.events.GetCount();
    // Only the last event is looked at, which is the latest when the queue is in tick order.
    if (count) length = std::max(length, track.events.GetAt(count - 1).tick);
  }
  if (!m_tempo.empty()) length = std::max(length, m_tempo.back().tick);
  // Signatures keep the order of the file, which need not be tick order
  // across tracks: the latest counts.
  for (const LMIDITimeSignature& sig : m_timeSignatures) length = std::max(length, sig.tick);
  for (const LMIDIKeySignature& key : m_keySignatures) length = std::max(length, key.tick);
  return length;
}

const LMIDIEvent* LMIDISequence::NextEvent(int* trackIndex) {
  const LMIDIEvent* best = nullptr;
  // Tracks in list order: the newest (highest index) first.
  for (int t = GetTrackCount() - 1; t >= 0; t--) {
    LSampleQueue& queue = m_tracks[static_cast<size_t>(t)].events;
    const LMIDIEvent* e = queue.GetCurrent();
    while (e && (e->kind != 0 || ((e->status & 0xF0) == 0xB0 && e->data1 == 7))) {
      // Skipped records are consumed for good, but the event returned is not: the caller must
      // advance its track, or the next call finds it again.
      queue.Advance();
      e = queue.GetCurrent();
    }
    // The strict comparison keeps the higher track index on equal ticks.
    if (e && (!best || e->tick < best->tick)) {
      best = e;
      *trackIndex = t;
    }
  }
  return best;
}

int LMIDISequence::NextEventTick() {
  int track = 0;
  const LMIDIEvent* e = NextEvent(&track);
  bool tempo = m_currentTempo < m_tempo.size();
  if (!e && !tempo) return GetLengthTicks();
  // With no event left, the largest int lets the pending tempo change win.
  int t = e ? e->tick : INT_MAX;
  if (tempo && m_tempo[m_currentTempo].tick < t) t = m_tempo[m_currentTempo].tick;
  return t;
}

void LMIDISequence::SetPosition(int64_t ms) {
  if (ms < 0) ms = 0;
  m_position = ms;
  int t = MillisecondsToTicks(ms);
  for (Track& track : m_tracks) track.events.SetPosition(t);
  m_currentTempo = 0;
  // Stops on the last change at or before t, not after it, so the tempo in force is sent again.
  // With changes at 96 and 200 and t = 100, the one at 96 is pending and goes out with its tick
  // raised to 100.
  for (size_t i = 0; i < m_tempo.size() && m_tempo[i].tick <= t; i++) m_currentTempo = i;
}

int LMIDISequence::GetEvents(LMIDIOutputEvent* out, int count, int64_t msAhead) {
  if (count < 1) return 0;
  int o = MillisecondsToTicks(m_position);
  int t = NextEventTick();
  int64_t v = m_position + msAhead;
  int w = MillisecondsToTicks(v);
  LMIDIOutputEvent end;
  end.tick = w;
  // Nothing falls within the window, so the position moves on and the end marker is the only
  // record.
  if (t > GetLengthTicks() || v < TicksToMilliseconds(t)) {
    m_position = v;
    out[0] = end;
    return 1;
  }
  for (int n = 0; n < count; n++) {
    int track = 0;
    const LMIDIEvent* e = NextEvent(&track);
    const LMIDITempoChange* tempo = m_currentTempo < m_tempo.size() ? &m_tempo[m_currentTempo] : nullptr;
    LMIDIOutputEvent record;
    // An event must be strictly earlier than the pending tempo change; at one tick the tempo goes
    // first, so the event is timed with it.
    if (e && e->tick <= w && (!tempo || e->tick < tempo->tick)) {
      record.message = e->status | e->data1 << 8 | e->data2 << 16;
      // Restored or late items are never dated before the start of the window.
      record.tick = std::max(o, e->tick);
      record.isMIDI = record.isMIDIAgain = true;
      record.data = e->data;
      m_tracks[static_cast<size_t>(track)].events.Advance();
    } else if (tempo && tempo->tick <= w && (!e || tempo->tick <= e->tick)) {
      record.message = tempo->usPerQuarter;
      record.tick = std::max(o, tempo->tick);
      m_currentTempo++;
    } else {
      // The position moves only once the window is used up, and the marker tells the caller how
      // far it reached.
      out[n] = end;
      m_position = v;
      return n + 1;
    }
    out[n] = record;
  }
  // The array is full before the window is done: no end marker, and the position stays, so another
  // call with the same msAhead continues with the remaining events.
  return count;
}

#include "media/sound/midi_sequence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/files/file.h"
#include "core/threads/process_interface.h"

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
  return static_cast<int64_t>(TimeOfTick(tick, 1000.0 / ticksPerQuarter, tempo) + 0.5);
}

int LMIDINanosecondsToTicks(int64_t ns, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo) {
  if (ticksPerQuarter == 0) return 0;
  double rest = static_cast<double>(ns);
  int last = 0;
  uint32_t us = kLMIDIDefaultTempo;
  for (const LMIDITempoChange& change : tempo) {
    double segment = static_cast<double>(us) * 1000.0 / ticksPerQuarter * (change.tick - last);
    if (rest < segment) break;
    rest -= segment;
    last = change.tick;
    us = change.usPerQuarter;
  }
  double ticks = last + ticksPerQuarter * rest / (static_cast<double>(us) * 1000.0) + 0.5;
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

void LSampleQueue::SetPosition(int tick) {
  if (m_inserted) {
    m_events.erase(m_events.begin() + static_cast<ptrdiff_t>(m_insertedAt),
                   m_events.begin() + static_cast<ptrdiff_t>(m_insertedAt + m_inserted));
    m_inserted = 0;
  }
  size_t at = static_cast<size_t>(
      std::lower_bound(m_events.begin(), m_events.end(), tick, [](const LMIDIEvent& e, int t) { return e.tick < t; }) -
      m_events.begin());
  // The latest value of each restored controller on each channel.
  static const uchar kRestored[] = {64, 1, 33, 65, 10, 11};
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
  m_events.insert(m_events.begin() + static_cast<ptrdiff_t>(at), again.begin(), again.end());
  m_inserted = again.size();
  m_insertedAt = at;
  m_read = at;
}

// ---- sequence ----

LMIDISequence::LMIDISequence(int trackCount) { SetTrackCount(trackCount); }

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
  m_bytes.emplace_back(bytes, bytes + size);
  return m_bytes.back().data();
}

void LMIDISequence::SetNotice(const char* text) { snprintf(m_notice, sizeof(m_notice), "%s", text ? text : ""); }
void LMIDISequence::SetTitle(const char* text) { snprintf(m_title, sizeof(m_title), "%s", text ? text : ""); }

int LMIDISequence::GetLengthTicks() const {
  int length = 0;
  for (const Track& track : m_tracks) {
    size_t count = track.events.GetCount();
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
      queue.Advance();
      e = queue.GetCurrent();
    }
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
    if (e && e->tick <= w && (!tempo || e->tick < tempo->tick)) {
      record.message = e->status | e->data1 << 8 | e->data2 << 16;
      record.tick = std::max(o, e->tick);
      record.isMIDI = record.isMIDIAgain = true;
      record.data = e->data;
      m_tracks[static_cast<size_t>(track)].events.Advance();
    } else if (tempo && tempo->tick <= w && (!e || tempo->tick <= e->tick)) {
      record.message = tempo->usPerQuarter;
      record.tick = std::max(o, tempo->tick);
      m_currentTempo++;
    } else {
      out[n] = end;
      m_position = v;
      return n + 1;
    }
    out[n] = record;
  }
  return count;
}

// ---- standard MIDI files ----

namespace {

class ByteReader {
 public:
  ByteReader(const uint8_t* p, size_t n) : m_p(p), m_end(p + n) {}
  size_t Left() const { return static_cast<size_t>(m_end - m_p); }
  bool Byte(uint8_t* b) {
    if (m_p >= m_end) return false;
    *b = *m_p++;
    return true;
  }
  bool Big(int bytes, uint32_t* v) {
    if (Left() < static_cast<size_t>(bytes)) return false;
    *v = 0;
    for (int i = 0; i < bytes; i++) *v = *v << 8 | *m_p++;
    return true;
  }
  // A variable-length number of at most four bytes.
  bool Variable(uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4; i++) {
      uint8_t b;
      if (!Byte(&b)) return false;
      *v = *v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  const uint8_t* Take(size_t n) {
    if (Left() < n) return nullptr;
    const uint8_t* p = m_p;
    m_p += n;
    return p;
  }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
};

bool ReadTrack(LMIDISequence& sequence, int index, ByteReader in) {
  LMIDISequence::Track* track = sequence.GetTrack(index);
  int64_t tick = 0;
  uint8_t running = 0;
  while (in.Left() > 0) {
    uint32_t delta;
    if (!in.Variable(&delta)) return false;
    tick += delta;
    if (tick > kLMIDIMaxTick) return false;
    uint8_t status;
    if (!in.Byte(&status)) return false;
    LMIDIEvent e;
    e.tick = static_cast<int>(tick);
    if (status == 0xFF) {
      uint8_t type;
      uint32_t length;
      if (!in.Byte(&type) || !in.Variable(&length)) return false;
      const uint8_t* data = in.Take(length);
      if (!data) return false;
      std::string text(reinterpret_cast<const char*>(data), length);
      if (type == 0x51 && length == 3) {
        sequence.AddTempoChange(e.tick, static_cast<uint32_t>(data[0] << 16 | data[1] << 8 | data[2]));
      } else if (type == 0x58 && length >= 4) {
        sequence.AddTimeSignature(LMIDITimeSignature{e.tick, data[0], data[1], data[2], data[3]});
      } else if (type == 0x59 && length >= 2) {
        sequence.AddKeySignature(LMIDIKeySignature{e.tick, static_cast<signed char>(data[0]), data[1]});
      } else if (type == 0x02) {
        sequence.SetNotice(text.c_str());
      } else if (type == 0x03) {
        snprintf(track->name, sizeof(track->name), "%s", text.c_str());
        if (!sequence.GetTitle()[0]) sequence.SetTitle(text.c_str());
      } else if (type == 0x2F) {
        return true;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t length;
      if (!in.Variable(&length)) return false;
      const uint8_t* data = in.Take(length);
      if (!data) return false;
      // Long events keep their length in the four bytes before their data.
      std::vector<uint8_t> kept(4 + length);
      memcpy(kept.data(), &length, 4);
      if (length) memcpy(kept.data() + 4, data, length);
      e.status = status;
      e.data = sequence.KeepBytes(kept.data(), kept.size()) + 4;
      track->events.Append(e);
      running = 0;
      continue;
    }
    // System common and real-time messages have no place in a file.
    if (status > 0xF0) return false;
    uint8_t first;
    if (status & 0x80) {
      running = status;
      if (!in.Byte(&first)) return false;
    } else {
      if (!running) return false;
      first = status;
      status = running;
    }
    e.status = status;
    if (first & 0x80) return false;  // data bytes are 7-bit
    e.data1 = first;
    uint8_t kind = status & 0xF0;
    if (kind != 0xC0 && kind != 0xD0) {
      uint8_t second;
      if (!in.Byte(&second) || (second & 0x80)) return false;
      e.data2 = second;
    }
    track->events.Append(e);
  }
  return true;  // a track without its end marker still counts
}

void PutBig(std::string& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

void PutVariable(std::string& out, uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7F);
  while (v >>= 7) bytes[n++] = static_cast<char>((v & 0x7F) | 0x80);
  while (n) out.push_back(bytes[--n]);
}

void PutTrack(std::string& out, const std::string& body) {
  out += "MTrk";
  PutBig(out, static_cast<uint32_t>(body.size()), 4);
  out += body;
}

}  // namespace

int LReadMIDIBytes(LMIDISequence& sequence, const uint8_t* bytes, size_t size) {
  ByteReader in(bytes, size);
  const uint8_t* magic = in.Take(4);
  uint32_t headerSize, format, tracks, division;
  if (!magic || memcmp(magic, "MThd", 4) != 0 || !in.Big(4, &headerSize) || headerSize < 6 || !in.Big(2, &format) ||
      !in.Big(2, &tracks) || !in.Big(2, &division) || !in.Take(headerSize - 6))
    return 2;
  // Format 2 (independent sequences) and time-code divisions are not played.
  if (format > 1 || tracks == 0 || division == 0 || (division & 0x8000)) return 2;
  sequence.Clear();
  sequence.SetTrackCount(static_cast<int>(tracks));
  sequence.SetFormat(static_cast<int>(format));
  sequence.SetTicksPerQuarter(division);
  sequence.SetNotice("");
  sequence.SetTitle("");
  uint32_t read = 0;
  while (read < tracks && in.Left() >= 8) {
    const uint8_t* id = in.Take(4);
    uint32_t length;
    if (!in.Big(4, &length)) return 2;
    const uint8_t* body = in.Take(length);
    if (!body) return 2;
    if (memcmp(id, "MTrk", 4) != 0) continue;  // chunks of other kinds are skipped
    if (!ReadTrack(sequence, static_cast<int>(read), ByteReader(body, length))) return 2;
    read++;
  }
  return read == tracks ? 0 : 2;
}

int LReadMIDIFile(LMIDISequence& sequence, LProcessInterface* job, const char* path) {
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 1;
  // Shared lock: a writer of the same file finishes first.
  flock(fd, LOCK_SH);
  struct stat st;
  std::vector<uint8_t> bytes;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (256 << 20);
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
      if (job && job->IsToStop()) break;
    }
    bytes.resize(done);
  }
  close(fd);
  if (!ok) return 2;
  return LReadMIDIBytes(sequence, bytes.data(), bytes.size());
}

std::string LWriteMIDIBytes(const LMIDISequence& sequence, int only) {
  int count = sequence.GetTrackCount();
  int written = only >= 0 ? (only < count ? 1 : 0) : count;
  std::string out = "MThd";
  PutBig(out, 6, 4);
  PutBig(out, 1, 2);
  PutBig(out, static_cast<uint32_t>(written + 1), 2);
  PutBig(out, sequence.GetTicksPerQuarter() & 0x7FFF, 2);

  // The tempo track: tempo changes and signatures merged in tick order.
  std::vector<std::pair<int, std::string>> metas;
  for (const LMIDITempoChange& change : sequence.GetTempoMap()) {
    std::string event("\xFF\x51\x03", 3);
    PutBig(event, change.usPerQuarter & 0xFFFFFF, 3);
    metas.emplace_back(change.tick, event);
  }
  for (const LMIDITimeSignature& sig : sequence.GetTimeSignatures())
    metas.emplace_back(sig.tick, std::string("\xFF\x58\x04", 3) + static_cast<char>(sig.numerator) +
                                     static_cast<char>(sig.denominatorPower) + static_cast<char>(sig.clocksPerClick) +
                                     static_cast<char>(sig.thirtySecondsPerQuarter));
  for (const LMIDIKeySignature& key : sequence.GetKeySignatures())
    metas.emplace_back(
        key.tick, std::string("\xFF\x59\x02", 3) + static_cast<char>(key.sharpsOrFlats) + static_cast<char>(key.minor));
  std::stable_sort(
      metas.begin(), metas.end(),
      [](const std::pair<int, std::string>& a, const std::pair<int, std::string>& b) { return a.first < b.first; });
  std::string body;
  int last = 0;
  for (const auto& meta : metas) {
    if (meta.first > kLMIDIMaxTick) break;
    PutVariable(body, static_cast<uint32_t>(meta.first - last));
    body += meta.second;
    last = meta.first;
  }
  body += std::string("\x00\xFF\x2F\x00", 4);
  PutTrack(out, body);

  for (int t = 0; t < count; t++) {
    if (only >= 0 && t != only) continue;
    const LMIDISequence::Track* track = sequence.GetTrack(t);
    body.clear();
    last = 0;
    if (track->name[0]) {
      body += std::string("\x00\xFF\x03", 3);
      PutVariable(body, static_cast<uint32_t>(strlen(track->name)));
      body += track->name;
    }
    for (size_t i = 0; i < track->events.GetCount(); i++) {
      LMIDIEvent e = track->events.GetAt(i);
      if (e.kind != 0 || !(e.status & 0x80) || e.tick > kLMIDIMaxTick) continue;
      // Events out of tick order go out at the time of the one before.
      PutVariable(body, static_cast<uint32_t>(std::max(0, e.tick - last)));
      last = std::max(last, e.tick);
      if (e.status == 0xF0 || e.status == 0xF7) {
        uint32_t length = 0;
        if (e.data) memcpy(&length, e.data - 4, 4);
        body.push_back(static_cast<char>(e.status));
        PutVariable(body, length);
        if (length) body.append(reinterpret_cast<const char*>(e.data), length);
        continue;
      }
      body.push_back(static_cast<char>(e.status));
      body.push_back(static_cast<char>(e.data1 & 0x7F));
      uint8_t kind = e.status & 0xF0;
      if (kind != 0xC0 && kind != 0xD0) body.push_back(static_cast<char>(e.data2 & 0x7F));
    }
    body += std::string("\x00\xFF\x2F\x00", 4);
    PutTrack(out, body);
  }
  return out;
}

bool LWriteMIDIFile(const LMIDISequence& sequence, const char* path) {
  const std::string bytes = LWriteMIDIBytes(sequence);
  return LFile::WriteWholeFile(path, bytes.data(), bytes.size(), 0644);
}

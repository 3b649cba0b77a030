// MIDI in memory: time-stamped MIDI event records, the tempo map and its
// conversions between ticks and time, the per-track event queue and the
// MIDI sequence a standard MIDI file is read into (the file itself is read
// and written by the audio codecs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

typedef unsigned char uchar;

// The head every timed MIDI record shares. A copy keeps tick and kind but
// starts unlinked.
struct LMIDIRecord {
  LMIDIRecord() = default;
  LMIDIRecord(const LMIDIRecord& other) : tick(other.tick), kind(other.kind) {}
  LMIDIRecord& operator=(const LMIDIRecord& other) {
    tick = other.tick;
    kind = other.kind;
    return *this;
  }

  LMIDIRecord* next = nullptr;
  int tick = 0;
  uchar kind = 0;  // 0 a MIDI event; other values mark records the player skips
};

// A MIDI event: status and two data bytes; long events (system exclusive)
// point at their bytes (owned by the sequence that holds the event).
struct LMIDIEvent : LMIDIRecord {
  LMIDIEvent() = default;
  LMIDIEvent(const LMIDIEvent& other)
      : LMIDIRecord(other),
        status(other.status),
        data1(other.data1),
        data2(other.data2),
        extra(other.extra),
        data(other.data) {}
  LMIDIEvent& operator=(const LMIDIEvent& other) {
    LMIDIRecord::operator=(other);
    status = other.status;
    data1 = other.data1;
    data2 = other.data2;
    extra = other.extra;
    data = other.data;
    return *this;
  }

  uchar status = 0;
  uchar data1 = 0;
  uchar data2 = 0;
  uchar extra = 0;
  const uint8_t* data = nullptr;
};

bool LMIDIEventIsSustain(const LMIDIEvent& e);       // controller 64
bool LMIDIEventIsController65(const LMIDIEvent& e);  // portamento on/off
bool LMIDIEventIsPan(const LMIDIEvent& e);           // controller 10
bool LMIDIEventIsNonEmpty(const LMIDIEvent& e);      // status or a data byte non-zero

// One entry of a tempo map; before the first the tempo is 500000.
struct LMIDITempoChange {
  int tick = 0;
  uint32_t usPerQuarter = 500000;
};
typedef std::vector<LMIDITempoChange> LMIDITempoMap;  // in tick order

constexpr uint32_t kLMIDIDefaultTempo = 500000;

int64_t LMIDITicksToNanoseconds(int tick, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo);
int LMIDINanosecondsToTicks(int64_t ns, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo);
int64_t LMIDITicksToMilliseconds(int tick, uint32_t ticksPerQuarter, const LMIDITempoMap& tempo);

// A growable array of MIDI events in tick order with a read index.
class LSampleQueue {
 public:
  // Drops the events, reserves room for n and resets the read index.
  void Reserve(size_t n);
  void Append(const LMIDIEvent& e) { m_events.push_back(e); }
  size_t GetCount() const { return m_events.size(); }
  // The event at i; an empty event with tick INT32_MIN when i is past the end.
  LMIDIEvent GetAt(size_t i) const;
  // The event at the read index, or null.
  const LMIDIEvent* GetCurrent() const { return m_read < m_events.size() ? &m_events[m_read] : nullptr; }
  void Advance() {
    if (m_read < m_events.size()) m_read++;
  }
  // Puts the events in tick order, stably; at one tick a message that is not
  // a note (0x80-0x9F) goes before a note, of two notes the lower channel
  // first, of two other messages a program change before a controller and
  // otherwise the lower channel first. Events a former positioning inserted
  // are removed first, and the read index returns to the start.
  void Sort();
  // The read index moves to the first event at or after the tick; events a
  // former positioning inserted are removed, and the latest sustain,
  // modulation (1, 33), controller 65, pan and expression values before the
  // tick are inserted again at the tick.
  void SetPosition(int tick);

 private:
  void RemoveInserted();

  std::vector<LMIDIEvent> m_events;
  size_t m_read = 0;
  size_t m_inserted = 0;  // inserted events start at m_insertedAt
  size_t m_insertedAt = 0;
};

// One record GetEvents writes.
struct LMIDIOutputEvent {
  uint32_t message = 0;  // status | data1 << 8 | data2 << 16; the tempo; 0 for the end marker
  int32_t tick = 0;
  bool isMIDI = false;
  const uint8_t* data = nullptr;
  bool isMIDIAgain = false;
};

struct LMIDITimeSignature {
  int tick = 0;
  uchar numerator = 4, denominatorPower = 2, clocksPerClick = 24, thirtySecondsPerQuarter = 8;
};
struct LMIDIKeySignature {
  int tick = 0;
  signed char sharpsOrFlats = 0;
  uchar minor = 0;
};

class LMIDISequence {
 public:
  struct Track {
    LSampleQueue events;
    char name[260] = {};
  };

  explicit LMIDISequence(int trackCount = 1);
  virtual ~LMIDISequence() = default;

  // Writes at most count records of the events due up to ms ahead of the
  // position; see the class comment of the source file.
  virtual int GetEvents(LMIDIOutputEvent* out, int count, int64_t msAhead);
  virtual int64_t GetPosition() { return m_position; }
  virtual int64_t GetLength() { return TicksToMilliseconds(GetLengthTicks()); }
  virtual void SetPosition(int64_t ms);
  virtual int64_t TicksToMilliseconds(int tick) { return TicksToNanoseconds(tick) / 1000000; }
  virtual int MillisecondsToTicks(int64_t ms) { return NanosecondsToTicks(ms * 1000000); }
  virtual int64_t TicksToNanoseconds(int tick) { return LMIDITicksToNanoseconds(tick, m_ticksPerQuarter, m_tempo); }
  virtual int NanosecondsToTicks(int64_t ns) { return LMIDINanosecondsToTicks(ns, m_ticksPerQuarter, m_tempo); }
  virtual uint32_t GetTicksPerQuarter() const { return m_ticksPerQuarter; }

  void SetTrackCount(int n);
  int GetTrackCount() const { return static_cast<int>(m_tracks.size()); }
  Track* GetTrack(int index);
  const Track* GetTrack(int index) const;
  void ReserveTrack(int index, size_t n);
  // Frees every event and list, keeping the number of (now empty) tracks.
  void Clear();
  void AddTempoChange(int tick, uint32_t usPerQuarter);
  void AddTimeSignature(const LMIDITimeSignature& s) { m_timeSignatures.push_back(s); }
  void AddKeySignature(const LMIDIKeySignature& s) { m_keySignatures.push_back(s); }
  // Keeps a copy of long event bytes for the life of the sequence.
  const uint8_t* KeepBytes(const uint8_t* bytes, size_t size);

  const LMIDITempoMap& GetTempoMap() const { return m_tempo; }
  const std::vector<LMIDITimeSignature>& GetTimeSignatures() const { return m_timeSignatures; }
  const std::vector<LMIDIKeySignature>& GetKeySignatures() const { return m_keySignatures; }
  void SetTicksPerQuarter(uint32_t tpq) { m_ticksPerQuarter = tpq; }
  void SetFormat(int format) { m_format = format; }
  int GetFormat() const { return m_format; }
  void SetNotice(const char* text);
  const char* GetNotice() const { return m_notice; }
  void SetTitle(const char* text);
  const char* GetTitle() const { return m_title; }

  int GetLengthTicks() const;

 private:
  // The earliest playable event over the tracks (controller 7 and records
  // of another kind are passed over); null when none is left.
  const LMIDIEvent* NextEvent(int* track);
  int NextEventTick();

  int64_t m_position = 0;
  std::vector<Track> m_tracks;
  LMIDITempoMap m_tempo;
  std::vector<LMIDITimeSignature> m_timeSignatures;
  std::vector<LMIDIKeySignature> m_keySignatures;
  size_t m_currentTempo = 0;  // index of the pending tempo change (== size: none)
  int m_format = 0;
  uint32_t m_ticksPerQuarter = 48;
  char m_notice[260] = {};
  char m_title[260] = {};
  std::deque<std::vector<uint8_t>> m_bytes;
};

// The in-memory MIDI song: tracks of timed channel events, the tempo,
// time-signature and key-signature lists, a name and a notice text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest tick a standard MIDI file holds: its largest time step (a
// four-byte variable-length number) from 0.
constexpr int32_t kLMidiMaxTick = 0x0FFFFFFF;

struct LMidiEvent {
  int32_t tick = 0;  // absolute
  uint8_t skip = 0;  // set: not written to files
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct LMidiTrack {
  std::string name;  // at most 259 bytes
  std::vector<LMidiEvent> events;
};

struct LMidiTempo {
  int32_t tick = 0;
  uint32_t tempo = 500000;  // microseconds per quarter note, 24 bits
};

struct LMidiTimeSignature {
  int32_t tick = 0;
  uint8_t numerator = 4;
  uint8_t denominatorPower = 2;
  uint8_t clocksPerClick = 24;
  uint8_t thirtySecondsPerQuarter = 8;
};

struct LMidiKeySignature {
  int32_t tick = 0;
  int8_t sharpsOrFlats = 0;
  uint8_t minor = 0;
};

class LMidiSong {
 public:
  // Texts longer than this are cut.
  static constexpr size_t kMaxText = 259;

  // Empties every track (the count stays) and the three lists.
  void Clear();
  // Adds empty tracks or removes those of the highest indexes.
  void SetTrackCount(int count);
  int GetTrackCount() const { return int(m_tracks.size()); }
  LMidiTrack* GetTrack(int index);
  const LMidiTrack* GetTrack(int index) const;
  // Drops the track's events and reserves room for count of them.
  void ReserveTrackEvents(int index, int count);
  void SetDivision(int division) { m_division = division; }
  int GetDivision() const { return m_division; }
  void AddTempo(const LMidiTempo& tempo) { m_tempos.push_back(tempo); }

  void SetName(const std::string& name) { m_name = name.substr(0, kMaxText); }
  void SetNotice(const std::string& notice) { m_notice = notice.substr(0, kMaxText); }
  const std::string& GetName() const { return m_name; }
  const std::string& GetNotice() const { return m_notice; }

  int format = 1;
  std::vector<LMidiTimeSignature> timeSignatures;
  std::vector<LMidiKeySignature> keySignatures;
  const std::vector<LMidiTempo>& GetTempos() const { return m_tempos; }

 private:
  std::vector<LMidiTrack> m_tracks;
  std::vector<LMidiTempo> m_tempos;
  int m_division = 480;
  std::string m_name, m_notice;
};

/*
 * Copies MIDI data between the song that the file reader and writer work on and the sequence used
 * for playing, in both directions. Reading loads a temporary song and copies it over only when the
 * load returned 0. Both writers first fill a temporary song from the sequence, then turn it into
 * bytes or a file. The way out filters and masks events to what a file can hold, while the way in
 * takes them as they are and then sorts each track.
 */
#include "codecs/audio/midi_sequence_file.h"

#include <cstring>

#include "codecs/audio/midi_file.h"

void LMIDISequenceFromSong(const LMidiSong& song, LMIDISequence& sequence) {
  sequence.SetTrackCount(song.GetTrackCount());
  sequence.Clear();
  sequence.SetFormat(song.format);
  sequence.SetTicksPerQuarter(uint32_t(song.GetDivision()));
  sequence.SetNotice(song.GetNotice().c_str());
  sequence.SetTitle(song.GetName().c_str());
  for (int t = 0; t < song.GetTrackCount(); t++) {
    const LMidiTrack& from = *song.GetTrack(t);
    LMIDISequence::Track& to = *sequence.GetTrack(t);
    // The name goes into a fixed array, so a longer one is cut and still terminated. The "%s"
    // keeps percent signs in a name from being taken as a format.
    snprintf(to.name, sizeof(to.name), "%s", from.name.c_str());
    to.events.Reserve(from.events.size());
    for (const LMidiEvent& e : from.events) {
      LMIDIEvent event;
      event.tick = e.tick;
      // A nonzero skip becomes a nonzero kind, and the way back to a song keeps only events of
      // kind 0.
      event.kind = e.skip;
      event.status = e.status;
      event.data1 = e.data1;
      event.data2 = e.data2;
      to.events.Append(event);
    }
    // A file may store a note before the program change it plays with at
    // the same tick; the queue plays them in the order the sort fixes.
    to.events.Sort();
  }
  for (const LMidiTempo& tempo : song.GetTempos()) sequence.AddTempoChange(tempo.tick, tempo.tempo);
  for (const LMidiTimeSignature& s : song.timeSignatures)
    sequence.AddTimeSignature(
        LMIDITimeSignature{s.tick, s.numerator, s.denominatorPower, s.clocksPerClick, s.thirtySecondsPerQuarter});
  for (const LMidiKeySignature& k : song.keySignatures)
    sequence.AddKeySignature(LMIDIKeySignature{k.tick, k.sharpsOrFlats, k.minor});
}

void LMidiSongFromSequence(const LMIDISequence& sequence, int track, LMidiSong& song) {
  song = LMidiSong();
  song.format = 1;
  // Bit 15 of a MIDI file's division marks SMPTE timing, so only the low 15 bits are kept: 96
  // stays 96.
  song.SetDivision(int(sequence.GetTicksPerQuarter() & 0x7FFF));
  song.SetNotice(sequence.GetNotice());
  song.SetName(sequence.GetTitle());
  for (int t = 0; t < sequence.GetTrackCount(); t++) {
    if (track >= 0 && t != track) continue;
    const LMIDISequence::Track& from = *sequence.GetTrack(t);
    // Growing by one for each kept track numbers them from 0: track 1 written alone becomes the
    // song's track 0.
    song.SetTrackCount(song.GetTrackCount() + 1);
    LMidiTrack& to = *song.GetTrack(song.GetTrackCount() - 1);
    to.name = from.name;
    to.events.reserve(from.events.GetCount());
    for (size_t i = 0; i < from.events.GetCount(); i++) {
      const LMIDIEvent e = from.events.GetAt(i);
      // Long events are the sequence's own: the file keeps channel messages.
      if (e.kind != 0 || e.status < 0x80 || e.status >= 0xF0 || e.tick < 0 || e.tick > kLMidiMaxTick) continue;
      LMidiEvent event;
      event.tick = e.tick;
      event.status = e.status;
      // In a file a set top bit marks a status byte, so 0xC8 is stored as 0x48.
      event.data1 = e.data1 & 0x7F;
      event.data2 = e.data2 & 0x7F;
      to.events.push_back(event);
    }
  }
  // Tempo changes are copied whichever track was chosen. The tempo event has three bytes for its
  // value, hence the 24-bit mask.
  for (const LMIDITempoChange& change : sequence.GetTempoMap())
    if (change.tick >= 0 && change.tick <= kLMidiMaxTick)
      song.AddTempo(LMidiTempo{change.tick, change.usPerQuarter & 0xFFFFFF});
  for (const LMIDITimeSignature& s : sequence.GetTimeSignatures())
    if (s.tick >= 0 && s.tick <= kLMidiMaxTick)
      song.timeSignatures.push_back(
          LMidiTimeSignature{s.tick, s.numerator, s.denominatorPower, s.clocksPerClick, s.thirtySecondsPerQuarter});
  for (const LMIDIKeySignature& k : sequence.GetKeySignatures())
    song.keySignatures.push_back(LMidiKeySignature{k.tick, k.sharpsOrFlats, k.minor});
}

int LReadMIDIFile(LMIDISequence& sequence, LProcessInterface* job, const char* path) {
  LMidiSong song;
  // A null path gives 2 without calling the loader. After any nonzero result the caller's sequence
  // is as it was.
  const int result = path ? LMidiFileLoad(song, job, path) : 2;
  if (result == 0) LMIDISequenceFromSong(song, sequence);
  return result;
}

std::string LWriteMIDIBytes(const LMIDISequence& sequence, int track) {
  LMidiSong song;
  LMidiSongFromSequence(sequence, track, song);
  return LMidiFileBytes(song);
}

bool LWriteMIDIFile(const LMIDISequence& sequence, const char* path) {
  LMidiSong song;
  LMidiSongFromSequence(sequence, -1, song);
  return LMidiFileSave(song, path);
}

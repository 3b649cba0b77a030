/*
 * Empties, sizes and looks up the tracks of a MIDI song, taking a negative count as zero.
 */
#include "media/sound/midi_song.h"

void LMidiSong::Clear() {
  // Only the events go: track names, the song's texts, format and division stay.
  for (LMidiTrack& t : m_tracks) t.events.clear();
  m_tempos.clear();
  timeSignatures.clear();
  keySignatures.clear();
}

// Growing can move the tracks, so pointers from an earlier GetTrack may dangle.
void LMidiSong::SetTrackCount(int count) { m_tracks.resize(size_t(count < 0 ? 0 : count)); }

LMidiTrack* LMidiSong::GetTrack(int index) {
  return index >= 0 && index < GetTrackCount() ? &m_tracks[size_t(index)] : nullptr;
}

const LMidiTrack* LMidiSong::GetTrack(int index) const {
  return index >= 0 && index < GetTrackCount() ? &m_tracks[size_t(index)] : nullptr;
}

void LMidiSong::ReserveTrackEvents(int index, int count) {
  LMidiTrack* track = GetTrack(index);
  if (!track) return;
  track->events.clear();
  track->events.reserve(size_t(count < 0 ? 0 : count));
}

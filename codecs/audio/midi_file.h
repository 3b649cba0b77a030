// Standard MIDI files: format 0 and 1 read into a song, songs written as
// format 1.
#pragma once

#include "media/sound/midi_song.h"

class LProcessInterface;

// Replaces the song's tracks and lists (the name and notice stay unless the
// file has its own). 0 done, 1 stopped through the job, 2 failed (the file
// cannot be opened, a bad header, SMPTE timing, format 2, a chunk that is
// not a track, a short chunk). A stopped or failed load keeps what was
// read. job may be null.
int LMidiFileLoad(LMidiSong& song, LProcessInterface* job, const char* path);
// Writes a conductor track (notice, name, tempos, time signatures) and one
// track per song track, highest index first. False when the file cannot be
// created or written whole.
[[nodiscard]] bool LMidiFileSave(const LMidiSong& song, const char* path);

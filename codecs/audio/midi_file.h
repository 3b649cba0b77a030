// Standard MIDI files: format 0 and 1 read into a song, songs written as
// format 1.
#pragma once

#include <string>

#include "media/sound/midi_song.h"

class LProcessInterface;

// Replaces the song's tracks and lists (the name and notice stay unless the
// file has its own). 0 done, 1 stopped through the job, 2 failed (the file
// cannot be opened, a bad header, SMPTE timing or a division of 0, format
// 2, a chunk that is not a track, a short chunk, a damaged track: an event
// cut by its chunk's end, a data byte with its top bit set or without a
// status, a system common or real-time message, ticks past kLMidiMaxTick;
// and, with the reason as the job's error, more than any real file holds: a
// track chunk of more than 64 MiB, chunks of more than 256 MiB together,
// more than 4 Mi events). A track ends at its end-of-track event. A stopped
// or failed load keeps what was read. job may be null.
int LMidiFileLoad(LMidiSong& song, LProcessInterface* job, const char* path);
// The song as a standard MIDI file in memory: a conductor track (notice,
// name, tempos and time signatures in tick order) and one track per song
// track, highest index first; events with their skip flag set are left out.
std::string LMidiFileBytes(const LMidiSong& song);
// Writes those bytes to the file. False when the file cannot be created or
// written whole.
[[nodiscard]] bool LMidiFileSave(const LMidiSong& song, const char* path);

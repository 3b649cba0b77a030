// Standard MIDI files for MIDI sequences: the file is read into a song by
// the MIDI file reader and the song copied into the sequence; a sequence
// is copied into a song for the writer.
#pragma once

#include <string>

#include "media/sound/midi_sequence.h"
#include "media/sound/midi_song.h"

class LProcessInterface;

// The song's division, format, notice, name (as the title), tracks with
// their names and channel events, tempo changes and signatures.
void LMIDISequenceFromSong(const LMidiSong& song, LMIDISequence& sequence);
// Every track of the sequence, or only that track when track >= 0 (none
// when the sequence has no such track). Records of another kind, long
// events and events past kLMidiMaxTick are left out; data bytes keep their
// low seven bits.
void LMidiSongFromSequence(const LMIDISequence& sequence, int track, LMidiSong& song);

// Reads a standard MIDI file (format 0 or 1) into the sequence: 0 done, 1
// stopped through the job, 2 failed (see LMidiFileLoad). job may be null.
int LReadMIDIFile(LMIDISequence& sequence, LProcessInterface* job, const char* path);
// The sequence (or its one track, as above) as a standard MIDI file in
// memory.
std::string LWriteMIDIBytes(const LMIDISequence& sequence, int track = -1);
[[nodiscard]] bool LWriteMIDIFile(const LMIDISequence& sequence, const char* path);

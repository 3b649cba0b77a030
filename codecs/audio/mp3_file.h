// MPEG audio Layer III files as sound sources: frames found behind ID3v2
// tags, a trailing ID3v1 tag left out, the frame count and the encoder's
// delay and padding taken from a Xing, Info, VBRI or LAME tag, and the
// decoder's delay hidden so that position 0 is the first real sample.
#pragma once

#include "media/sound/sound_source.h"

// Opens a file by path: gapless on. A silent source with error 4 (cannot
// open) or 3 (no Layer III frame) when it cannot work. Without a frame count
// from a tag the frame headers are walked once at open for the exact length.
// A stream that changes between one and two channels reads with two when
// any of its first 50 frames has two (one-channel frames go to both sides),
// else with one (two-channel frames are averaged).
LSoundSource LMP3FileOpen(const char* path);
// Takes over *descriptor (set to -1), whose current offset is where the
// stream begins (the data of a WAV file of format 85). scan: walk every
// frame at open also when a tag gives the count (for the seek table).
LSoundSource LMP3FileOpenDescriptor(int* descriptor, bool scan, bool gapless);

// Files of the free lossless audio format: the reader as a sound source and
// the writer as a sound sink (16 or 24 bits, blocks of 4096 frames).
#pragma once

#include <cstdint>

#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

// The reader, or a silent source carrying error 4 (cannot open) or 3 (not
// such a file, or it does not begin with the stream information). A stream
// with a frame whose rate differs from the stream information's is refused
// at the open with LSoundErrorRateChanges, whether its length is stated or
// found by decoding; reading it gives the frames before that one, then
// silence. endedInHeaders (when given) tells a refusal (error 3) of a file
// that ends before its stream information is whole: empty, or cut within
// the marker, the tags before it or the first block, as a file still being
// written is.
LSoundSource LFlacFileOpen(const char* path, bool* endedInHeaders = nullptr);

// Whether the file holds a stream of this format by its first bytes: the
// "fLaC" marker, after any ID3v2 tags (as the reader skips them), whatever
// the file's name.
bool LIsFlacFile(const char* path);

struct LFlacEncoderSettings {
  uint8_t compressionLevel = 2;  // 0 to 8
  uint8_t channels = 2;          // 1 to 8
  int32_t sampleRate = 44100;
  uint8_t bitDepth = 16;         // 16 or 24
  // The seek table: up to seekpointCount points, the first frame and then
  // each first frame that starts at least seekpointDistance samples after
  // the previous point; points left over stay placeholders. 0: no table.
  int32_t seekpointCount = 0;
  int64_t seekpointDistance = 0;
};

// "SeekpointCount" and "SeekpointDistance" of section "FlacEncode" (both 0
// when unset; negative values count 0, the count is capped at what one
// metadata block holds) into settings.
void LFlacReadSeekpointSettings(LFlacEncoderSettings& settings);

// The writer; a refusing sink when the file cannot be created or the
// settings cannot be written (a depth other than 16 or 24, a rate or
// channel count the format cannot hold). The file is finished when the
// last handle goes.
LSoundSink LFlacFileWriterCreate(const char* path, const LFlacEncoderSettings& settings);

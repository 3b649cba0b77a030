// AIFF and AIFC files: the chunk reader that hands the sample data to the
// reader of its encoding, and the writers of the uncompressed, float and
// G.711 forms.
#pragma once

#include <cstdint>

#include "codecs/audio/sound_file.h"

struct LAiffChunkHeader {
  char id[4];
  uint32_t size;
};

// The "COMM" chunk as stored (the AIFC compression fields are zero in an
// AIFF file).
struct LAiffCommon {
  uint16_t channels = 0;
  uint32_t frames = 0;
  uint16_t sampleSize = 0;
  uint8_t rate[10] = {};
  char compression[4] = {};
};

// Reads the form header, the common chunk and the sound data header; the
// descriptor is left at the first sample byte. 0 ok, 3 bad format, 4 the
// file cannot be read.
int ReadAIFFHeader(int fd, char formType[4], LAiffCommon& common, uint32_t& dataSize);
// Walks the chunk headers from the descriptor's offset until one carries
// id; the descriptor is left after that header.
bool FindAIFFChunk(int fd, LAiffChunkHeader& header, const char id[4]);

// The sample rate of an 80-bit extended number, rounded to an integer (0
// for exponents outside 2 Hz .. 2^31 Hz).
int LAiffExtendedToRate(const uint8_t extended[10]);
void LAiffRateToExtended(uint32_t rate, uint8_t extended[10]);

// The reader of the file's encoding, or a silent source with error 3
// (damaged), 4 (cannot open) or 7 (compression not supported).
LSoundSource OpenAIFFSoundFile(const char* path);

// Format 0 writes AIFF (".aif", ".aiff"), the AIFC factory writes AIFC
// "NONE"; 1 "sowt", 2 floats, 4 A-law, 5 mu-law. Anything else, and sample
// sizes the format does not have, give a refusing sink.
LSoundSink CreateAIFFSoundFileSink(const char* path, int rate, uchar channels, int sampleSize, int format);
LSoundSink CreateAIFCSoundFileSink(const char* path, int rate, uchar channels, int sampleSize, int format);

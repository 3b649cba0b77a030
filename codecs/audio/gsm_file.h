// Files of GSM speech: raw ".gsm" files of 33-byte frames (8000 Hz mono)
// and WAV files whose data are 65-byte blocks of two frames.
#pragma once

#include <cstdint>

#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

// A raw file, or a silent source with error 4.
LSoundSource LGSMFileOpen(const char* path);
// Takes over *descriptor (set to -1), which stands at the first data byte
// of a WAV file; a data size of 0xFFFFFF01 or more runs to the end of the
// file.
LSoundSource LWavGSMOpen(int* descriptor, uint32_t dataSize, int sampleRate);

// Writers; a refusing sink when the file cannot be created or written.
LSoundSink LGSMFileWriterCreate(const char* path);
LSoundSink LWavGSMFileWriterCreate(const char* path, int sampleRate);

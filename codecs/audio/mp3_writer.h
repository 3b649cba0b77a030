// ".mp3" files written through the MP3 encoder library: constant or
// variable bit rate by the "MP3Encoder" settings, the rate chosen from
// those the format has.
#pragma once

#include "media/encode/mp3_encoder_settings.h"
#include "media/sound/sound_sink.h"

// A refusing sink when the file cannot be created and locked or the encoder
// cannot be set up. The sink's rate (one the format has) and channels (1 or
// 2) may differ from those asked for; callers deliver frames in the sink's
// format. A write the file does not take makes the sink refusing; the file
// is finished when the last handle goes.
LSoundSink LMP3FileWriterCreate(const char* path, const MP3EncoderSettings& settings, int sampleRate, int channels);

// The rate the encoder runs at for a requested rate, given the bit rate
// that bounds it from above (constant rate, or the variable maximum) and the
// one that bounds it from below (constant rate, or the variable minimum).
int LMP3ChooseSampleRate(int requested, bool constant, int upperKbps, int lowerKbps);

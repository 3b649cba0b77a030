// The writer of an audio file chosen by the path's extension, with the
// encoder settings of that format's section.
#pragma once

#include "media/sound/sound_sink.h"

// Puts the writer into out and returns out. An extension without a writer
// gives a refusing null sink; a writer that cannot create its file refuses
// (the caller tests IsRefusing).
LSoundSink& CreateSoundFileSink(LSoundSink& out, const char* path, int sampleRate, uchar channels);

// A flag of the settings: on when its text is not empty and does not begin
// with the digit 0.
bool LUserSettingGetFlag(const char* section, const char* key);

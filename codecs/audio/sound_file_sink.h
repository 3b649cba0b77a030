// The writer of an audio file chosen by the path's extension, with the
// encoder settings of that format's section.
#pragma once

#include "media/sound/sound_sink.h"

class LProcessInterface;

// Puts the writer into out and returns out. An extension without a writer
// gives a refusing null sink; a writer that cannot create its file refuses
// (the caller tests IsRefusing) and, when what has the name is why, says so
// through job (when given) as LReportRefusedSoundFile does.
LSoundSink& CreateSoundFileSink(LSoundSink& out, const char* path, int sampleRate, uchar channels,
                                LProcessInterface* job = nullptr);

// For a sound writer that refused its file at path: when what has the name
// is why (a link, a named pipe, a folder, another user's file, a file with
// other names), says so through job as the video writers do, "Cannot create
// the file "<path>": <reason>", and answers true; otherwise says nothing.
bool LReportRefusedSoundFile(LProcessInterface* job, const char* path);

// A flag of the settings: on when its text is not empty and does not begin
// with the digit 0.
bool LUserSettingGetFlag(const char* section, const char* key);

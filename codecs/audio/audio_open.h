// Opening any audio file as a sound source: the program's own readers by
// extension, then the converters that decode through a temporary WAV file.
#pragma once

#include <functional>

#include "codecs/audio/raw_file.h"
#include "media/sound/sound_source.h"

class LProcessInterface;

// What the caller lets the opener ask: the raw format of a headerless file
// (vox true for ".vox"). The answer changes format and is true, or false
// when the user cancelled. No asker: the stored values are used.
using LRawFormatAsker = std::function<bool(RawAudioFormat& format, bool vox)>;

// The stored raw format of ".vox" ("VoxAudio") or ".raw" and ".snd"
// ("RawAudio") files, defaults filled in.
RawAudioFormat LLoadRawAudioFormat(bool vox);

// 0 done (out holds a source without error), 1 stopped (by the job or the
// format question), 2 nothing could open the file (out holds the last
// attempt; unless quiet the job gets the open-error text and "Unable to
// open file of type '%s'."; a name that leads to a named pipe, a device or
// anything else but a regular file is refused at once, with what it is).
// tempFolder: where decoded files go ("" or
// null: the caches folder).
int ProcessAudioOpen(LSoundSource& out, const char* path, LProcessInterface* job, bool quiet, const char* tempFolder,
                     const LRawFormatAsker& askRawFormat = nullptr);

// Reserves "Temp%d.wav" in folder with its ".lck" lock file held by lock:
// the first number whose lock is free and whose file is absent or unused
// (then deleted). The path, or empty.
class LLockFile;
std::string LReserveTempWav(const char* folder, LLockFile& lock);

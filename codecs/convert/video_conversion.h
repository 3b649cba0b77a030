// Re-encoding a media file: one loop that pulls pictures and sound from
// input sources and pushes them into encoder sinks, interleaving sound and
// video, cutting a time range, copying video packets without decoding when
// a lossless copy is asked for, and reporting progress on a job. The inputs
// come from the media file reader (codecs/audio/ffmpeg_reader.h), the sinks
// from the encoding chains (media/encode/encoding_chain.h).
#pragma once

#include <cstdint>
#include <string>

#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

class LFFMPEGEncoder;
class LFFMPEGReader;
class LProcessInterface;

struct ConversionJob {
  LVideoSourcePtr videoSource;
  LVideoSinkPtr videoSink;
  LSoundSource soundSource;
  LSoundSink soundSink;
  int32_t outputLimit = 0;  // ms; above 0 the conversion stops once a frame time reaches it
  bool hadBackwardFrame = false;
  bool videoWriteFailed = false;
  bool outOfMemory = false;
  int64_t lastFrameTime = 0;
  // Lossless copy: the reader's video packets go to the writer unchanged.
  LFFMPEGReader* losslessReader = nullptr;
  LFFMPEGEncoder* losslessWriter = nullptr;
  int losslessStream = 0;
  bool stopSoundAtVideoEnd = false;
  bool liveInput = false;
  int64_t start = 0, end = 0;            // ms; 0 and 0 the whole file, end 0 the video's end
  int64_t soundStart = 0, soundEnd = 0;  // ms; 0 the start and the end
};

// 0 done, 1 stopped by process, 2 failed.
int ConvertVideoFile(LProcessInterface* process, ConversionJob& job, const char* statusText, bool positionOnFirstLine);
int64_t GetConversionLength(const ConversionJob& job);
int64_t GetPendingSoundFrames(const ConversionJob& job);
void ReportVideoPosition(LProcessInterface* process, int64_t positionMs, int64_t totalMs, bool positionOnFirstLine);
// Reads a live sound source forward to targetMs: 0, 1 stopped, 2 failed.
int SkipLiveSound(LProcessInterface* process, LSoundSource& sound, int64_t targetMs);

// Opening input files. A path with a refused extension (".com", ".exe",
// ".dll", ".pdf", ".txt", ".zad", ".voz", any case), a missing or empty file
// leaves the handles as they were.
void OpenVideoFileSources(LProcessInterface* process, const char* path, LVideoSourcePtr& video, LSoundSource& sound,
                          bool tryFFmpegFirst);
LVideoSourcePtr OpenVideoOnly(LProcessInterface* process, const char* path);
// A lossless stream (known by its first bytes, whatever the file's name)
// whose sample rate changes within it gets our own reader's source with its
// error (LSoundErrorRateChanges) and a text through process, never a
// decoder that would play it at one rate.
LSoundSource OpenSoundOnly(LProcessInterface* process, const char* path, int stream);
// The reader's sources; a copy-protected file leaves its error source in
// video and reports its message through process. A lossless stream whose
// rate changes leaves no video and its refused source in sound, with the
// text of OpenSoundOnly.
void OpenInputWithFFmpegReader(LProcessInterface* process, const char* path, LVideoSourcePtr& video,
                               LSoundSource& sound, int stream);
// Whether the path passes the extension and file rules above.
bool IsConvertibleInputPath(const char* path);

// text (a sentence) with why a source at path could not be read when its
// name leads to something other than a regular file ("... because it is a
// named pipe."); text as it is otherwise.
std::string LUnreadableInputText(const char* text, const char* path);

class InputFileJob {
 public:
  InputFileJob(const char* path, bool wantVideo, bool wantSound);
  // 0 usable, 1 stopped, 2 unusable (a name that leads to something other
  // than a regular file: refused with that reason through process).
  int Run(LProcessInterface* process);

  std::string path;
  LVideoSourcePtr video;
  LSoundSource sound;
  bool wantVideo;
  bool wantSound;
};

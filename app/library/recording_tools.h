// The recordings list's tools that make new files from a recording:
// conversion to another video format (or an animated GIF), the sound saved
// as FLAC, MP3 or WAV, a trimmed copy, and the recognised speech as text.
// The job forms run on any thread with any job context; the dialog forms
// run them in a progress dialog on the main thread and warn on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/threads/process_interface.h"
#include "gui/window/window_types.h"
#include "media/encode/output_settings.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// A stage of a longer job: stop requests, waits, errors and status lines
// pass through unchanged; a progress p arrives as offset + scale x p.
class JobProgressRange : public LProcessInterfaceNested {
 public:
  JobProgressRange(LProcessInterface& parent, double offset, double scale)
      : LProcessInterfaceNested(&parent), m_offset(offset), m_scale(scale) {}
  void SetProgress(double fraction) override { m_parent->SetProgress(m_offset + m_scale * fraction); }

 private:
  double m_offset, m_scale;
};

// Runs task in the modal session of a progress dialog titled title over
// owner (null: the current modal window) and answers its result; 2 when
// no dialog could be made (the task then did not run).
int RunJobInProgressDialog(const char* title, LWindowHandle owner, const std::function<int(LProcessInterface&)>& task);

// What to encode and where, handed to the encoding chain builders; the
// built sinks come back in videoSink and soundSink.
class EncoderChainRequest {
 public:
  // A video source with its sound (kind 0). A sound source that carries an
  // error (the shared silent one included) gives a video-only chain.
  EncoderChainRequest(const LVideoSourcePtr& video, const LSoundSource& sound, const char* path,
                      const VideoOutputSettings& settings, int channelLayout);
  // 0 built, 2 failed (the reason through job's SetError when the builder
  // gave one).
  int Run(LProcessInterface& job);

  LVideoSourcePtr video;
  LSoundSource sound;
  int sampleRate = 0;
  uint8_t channels = 0;
  int channelLayout = -1;
  std::string path;
  VideoOutputSettings settings;
  LVideoSinkPtr videoSink;  // an error sink until Run succeeds
  LSoundSink soundSink;     // the null sink until Run succeeds
  int kind = 0;
};

// The output settings of a destination: the defaults of the format of its
// extension (lower-cased) in the "VideoOutput" section, not the user's.
VideoOutputSettings OutputSettingsForPath(const char* path);

// "h:m:s" or "h:m:s.ms" of the Duration column as milliseconds; fields not
// present count 0. Returns the number of fields read of the longer form.
int ParseDurationText(int64_t& ms, const char* text);

// The sound writers of the save-as-audio command.
enum : int { kAudioWriterFlac = 0, kAudioWriterMp3 = 1, kAudioWriterWav = 2 };
// The extension of a writer type (".flac", ".mp3", ".wav"); "" for others.
const char* AudioWriterExtension(int type);
// The writer of type at path: FLAC with the "FlacEncoder" settings (rate
// and channels of the source when those follow it), MP3 with the
// "MP3Encoder" settings at 44100 Hz stereo, WAV at 44100 Hz stereo. False
// (with out refusing) when the file cannot be made.
bool CreateAudioFileWriter(LSoundSink& out, const char* path, int type, int sourceRate, uint8_t sourceChannels);

// Copies the whole source into the writer; 0 done, 1 stopped, 2 the writer
// failed.
int CopySoundToSink(LProcessInterface& job, LSoundSource& source, LSoundSink& writer);
// The sound of a file saved by a writer: the best stream, resampled and
// mixed to the writer's rate and channels so it plays at its own speed.
// 0 done, 1 stopped, 2 failed; a partly written file stays.
int ExtractAudioFile(LProcessInterface& job, const char* sourcePath, const char* destinationPath, int type);

// A file re-encoded into the format of the destination's extension. 0 done,
// 1 stopped, 2 failed (a partly written destination stays).
int ConvertRecordingFile(LProcessInterface& job, const char* sourcePath, const char* destinationPath);

// The range [startMs, endMs) of a recording encoded into destinationPath
// (which may be the source itself). The encoder writes a hidden temporary
// file beside the destination that replaces it only when the trim has
// succeeded: a failed or cancelled trim leaves the source and any earlier
// destination as they were and no temporary file behind. 0 done, 1 stopped,
// 2 failed.
int TrimVideoFile(LProcessInterface& job, const char* sourcePath, const char* destinationPath, int64_t startMs,
                  int64_t endMs);

// The name the trim's save dialog suggests for a recording's file name: the
// name itself when its extension is a format we write, else the same stem
// with ".mpg" for an MPEG program stream (".vob", ".mod", ".vro") and ".mp4"
// for any other kind, so the suggestion never names a file that cannot be
// written.
std::string TrimmedFileNameFor(const std::string& fileName);

// The list's video to text: the recogniser's pieces joined into sentences
// (a piece ending in a comma goes on with the next) and written to
// textPath, a line feed before a sentence whose pause exceeds the pause
// threshold. 0 done, 1 stopped, 2 failed. A sound without speech writes
// no file: done, with *spoken (when given) false.
int TranslateVideoToTextFile(LProcessInterface& job, const char* videoPath, const char* textPath,
                             bool* spoken = nullptr);
// The text path of a video: its last extension replaced by ".txt" (a path
// without one gets ".txt" added); empty when the result would not fit 259
// bytes.
std::string VideoTextPathBeside(const char* videoPath);

// The dialog forms: each runs its job in a progress dialog owned by owner
// ("Extracting audio", "Converting video", "Trim", "Translating Video...")
// and, for extraction and conversion, warns in one box when it did not
// finish: "Audio extraction failed" or "Video conversion failed", then a
// blank line and the job's first error text (why) when it gave one.
bool ExtractAudio(const char* sourcePath, const char* destinationPath, int type, LWindowHandle owner);
bool ConvertVideo(const char* sourcePath, const char* destinationPath, LWindowHandle owner);
int TrimVideo(const char* sourcePath, const char* destinationPath, int64_t startMs, int64_t endMs, LWindowHandle owner);
// True when the recognition ran to its end; *spoken (when given) tells
// whether it found speech and wrote the text.
bool TranslateVideoToText(const char* videoPath, const char* textPath, LWindowHandle owner, bool* spoken = nullptr);

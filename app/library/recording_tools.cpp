#include "app/library/recording_tools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/library/video_to_text.h"
#include "codecs/audio/flac_file.h"
#include "codecs/audio/mp3_writer.h"
#include "codecs/audio/sound_file_sink.h"
#include "codecs/audio/speech_recognition.h"
#include "codecs/convert/video_conversion.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/mp3_encoder_settings.h"
#include "media/encode/output_format.h"
#include "media/sound/sound_convert.h"

namespace {

bool Usable(const LSoundSource& sound) { return !sound.IsNull() && sound->GetError() == LSoundErrorNone; }

// The extension of a path's file name with its dot, lower-cased; "" when the
// name has none.
std::string LowerExtension(const char* path) {
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  const char* dot = strrchr(name, '.');
  if (!dot || dot == name) return "";
  std::string ext = dot;
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A progress dialog running one job. The result stays "failed" unless the
// task ran: a dialog that could not be made runs nothing.
class TaskDialog : public LProgressDialog {
 public:
  TaskDialog(const char* title, const std::function<int(LProcessInterface&)>& task)
      : LProgressDialog(title), m_task(task) {}
  unsigned RunTask() override {
    result = m_task(*this);
    return unsigned(result);
  }
  int result = LProcessResultFailed;

 private:
  const std::function<int(LProcessInterface&)>& m_task;
};

}  // namespace

int RunJobInProgressDialog(const char* title, LWindowHandle owner, const std::function<int(LProcessInterface&)>& task) {
  TaskDialog dialog(title, task);
  dialog.Run(owner);
  return dialog.result;
}

// --- the encoder chain request ---

EncoderChainRequest::EncoderChainRequest(const LVideoSourcePtr& v, const LSoundSource& s, const char* p,
                                         const VideoOutputSettings& o, int layout)
    : video(v), sound(s), channelLayout(layout), path(p ? p : ""), settings(o), soundSink(LSoundSinkNull::GetShared()) {
  if (Usable(sound)) {
    sampleRate = sound->GetSampleRate();
    channels = sound->GetChannels();
  }
}

int EncoderChainRequest::Run(LProcessInterface& job) {
  if (kind != 0) return LProcessResultFailed;
  // A sound that cannot be read is left out of the chain.
  LSoundSource input = sampleRate ? sound : LSoundSource();
  const bool built = sampleRate ? BuildEncoderChain(&job, video, input, path.c_str(), videoSink, soundSink, settings,
                                                    nullptr, true, channelLayout)
                                : BuildVideoEncoderChain(&job, video, 0, 0, path.c_str(), videoSink, soundSink,
                                                         settings, nullptr, true);
  if (sampleRate) sound = input;
  return built ? LProcessResultDone : LProcessResultFailed;
}

VideoOutputSettings OutputSettingsForPath(const char* path) {
  VideoOutputSettings settings;
  settings.formatId = GetVideoFormatFromExtension(LowerExtension(path ? path : "").c_str());
  settings.SetDefaults();
  return settings;
}

int ParseDurationText(int64_t& ms, const char* text) {
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  sscanf(text ? text : "", "%d:%d:%d", &hours, &minutes, &seconds);
  int h = 0, m = 0, s = 0;
  const int fields = sscanf(text ? text : "", "%d:%d:%d.%d", &h, &m, &s, &milliseconds);
  if (fields < 4) milliseconds = 0;
  ms = (int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds) * 1000 + milliseconds;
  return fields < 0 ? 0 : fields;
}

// --- sound ---

const char* AudioWriterExtension(int type) {
  switch (type) {
    case kAudioWriterFlac:
      return ".flac";
    case kAudioWriterMp3:
      return ".mp3";
    case kAudioWriterWav:
      return ".wav";
    default:
      return "";
  }
}

bool CreateAudioFileWriter(LSoundSink& out, const char* path, int type, int sourceRate, uint8_t sourceChannels) {
  switch (type) {
    case kAudioWriterFlac: {
      LFlacEncoderSettings s;
      s.compressionLevel = uint8_t(LUserSettingGetInt("FlacEncoder", "Compression", 2));
      s.bitDepth = uint8_t(LUserSettingGetInt("FlacEncoder", "BitDepth", 16));
      // Following the source means its rate and channel count.
      s.channels = LUserSettingGetFlag("FlacEncoder", "MatchSourceChannels")
                       ? (sourceChannels ? sourceChannels : 2)
                       : uint8_t(LUserSettingGetInt("FlacEncoder", "Channels", 2));
      s.sampleRate = LUserSettingGetFlag("FlacEncoder", "MatchSourceSampleRate") && sourceRate > 0
                         ? sourceRate
                         : LUserSettingGetInt("FlacEncoder", "SampleRate", 44100);
      LFlacReadSeekpointSettings(s);
      out = LFlacFileWriterCreate(path, s);
      break;
    }
    case kAudioWriterMp3: {
      MP3EncoderSettings s;
      LoadMP3EncoderSettings(s);
      out = LMP3FileWriterCreate(path, s, 44100, 2);
      break;
    }
    case kAudioWriterWav:
      CreateSoundFileSink(out, path, 44100, 2);
      break;
    default:
      out = LSoundSink();
      return false;
  }
  return !out.IsNull() && !out->IsRefusing();
}

int CopySoundToSink(LProcessInterface& job, LSoundSource& source, LSoundSink& writer) {
  job.SetStatus("Saving to audio file...", 0);
  job.SetProgressIndeterminateOn();
  const int channels = std::max<int>(1, source->GetChannels());
  std::vector<float> buffer(size_t(2048) * size_t(channels));
  for (;;) {
    if (job.IsToStop()) return LProcessResultStopped;
    const int64_t position = source->GetPosition(), length = source->GetLength();
    if (position >= length || source->GetError() != LSoundErrorNone) return LProcessResultDone;
    const int64_t n = std::min<int64_t>(2048, length - position);
    source->Read(buffer.data(), n);
    if (writer->IsRefusing()) return LProcessResultFailed;
    writer->Write(buffer.data(), n);
  }
}

int ExtractAudioFile(LProcessInterface& job, const char* sourcePath, const char* destinationPath, int type) {
  // The opening speaks only to refuse a stream whose sample rate changes:
  // that text is the answer then.
  LSoundSource sound = OpenSoundOnly(&job, sourcePath, -1);
  if (!Usable(sound)) {
    if (sound.IsNull() || sound->GetError() != LSoundErrorRateChanges)
      job.SetError(LUnreadableInputText("The recording has no sound that can be read.", sourcePath).c_str());
    return LProcessResultFailed;
  }
  if (sound->GetChannels() != 2) LSoundSourceConvertFormat(sound->GetSampleRate(), 2, sound);
  LSoundSink writer;
  if (!CreateAudioFileWriter(writer, destinationPath, type, sound->GetSampleRate(), sound->GetChannels())) {
    // What has the name, when that is why, is said (a link, a named pipe,
    // another user's file, a file with other names).
    (void)LReportRefusedSoundFile(&job, destinationPath);
    return LProcessResultFailed;
  }
  // The writer's own rate and channels: a 48 kHz recording written by a
  // 44.1 kHz writer is resampled, not played slower.
  LSoundSourceConvertFormat(writer->GetSampleRate(), writer->GetChannels(), sound);
  const int result = CopySoundToSink(job, sound, writer);
  writer.Reset();  // finishes the file
  return result;
}

// --- video ---

namespace {

// Opens the source, builds the chain into path and runs the conversion of
// [start, end) (0 and 0: all of it).
int EncodeRange(LProcessInterface& job, const char* sourcePath, const char* path, int64_t start, int64_t end,
                const char* status, bool ranged) {
  LProcessInterfaceVoid quiet;
  LVideoSourcePtr video;
  LSoundSource sound;
  OpenVideoFileSources(&quiet, sourcePath, video, sound, true);
  if (video.IsNull() || !video.IsOK()) {
    job.SetError(LUnreadableInputText("The recording cannot be read.", sourcePath).c_str());
    return LProcessResultFailed;
  }
  // The chain says why it cannot be built (a destination it may not
  // write, an encoder that is missing).
  EncoderChainRequest request(video, sound, path, OutputSettingsForPath(path), -1);
  if (request.Run(job) != LProcessResultDone) return LProcessResultFailed;
  int result;
  {
    ConversionJob conversion;
    conversion.videoSource = request.video;
    conversion.soundSource = request.sound;
    conversion.videoSink = request.videoSink;
    conversion.soundSink = request.soundSink;
    if (ranged) {
      conversion.start = conversion.soundStart = start;
      conversion.end = conversion.soundEnd = end;
    }
    if (ranged) {
      JobProgressRange stage(job, 0.2, 0.8);
      result = ConvertVideoFile(&stage, conversion, status, false);
    } else {
      result = ConvertVideoFile(&job, conversion, status, false);
    }
  }
  // The last handles of the sinks go here, which finishes the file.
  request.videoSink.SetError();
  request.soundSink.Reset();
  return result == LProcessResultDone      ? LProcessResultDone
         : result == LProcessResultStopped ? LProcessResultStopped
                                           : LProcessResultFailed;
}

}  // namespace

int ConvertRecordingFile(LProcessInterface& job, const char* sourcePath, const char* destinationPath) {
  return EncodeRange(job, sourcePath, destinationPath, 0, 0, "Converting video...", false);
}

int TrimVideoFile(LProcessInterface& job, const char* sourcePath, const char* destinationPath, int64_t startMs,
                  int64_t endMs) {
  job.SetStatus("Trimming Video. This may take a while", 0);
  // A hidden file beside the destination, with its extension so that the
  // writers see the format: ".name.XXXXXX.ext".
  const std::string destination = destinationPath ? destinationPath : "";
  const size_t slash = destination.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash);
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  const std::string ext = LowerExtension(destination.c_str());
  const std::string stem = name.substr(0, name.size() - ext.size());
  std::string temporary = folder + "/." + stem + ".XXXXXX" + ext;
  const int fd = mkstemps(temporary.data(), int(ext.size()));
  if (fd < 0) {
    job.SetError("The trimmed recording cannot be written in its folder.");
    return LProcessResultFailed;
  }
  close(fd);
  int result =
      EncodeRange(job, sourcePath, temporary.c_str(), startMs, endMs, "Trimming Video. This may take a while", true);
  if (result == LProcessResultDone && rename(temporary.c_str(), destination.c_str()) != 0) {
    job.SetError("The trimmed recording cannot replace the file.");
    result = LProcessResultFailed;
  }
  if (result != LProcessResultDone)
    unlink(temporary.c_str());
  else
    job.SetProgress(1.0);
  return result;
}

std::string TrimmedFileNameFor(const std::string& fileName) {
  const std::string ext = LowerExtension(fileName.c_str());
  const int format = GetVideoFormatFromExtension(ext.c_str());
  if (!ext.empty() && format >= 0 && FormatHasEncoderSink(format)) return fileName;
  const std::string stem = fileName.substr(0, fileName.size() - ext.size());
  const bool programStream = ext == ".vob" || ext == ".mod" || ext == ".vro";
  return stem + (programStream ? ".mpg" : ".mp4");
}

// --- video to text (the list's form) ---

std::string VideoTextPathBeside(const char* videoPath) {
  const std::string path = videoPath ? videoPath : "";
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // Only the file name's own last extension; a dot in a folder's name, or
  // a name that is only a dot file, is no extension.
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  const std::string text = (hasExtension ? path.substr(0, dot) : path) + ".txt";
  return text.size() > 259 ? std::string() : text;
}

int TranslateVideoToTextFile(LProcessInterface& job, const char* videoPath, const char* textPath, bool* spoken) {
  if (spoken) *spoken = false;
  LSoundSource sound;
  {
    LProcessInterfaceVoid quiet;
    sound = OpenSoundOnly(&quiet, videoPath, -1);
    if (!Usable(sound)) return LProcessResultFailed;
    if (sound->GetChannels() != 2) LSoundSourceConvertFormat(sound->GetSampleRate(), 2, sound);
  }
  SpeechRecognitionJob recogniser;
  recogniser.source = sound;
  std::string recognised;
  recogniser.outputText = &recognised;
  {
    JobProgressRange stage(job, 0.1, 0.9);
    const int result = recogniser.Run(stage);
    if (result != LProcessResultDone) return result;
  }
  // Sentences: pieces joined until one does not end in a comma.
  struct Sentence {
    int64_t start = 0, end = 0;
    std::string text;
  };
  std::vector<Sentence> sentences;
  bool continued = false;
  for (const SpeechSegment& piece : recogniser.segments) {
    if (piece.byteOffset < 0 || piece.byteLength < 0 || uint64_t(piece.byteOffset) > recognised.size()) continue;
    const std::string text = recognised.substr(size_t(piece.byteOffset), size_t(piece.byteLength));
    if (!continued) {
      sentences.push_back({piece.startMs, piece.endMs, text});
    } else {
      sentences.back().end = piece.endMs;
      sentences.back().text += " " + text;  // the recogniser's pieces do not carry their blanks
    }
    continued = !sentences.back().text.empty() && sentences.back().text.back() == ',';
  }
  std::vector<int64_t> pauses;
  for (size_t i = 0; i < sentences.size(); i++)
    pauses.push_back(i == 0 ? sentences[0].start : sentences[i].start - sentences[i - 1].end);
  const int64_t threshold = TranscriptPauseThreshold(pauses);
  // Without speech there is nothing to write: no empty text file.
  if (sentences.empty()) {
    job.SetProgress(1.0);
    return LProcessResultDone;
  }
  if (spoken) *spoken = true;

  // As the recordings' own files: a link at the text's name beside the
  // video is not followed.
  const int fd = LOpenOutputFile(textPath, O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int error = errno;
    job.SetError(("The text file cannot be written: " + LOutputFileErrorReason(textPath, error) + ".").c_str());
    return LProcessResultFailed;
  }
  flock(fd, LOCK_EX | LOCK_NB);
  int64_t previousEnd = 0;
  bool lineStart = true, failed = false;
  for (const Sentence& s : sentences) {
    if (job.IsToStop()) break;  // what was written stays
    std::string out;
    if (s.start - previousEnd > threshold) {
      out += '\n';
      lineStart = true;
    }
    if (!lineStart) out += ' ';
    out += s.text;
    lineStart = false;
    previousEnd = s.end;
    for (size_t done = 0; done < out.size() && !failed;) {
      const ssize_t n = write(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        failed = true;
      else
        done += size_t(n);
    }
    if (failed) break;
  }
  close(fd);
  if (failed) return LProcessResultFailed;
  job.SetProgress(1.0);
  return job.IsToStop() ? LProcessResultStopped : LProcessResultDone;
}

// --- the dialog forms ---

namespace {

// Keeps the first error text of a job for the one box after it (the
// progress dialog would show each at once).
class FirstError : public LProcessInterfaceForward {
 public:
  explicit FirstError(LProcessInterface* parent) : LProcessInterfaceForward(parent) {}
  void SetError(const char* text) override {
    if (text && *text && error.empty()) error = text;
  }
  std::string error;
};

// Runs task in a progress dialog and, when it did not finish, shows one box:
// failure, then the job's own text of why.
bool RunJobOrSayWhy(const char* progressTitle, const char* failure, const char* boxTitle, LWindowHandle owner,
                    const std::function<int(LProcessInterface&)>& task) {
  std::string error;
  const int result = RunJobInProgressDialog(progressTitle, owner, [&](LProcessInterface& job) {
    FirstError kept(&job);
    const int r = task(kept);
    error = kept.error;
    return r;
  });
  if (result == LProcessResultDone) return true;
  const std::string text = error.empty() ? std::string(failure) : std::string(failure) + "\n\n" + error;
  LMessageBoxError(owner, text.c_str(), boxTitle, "OK");
  return false;
}

}  // namespace

bool ExtractAudio(const char* sourcePath, const char* destinationPath, int type, LWindowHandle owner) {
  return RunJobOrSayWhy("Extracting audio", "Audio extraction failed", "Audio Extraction", owner,
                        [&](LProcessInterface& job) { return ExtractAudioFile(job, sourcePath, destinationPath, type); });
}

bool ConvertVideo(const char* sourcePath, const char* destinationPath, LWindowHandle owner) {
  return RunJobOrSayWhy("Converting video", "Video conversion failed", "Video conversion", owner,
                        [&](LProcessInterface& job) { return ConvertRecordingFile(job, sourcePath, destinationPath); });
}

int TrimVideo(const char* sourcePath, const char* destinationPath, int64_t startMs, int64_t endMs,
              LWindowHandle owner) {
  return RunJobInProgressDialog("Trim", owner, [&](LProcessInterface& job) {
    return TrimVideoFile(job, sourcePath, destinationPath, startMs, endMs);
  });
}

bool TranslateVideoToText(const char* videoPath, const char* textPath, LWindowHandle owner, bool* spoken) {
  return RunJobInProgressDialog("Translating Video...", owner, [&](LProcessInterface& job) {
           return TranslateVideoToTextFile(job, videoPath, textPath, spoken);
         }) == LProcessResultDone;
}

/*
 * Opens media files as video and sound sources and copies them through a ConversionJob into its
 * sinks. The openers use FFmpeg, with a lossless stream's own reader asked first where its sound
 * matters; InputFileJob picks the opener by what is wanted. ConvertVideoFile then alternates: a
 * piece of sound, then pictures or packets until the video has caught up. Video times are in
 * milliseconds and sound positions in frames, so each crossing goes through a conversion by the
 * sample rate. Running a job releases its sources and sinks, so it can run only once. Results are
 * 0 for done, 1 for stopped and 2 for failed.
 */
#include "codecs/convert/video_conversion.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/flac_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/encode/encoded_packet.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/sound/sound_samples.h"
#include "media/video/rotate_crop_node.h"
#include "media/video/scale_node.h"

namespace {

// The largest piece of sound read at once. The buffers are allocated for this many frames times
// the channels, so a Read into them must not ask for more.
constexpr int64_t kBlockFrames = 8192;

// Wall clock time, used here only to space out progress reports, not to time any media.
int64_t NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

bool Usable(const LSoundSource& sound) { return !sound.IsNull() && sound->GetError() == 0; }

// A lossless stream (known by its first bytes) as our own reader opens it:
// its sound, or its refusal when the rate changes (told through process)
// or when the file ends within its headers (one still being written);
// null when the file is no such stream or the reader cannot read it.
LSoundSource OwnLosslessStream(LProcessInterface* process, const char* path) {
  if (!LIsFlacFile(path)) return LSoundSource();
  bool cut = false;
  LSoundSource own = LFlacFileOpen(path, &cut);
  if (own.IsNull()) return own;
  // Handed back although it is not usable: the callers need the error to know that FFmpeg must not
  // be tried instead.
  if (own->GetError() == LSoundErrorRateChanges) {
    if (process)
      process->SetErrorF(
          "The sound of \"%s\" changes its sample rate within the stream; Movra cannot play it at one rate.", path);
    return own;
  }
  // The condition groups as (usable or cut). A cut stream goes back with its error, while other
  // failures become null, which leaves the file to FFmpeg.
  return Usable(own) || cut ? own : LSoundSource();
}

// A lossless stream whose sample rate changes within it is refused by our
// own reader, and FFmpeg would decode all of it at one rate (the wrong
// speed and pitch): the refusal stands, as in the audio opener. Files of
// that format are known by their first bytes, whatever their name; the
// reader looks the whole stream over at its open. The reader's source with
// its error, or null.
LSoundSource RefusedLosslessStream(LProcessInterface* process, const char* path) {
  LSoundSource own = OwnLosslessStream(process, path);
  // A stream that reads well is dropped here as well: the caller then takes the sound from the
  // FFmpeg reader that also delivers the video.
  return !own.IsNull() && own->GetError() == LSoundErrorRateChanges ? own : LSoundSource();
}

// Multiplies before dividing to keep the precision: 1500 ms at 44100 Hz are 66150 frames.
// Fractions are cut off, so 1 ms gives 44.
int64_t ToFrames(int64_t ms, int rate) { return ms * rate / 1000; }

// Square pixels and the turn of a rotated stream.
LVideoSourcePtr Rotated(LVideoSourcePtr video, int rotation) {
  // Other angles, 0 among them, leave the video as it is, without a scaling step.
  if (rotation != 90 && rotation != 180 && rotation != 270) return video;
  const LRational aspect = video.GetFormat().GetDisplayAspectRatio();
  // The pixels are made square before the turn, because a quarter turn swaps width and height and
  // an uneven pixel shape would then apply to the wrong axis.
  video = LMakeSquarePixelSource(video, aspect.numerator, aspect.denominator, 1);
  if (video.HasError()) return video;
  return LVideoSourcePtr(new LVideoSourceRotateCrop(video, rotation, LRectangle()));
}

}  // namespace

int64_t GetConversionLength(const ConversionJob& job) {
  const int64_t e = job.end ? job.end : job.videoSource.GetDuration();
  // Without a positive end only the output limit can give a length. The 0 that remains otherwise
  // makes ConvertVideoFile show progress without a known total.
  if (e < 1) return std::max<int64_t>(job.outputLimit, 0);
  // A job from 2000 to 5000 ms gives 3000.
  if (job.outputLimit < 1) return e - job.start;
  return std::min<int64_t>(job.outputLimit, e);
}

// Sound frames left before the end of the job: soundEnd counts first, then the end of the video,
// then the length of the source. With an end of 2000 ms at 48000 Hz and the position at 90000,
// 6000 frames are left. The result can be zero or negative once the position has passed the end,
// and for a live source it can grow again, so callers test it on each round.
int64_t GetPendingSoundFrames(const ConversionJob& job) {
  const int rate = job.soundSource->GetSampleRate();
  const int64_t endMs = job.soundEnd ? job.soundEnd : job.end;
  const int64_t end = endMs ? ToFrames(endMs, rate) : job.soundSource->GetLength();
  return end - job.soundSource->GetPosition();
}

void ReportVideoPosition(LProcessInterface* process, int64_t pos, int64_t total, bool positionOnFirstLine) {
  if (!process) return;
  // Negative times show as zero. For example, 3725042 ms is shown as 01:02:05.042.
  const int64_t p = std::max<int64_t>(pos, 0);
  process->SetStatusF(positionOnFirstLine ? 0 : 1, "%s %.2lld:%.2lld:%.2lld.%.3lld",
                      "Video position: ", (long long)(p / 3600000), (long long)(p / 60000 % 60),
                      (long long)(p / 1000 % 60), (long long)(p % 1000));
  // A total of 0 means the length is not known; the check also avoids a division by zero. The last
  // picture may lie past the total, hence the limit of 1.
  if (total != 0) process->SetProgress(std::min(double(pos) / double(total), 1.0));
}

// Brings a live sound to the target by reading and discarding it. Returns 0 when there, 1 when
// stopped and 2 when the sound is unusable or ends too early.
int SkipLiveSound(LProcessInterface* process, LSoundSource& sound, int64_t targetMs) {
  if (sound.IsNull() || sound->GetError() != 0) return 2;
  const int rate = sound->GetSampleRate();
  const int64_t target = ToFrames(targetMs, rate);
  // Being at the target already, or having nothing to read at this moment, counts as success and
  // leaves the position alone.
  if (sound->GetPosition() >= target || sound->GetPosition() >= sound->GetLength()) return 0;
  std::vector<float> block(size_t(kBlockFrames) * sound->GetChannels());
  int64_t shown = 0;
  while (sound->GetPosition() < target) {
    if (process && process->IsToStop()) return 1;
    // The last block is shortened so that the position ends exactly on the target and no wanted
    // sound is lost.
    const int64_t n = std::min(kBlockFrames, target - sound->GetPosition());
    const int64_t before = sound->GetPosition();
    sound->Read(block.data(), n);
    // A Read that does not advance would keep the loop running for ever. Leaving here ends in
    // result 2, as the target was not reached.
    if (sound->GetPosition() <= before) break;
    if (process) {
      process->SetProgress(double(LSamplesToMilliseconds(sound->GetPosition(), rate)) / double(targetMs));
      if (NowMs() - shown >= 100) {
        shown = NowMs();
        const int64_t ms = LSamplesToMilliseconds(sound->GetPosition(), rate);
        process->SetStatusF(0, "Reading audio track at position: %lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
                            (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
      }
    }
  }
  if (process) process->SetProgress(1.0);
  return sound->GetPosition() < target ? 2 : 0;
}

// Runs the job to its end; result stays at -1 while nothing has decided the outcome. Besides the
// return value, the job receives lastFrameTime and the flags for failed writes and dropped
// pictures. The sources and sinks are gone afterwards, after a stop or an error too.
int ConvertVideoFile(LProcessInterface* process, ConversionJob& job, const char* statusText, bool positionOnFirstLine) {
  if (process)
    process->SetStatus(statusText           ? statusText
                       : job.losslessReader ? "Converting video file (lossless)..."
                                            : "Converting video file...",
                       0);
  ReportVideoPosition(process, 0, 100, positionOnFirstLine);
  const int64_t total = GetConversionLength(job);
  const bool indeterminate = total == 0 || job.videoSource.GetDuration() == kVideoDurationUnknown;
  if (process) {
    if (indeterminate)
      process->SetProgressIndeterminateOn();
    else
      process->SetProgressIndeterminateOff();
  }
  const bool soundUsable = Usable(job.soundSource);
  const int rate = soundUsable ? job.soundSource->GetSampleRate() : 44100;
  const int channels = soundUsable ? job.soundSource->GetChannels() : 1;
  // Counts sound on the time line of the job, starting at job.start even when soundStart moves the
  // source elsewhere. That keeps it comparable with the video when the two are cut at different
  // places.
  int64_t soundPos = ToFrames(job.start, rate);
  const int64_t chunk = rate / 2;
  std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
  // With live input ReadFrame blocks until a picture comes, so its failure means an end. Other
  // sources return after a limited wait, and their failures are counted as misses.
  const uint32_t wait = job.liveInput ? kVideoWaitForever : 100;
  const bool trimming = job.start != 0 || job.end != 0;
  int64_t firstOffset = 0;
  int result = -1;
  LVideoFrame frame, converted;
  if (trimming) {
    if (soundUsable) {
      const int64_t soundStart = job.soundStart ? job.soundStart : job.start;
      // A live sound is read up to its start, others are positioned directly. A failed or stopped
      // skip sets result, so both the main loop and the final sound pass are left out.
      if (job.soundSource->IsLive()) {
        const int r = SkipLiveSound(process, job.soundSource, soundStart);
        if (r != 0) result = r;
      } else {
        job.soundSource->SetPosition(ToFrames(soundStart, rate));
      }
    }
    if (result < 0 && !job.losslessReader) {
      job.videoSource.Seek(job.start);
      // The seek may land on a picture that is not exactly at the start. Its distance is taken off
      // all later times so that the output begins at 0: for a start of 1000 and a first picture at
      // 1020 the offset is 20. The second seek brings this picture back for the main loop.
      if (job.videoSource.ReadFrame(process, frame, wait)) firstOffset = frame.GetTime() - job.start;
      job.videoSource.Seek(job.start);
    }
  }
  int misses = 0;
  bool written = false, soundPending = false;
  int64_t previousTime = 0, lastVideoTime = 0, soundTime = 0, current = 0, reported = 0;
  const int64_t duration = job.videoSource.GetDuration();
  while (result < 0) {
    if (process && process->IsToStop()) {
      result = 1;
      break;
    }
    if (job.videoSource.HasError()) {
      result = 2;
      break;
    }
    // 300 rounds in a row with neither sound nor a picture count as the end of the input. As
    // result is still negative, the job then finishes normally.
    if (misses > 299) break;
    soundPending = false;
    // A live sound is asked even at its present end, because more may have arrived since the last
    // round.
    if (soundUsable && (job.soundSource->IsLive() || job.soundSource->GetPosition() < job.soundSource->GetLength())) {
      const int64_t n = GetPendingSoundFrames(job);
      if (n > 0) {
        misses = 0;
        // At most half a second in each round, so that the sound does not run far ahead of the
        // pictures.
        const int64_t take = std::min(n, chunk);
        for (int64_t done = 0; done < take;) {
          const int64_t m = std::min(kBlockFrames, take - done);
          job.soundSource->Read(block.data(), m);
          job.soundSink->Write(block.data(), m);
          done += m;
        }
        soundPos += take;
        soundTime = LSamplesToMilliseconds(soundPos, rate);
        soundPending = n > take;
      }
    }
    bool ended = false;
    for (;;) {
      // Goes back for more sound once the video has caught up. In a job without trimming, half a
      // second of sound lets pictures through until one reaches 500 ms. When no more sound is
      // pending, the video runs on without this brake.
      if (soundPending && lastVideoTime >= soundTime) break;
      if (job.losslessReader) {
        LFFMPEGPacketInfo packet;
        if (!job.losslessReader->ReadVideoPacket(&packet)) {
          ended = true;
          break;
        }
        LEncodedPacket copy;
        copy.pts = packet.pts;
        copy.dts = packet.dts;
        copy.flags = packet.flags;
        copy.data = packet.data;
        copy.size = int(packet.size);
        if (job.losslessWriter) {
          // The time stamps of a packet count in units of its own time base, so the writer has to
          // know that base before it gets the packet.
          job.losslessWriter->SetPacketTimeBase(packet.timeBaseNum, packet.timeBaseDen);
          if (!job.losslessWriter->WriteVideoPacket(copy)) {
            job.videoWriteFailed = true;
            result = 2;
            break;
          }
        }
        // Packets without a presentation time fall back on their decoding time.
        const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        // Rounds to the nearest millisecond: stamp 1 in units of 1/24 second gives (1000 + 12) /
        // 24 = 42. Without a time base the previous time stays in force.
        if (packet.timeBaseDen)
          current = (stamp * packet.timeBaseNum * 1000 + packet.timeBaseDen / 2) / packet.timeBaseDen;
        lastVideoTime = current;
      } else if (job.videoSource.ReadFrame(process, frame, wait)) {
        // Sinks get strictly rising times: a picture at or before the previous one is dropped and
        // the job notes it. The comparison uses source times, and the first picture is exempt as
        // there is nothing to compare it with.
        if (written && frame.GetTime() <= previousTime) {
          job.hadBackwardFrame = true;
          continue;
        }
        const int64_t sourceTime = frame.GetTime();
        previousTime = sourceTime;
        current = sourceTime - firstOffset - job.start;
        frame.SetTime(current);
        const LVideoFrame* out = &frame;
        const LVideoFormat& sinkFormat = job.videoSink.GetFormat();
        // A sink without a valid format takes pictures as they come. Otherwise only the pixel
        // format is converted; the size stays that of the picture.
        if (sinkFormat.IsValid() && frame.GetImage().GetPixelFormat() != sinkFormat.GetPixelFormat()) {
          if (!converted.Allocate(LImageFormat(int(sinkFormat.GetPixelFormat()), frame.GetImage().GetWidth(),
                                               frame.GetImage().GetHeight()),
                                  current, true) ||
              !converted.GetImage().ConvertFrom(frame.GetImage())) {
            result = 2;
            break;
          }
          // The flags belong to the frame, not to its image, so converting the image does not
          // carry them over.
          converted.SetFlags(frame.GetFlags());
          out = &converted;
        }
        if (!job.videoSink.WriteFrame(*out)) {
          job.videoWriteFailed = true;
          job.outOfMemory = job.videoSink->GetError() == 8;
          result = 2;
          break;
        }
        written = true;
        misses = 0;
        lastVideoTime = current;
        // Checked after writing, so the first picture at or past the end is still written: with an
        // end of 2000, pictures at 1960 and 2000 both go out.
        if (trimming && job.end && sourceTime >= job.end) {
          ended = true;
          break;
        }
      } else {
        if (job.liveInput) {
          if (process && process->IsToStop())
            result = 1;
          else if (job.videoSource.HasError())
            result = 2;
          else
            ended = true;
          break;
        }
        // No picture came and the sound already covers the whole duration, so there is no reason
        // to wait for more misses.
        if (job.stopSoundAtVideoEnd && soundTime >= duration) {
          ended = true;
          break;
        }
        misses++;
        break;
      }
      if (NowMs() - reported >= 100) {
        reported = NowMs();
        ReportVideoPosition(process, current, total, positionOnFirstLine);
      }
      // The limit applies to output time, which starts at 0 whatever part of the source is
      // converted.
      if (job.outputLimit > 0 && current >= job.outputLimit) {
        ended = true;
        break;
      }
    }
    // Stops and errors leave the outer loop through result; a normal end keeps result negative so
    // that the final sound pass below still runs.
    if (ended) break;
  }
  if (result < 0) {
    // The sound up to the last video time.
    const int64_t t = ToFrames(lastVideoTime + job.start, rate);
    int64_t waited = 0;
    while (soundUsable &&
           (job.soundSource->IsLive() || job.soundSource->GetPosition() < job.soundSource->GetLength())) {
      if (process && process->IsToStop()) break;
      // Looked at between blocks only, so the sound may run past the last picture by up to one
      // block.
      if (job.stopSoundAtVideoEnd && soundPos >= t) break;
      const int64_t pending = GetPendingSoundFrames(job);
      if (pending > 0) {
        const int64_t m = std::min(pending, kBlockFrames);
        job.soundSource->Read(block.data(), m);
        job.soundSink->Write(block.data(), m);
        soundPos += m;
        waited = 0;
        continue;
      }
      // A sound that is complete ends here at once. A live one may still grow, so it gets 100
      // waits of 30; new frames start the count again.
      if (!job.soundSource->IsLive() || waited >= 3000) break;
      if (process && process->ProcessWait(30)) break;
      waited += 30;
    }
    if (process && !indeterminate) process->SetProgress(1.0);
    result = 0;
  }
  // Has to be read before the sink is released below.
  job.lastFrameTime = job.videoSink->GetLastFrameTime();
  int64_t videoEnd = total;
  if (!trimming && duration == kVideoDurationUnknown && job.outputLimit < 1) {
    // The length was not known before reading (a single picture, a stream
    // without a duration): the video ends where its last picture's time
    // ends, as the source found it, else one frame period after it.
    videoEnd = job.videoSource.IsNull() ? kVideoDurationUnknown : job.videoSource.GetDuration();
    if (videoEnd == kVideoDurationUnknown || videoEnd < lastVideoTime) {
      const double fps = job.videoSink.GetFormat().GetFrameRate();
      // At 25 pictures a second a last picture at 4000 ends at 4040; without a known rate 30 is
      // assumed. When no picture was written the video has no length.
      videoEnd = written || job.losslessReader ? lastVideoTime + int64_t(1000.0 / (fps > 0 ? fps : 30.0) + 0.5) : 0;
    }
  }
  // A trimmed job ends at its computed length. Otherwise the longer of the two decides: video up
  // to 4040 and sound up to 4100 give 4100.
  job.videoSink.SetEndTime(trimming ? total : std::max(videoEnd, LSamplesToMilliseconds(soundPos, rate)));
  // The last handles go: the sinks finish their files.
  job.videoSource.SetNull();
  job.videoSink = LVideoSinkPtr();
  job.soundSource.Reset();
  job.soundSink.Reset();
  if (process) {
    process->SetStatus("", 1);
    if (indeterminate) process->SetProgressIndeterminateOff();
  }
  return result;
}

bool IsConvertibleInputPath(const char* path) {
  if (!path || !*path) return false;
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  // The dot counts only after the last slash, so in "/a.b/clip" the folder's dot is not taken for
  // an extension.
  if (dot && (!slash || dot > slash) && IsExcludedInputExtension(dot)) return false;
  struct stat st;
  // Follows links and accepts only regular files with content, which keeps folders, pipes and
  // devices away from the readers.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Opens both sources from one FFmpeg reader. They are cleared first, so after a failure the caller
// finds either null or a source that carries its error: the video of a protected file or the sound
// of a refused stream. A stream of -1 leaves the choice of the audio stream to the reader.
void OpenInputWithFFmpegReader(LProcessInterface* process, const char* path, LVideoSourcePtr& video,
                               LSoundSource& sound, int stream) {
  video.SetNull();
  sound.Reset();
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) return;
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(path)) return;
  LVideoSourcePtr source = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  if (source.GetError() == kVideoErrorProtected) {
    if (process) process->SetErrorF("\"%s\" is DRM or copy protected. %s is not authorized to use it.", path, "Movra");
    video = source;
    return;
  }
  char component[260];
  if (reader->SelectAudioDecoder(stream, component, stream == -1)) {
    // A refused stream ends the opening with its error: a picture the file
    // carries (a cover) is no video to convert or play without its sound.
    sound = RefusedLosslessStream(process, path);
    if (!sound.IsNull()) return;
    sound = LFFMPEGReader::OpenAudioDecoder(reader, stream, stream == -1);
  }
  // Sound without a readable video is given up here; OpenSoundOnly serves files that are wanted
  // for their sound.
  if (source.HasError()) {
    video.SetNull();
    sound.Reset();
    return;
  }
  reader->SetAudioDrop(reader->GetAudioDecoderDelay());
  if (!reader->InitVideoOutputFormat()) {
    sound.Reset();
    return;
  }
  video = Rotated(source, reader->GetRotation());
}

void OpenVideoFileSources(LProcessInterface* process, const char* path, LVideoSourcePtr& video, LSoundSource& sound,
                          bool tryFFmpegFirst) {
  // A path refused here leaves both arguments as the caller passed them.
  if (!IsConvertibleInputPath(path)) return;
  if (tryFFmpegFirst && LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat) && !LIsOpenDMLAviFile(path)) {
    OpenInputWithFFmpegReader(process, path, video, sound, -1);
    if (!video.IsNull() && video.IsOK()) return;
  }
  OpenInputWithFFmpegReader(process, path, video, sound, -1);
  // Anything short of a usable video clears both sources, including one that carried an error; its
  // reason remains only in the message already given to process.
  if (video.IsNull() || !video.IsOK()) {
    video.SetNull();
    sound.Reset();
  }
}

// Each failure comes back as null, without an error code, so the caller cannot tell a protected
// file from an unreadable one.
LVideoSourcePtr OpenVideoOnly(LProcessInterface* process, const char* path) {
  if (!IsConvertibleInputPath(path) || (process && process->IsToStop())) return LVideoSourcePtr();
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) return LVideoSourcePtr();
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(path)) return LVideoSourcePtr();
  LVideoSourcePtr source = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  if (source.HasError() || !reader->InitVideoOutputFormat()) return LVideoSourcePtr();
  return Rotated(source, reader->GetRotation());
}

LSoundSource OpenSoundOnly(LProcessInterface* process, const char* path, int stream) {
  if (!IsConvertibleInputPath(path) || !LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) return LSoundSource();
  // Our reader stops at the stream's end; FFmpeg's parser takes whatever
  // follows the last frame (a file preallocated with zeros) as part of it.
  if (LSoundSource own = OwnLosslessStream(process, path); !own.IsNull()) return own;
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(path)) return LSoundSource();
  LSoundSource sound = LFFMPEGReader::OpenAudioDecoder(reader, stream, stream == -1);
  if (!Usable(sound) || !reader->InitVideoOutputFormat()) return LSoundSource();
  return sound;
}

InputFileJob::InputFileJob(const char* p, bool video, bool sound)
    : path(p ? p : ""), wantVideo(video), wantSound(sound) {}

// Leaves the opened sources in video and sound and returns 0 when usable, 1 when stopped and 2
// when refused or unreadable.
int InputFileJob::Run(LProcessInterface* process) {
  if (process) {
    process->SetProgressIndeterminateOn();
    process->SetStatus("Converting video file...", 0);
    char shown[1040];
    LFile::CompactFilePath(shown, path.c_str(), 50);
    process->SetStatus(shown, 1);
  }
  // A name that leads to a named pipe, a device, a folder: no reader opens
  // it, and the job says why.
  if (const std::string refusal = LNamedFileRefusalText(path.c_str()); !refusal.empty()) {
    if (process) process->SetError(refusal.c_str());
    return 2;
  }
  if (wantVideo) {
    if (wantSound)
      OpenVideoFileSources(process, path.c_str(), video, sound, true);
    else
      video = OpenVideoOnly(process, path.c_str());
    // A stop outranks the outcome of the opening, so a cancelled job is not reported as an
    // unreadable file.
    if (process && process->IsToStop()) return 1;
    // Only the video decides: a file without sound is still a success when both were wanted.
    return !video.IsNull() && video.IsOK() ? 0 : 2;
  }
  sound = OpenSoundOnly(process, path.c_str(), -1);
  if (process && process->IsToStop()) return 1;
  return Usable(sound) ? 0 : 2;
}

// Joins a reason to a message: "Cannot open the file." and "it is a folder" become "Cannot open
// the file because it is a folder." Without a reason the text comes back unchanged, and a null
// text counts as empty.
std::string LUnreadableInputText(const char* text, const char* path) {
  // What has the name, else why FFmpeg's opening refused the file.
  std::string refusal = LNamedFileRefusal(path);
  if (refusal.empty()) refusal = LFFMPEGOpenRefusal(path);
  std::string out = text ? text : "";
  if (refusal.empty()) return out;
  // The full stop has to go, as the sentence continues; the one added at the end replaces it.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out + " because " + refusal + ".";
}

/*
 * Joins a caller's frames and samples to the encoder sinks that write an output file. In the pull
 * form the edits and format-specific shaping come first, then the encoder sink is created for the
 * resulting format, and last the source is adapted to what that sink reports. In the push form the
 * encoder sink comes first and nodes are wrapped in front of it, so the node added last sees a
 * frame first. Sinks come from the program's own writer, from FFmpeg when that writer declines, or
 * from the GIF sink. Failure travels as an error state inside the handles, which is why results
 * are tested with HasError after wrapping.
 */
#include "media/encode/encoding_chain.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/rational.h"
#include "core/threads/process_interface.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/video/frame_rate_node.h"
#include "media/encode/gif_sink.h"
#include "media/encode/writer_sinks.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_limiter.h"
#include "media/video/fit_size_node.h"
#include "media/video/format_adapt.h"
#include "media/video/scale_node.h"

namespace {

constexpr double kRateEpsilon = 2.220446049250313e-16;

bool IsZero(double v) { return std::fabs(v) <= kRateEpsilon; }

// The pixel aspect that shows a stored width x height picture at the display
// aspect num:den, reduced; 1:1 when a term is zero.
LRational PixelAspectFor(int num, int den, int width, int height) {
  // Guards the products below: a zero term would give a pixel aspect of 0 or a division by 0 in
  // later users.
  if (!num || !den || !width || !height) return LRational{1, 1};
  LRational r;
  // The products are widened to 64 bits before the reduction bounds them to 31. For 16:9 stored as
  // 720 x 576 this is 9216:6480, reduced to 64:45, and 720 * 64 / 45 gives the display width 1024.
  LRationalReduceTo(&r, int64_t(num) * height, int64_t(den) * width, 0x7FFFFFFF);
  // Bounding a very lopsided ratio may still leave a zero term, so the result is checked again.
  if (!r.numerator || !r.denominator) return LRational{1, 1};
  return r;
}

// A handle that holds an error code instead of a working sink. The builders preset their outputs
// with it so that an early return already reads as a failure.
LVideoSinkPtr ErrorSink() { return LVideoSinkPtr(kVideoErrorCannotDeliver); }

// Passes everything on to the caller's context and counts the errors.
class LCountingErrors : public LProcessInterfaceNested {
 public:
  explicit LCountingErrors(LProcessInterface* parent) : LProcessInterfaceNested(parent) {}
  // Counts even when there is no parent. CreateEncoderSink reads the count afterwards to decide
  // whether the general text is still needed.
  void SetError(const char* text) override {
    ++count;
    if (m_parent) m_parent->SetError(text);
  }
  int count = 0;
};

}  // namespace

// ---- encoder sinks ----

LVideoSinkPtr CreateVideoOnlyEncoderSink(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                                         const VideoOutputSettings& settings, LSubtitleSource* subtitleSource) {
  // A rate and channel count of 0 select the path without sound in CreateEncoderSinkPair, so the
  // local sound sink is just a placeholder for its parameter.
  LVideoSinkPtr videoSink = ErrorSink();
  LSoundSink soundSink;
  CreateEncoderSinkPair(owner, path, format, 0, 0, settings, videoSink, soundSink, subtitleSource);
  return videoSink;
}

namespace {

bool FFmpegLoaded() {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  return library->avcodec && library->avformat && library->avutil;
}

// kSinks and kFailed both end the attempt in CreateEncoderSinkPair; kTryFFmpeg alone lets it go on
// to the FFmpeg encoder.
enum class OwnWriterResult { kSinks, kFailed, kTryFFmpeg };

// The own writer's sinks when its container writer takes the header. When
// the FFmpeg encoder is to be tried instead, reason gets what the user
// should hear should that fail too (a destination that cannot be created).
OwnWriterResult CreateOwnWriterSinks(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                                     int sampleRate, uint8_t channels, const VideoOutputSettings& settings,
                                     LVideoSinkPtr& videoSink, LSoundSink& soundSink, std::string& reason) {
  const bool withSound = sampleRate != 0 && channels != 0;
  // No text is reported here, so CreateEncoderSink supplies the general one. The caller has
  // already preset videoSink to an error.
  if (settings.NeedsFFmpegComponent() && !FFmpegLoaded()) return OwnWriterResult::kFailed;
  LVideoFileWriterPtr writer(new LVideoFileWriter(settings, sysconf(_SC_NPROCESSORS_ONLN) > 1, path ? path : ""));
  LVideoSinkPtr video = CreateWriterVideoSink(writer, format);
  LSoundSink sound = withSound ? CreateWriterSoundSink(writer, sampleRate, channels) : LSoundSink();
  // Gives up only when no stream at all was accepted. A refused picture with accepted sound goes
  // on to the header, and the video handle then carries the error to the caller.
  if (video.HasError() && (!withSound || sound->IsRefusing())) {
    if (owner && *writer->GetErrorText()) owner->SetError(writer->GetErrorText());
    return OwnWriterResult::kFailed;
  }
  // A header the muxer only buffered is no proof of a file: one that could
  // not be created (a link or a named pipe at its name) takes no sinks.
  if (!writer->GetOutputFile().HasFailed() && writer->GetContainerWriter() && writer->WriteHeader()) {
    // The outputs are assigned only after the header was accepted; on the other paths the caller's
    // preset error stays in place.
    videoSink = video;
    soundSink = sound;
    return OwnWriterResult::kSinks;
  }
  // No container writer, or its header was refused: FFmpeg's muxers take
  // the output. Closed here, the unused writer stays out of the fault record.
  if (writer->GetOutputFile().HasFailed()) reason = writer->GetErrorText();
  // The local sink handles are let go before the writer is closed, so that neither is left
  // referring to a closed writer.
  video = LVideoSinkPtr();
  sound.Reset();
  (void)writer->Close();
  return OwnWriterResult::kTryFFmpeg;
}

}  // namespace

void CreateEncoderSinkPair(LProcessInterface* owner, const char* path, const LVideoFormat& format, int sampleRate,
                           uint8_t channels, const VideoOutputSettings& settings, LVideoSinkPtr& videoSink,
                           LSoundSink& soundSink, LSubtitleSource* subtitleSource) {
  // Every early return below relies on these two lines: the caller then sees a failed video sink
  // and no sound sink.
  videoSink = ErrorSink();
  soundSink.Reset();
  const bool withSound = sampleRate != 0 && channels != 0;
  EncoderComponentRequest request;
  request.settings = &settings;
  // The FFmpeg component is asked for along with sound; an output without sound asks for the video
  // component alone.
  request.flags =
      withSound ? kEncoderComponentVideo | kEncoderComponentSound | kEncoderComponentFFmpeg : kEncoderComponentVideo;
  if (CheckEncoderComponents(owner, request) != 0) return;
  std::string reason;
  if (settings.UsesOwnVideoWriter()) {
    // reason outlives this call on purpose: a destination the own writer could not create is still
    // worth telling if FFmpeg fails as well.
    const OwnWriterResult own =
        CreateOwnWriterSinks(owner, path, format, sampleRate, channels, settings, videoSink, soundSink, reason);
    if (own != OwnWriterResult::kTryFFmpeg) return;
  }
  // Every other output: FFmpeg's encoders and muxers.
  if (!FFmpegLoaded()) return;
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
  LVideoSinkPtr video;
  LSoundSink sound;
  // The order is fixed: the output is created, then the streams are added, and the header comes
  // last because it describes the streams.
  bool ok = encoder->CreateOutput(path ? path : "");
  if (ok) {
    encoder->SetSubtitleSource(subtitleSource);
    video = encoder->AddVideoStream(format);
    if (withSound) sound = encoder->AddSoundStream(sampleRate, channels);
    // One accepted stream is enough to write the header. With a refused picture and no sound, the
    // header is not attempted.
    ok = (!video.HasError() || (withSound && !sound->IsRefusing())) && encoder->WriteHeader();
  }
  // The text is also reported when the header succeeded but the picture was refused, since the
  // chain will fail on that. A reason kept from the own writer takes precedence over FFmpeg's.
  if (!ok || video.HasError()) {
    if (reason.empty()) reason = encoder->GetErrorText();
    if (owner && !reason.empty()) owner->SetError(reason.c_str());
  }
  if (!ok) return;
  // A refused video stream leaves the sound as it is; the chain fails on
  // the video sink's error.
  videoSink = video;
  soundSink = sound;
}

LVideoSinkPtr CreateAviVideoOnlySink(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                                     const VideoOutputSettings& settings) {
  // Other AVI types get an error without a text; CreateEncoderSink words it, with a special
  // message for type 1.
  if (settings.aviType != 0) return ErrorSink();
  return CreateVideoOnlyEncoderSink(owner, path, format, settings, nullptr);
}

// The sound stream uses the AVI rate and channel count of the settings, not those of the caller's
// sound. BuildEncoderChain later fits the sound to whatever the sink reports. If either setting is
// 0, the file is written without sound.
void CreateAviSinkPair(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                       const VideoOutputSettings& settings, LVideoSinkPtr& videoSink, LSoundSink& soundSink) {
  if (settings.aviType != 0) {
    videoSink = ErrorSink();
    soundSink.Reset();
    return;
  }
  CreateEncoderSinkPair(owner, path, format, settings.aviSampleRate, settings.aviChannels, settings, videoSink,
                        soundSink, nullptr);
}

bool CreateEncoderSink(LProcessInterface* outer, LVideoFormat& format, int sampleRate, uint8_t channels,
                       const char* path, LVideoSinkPtr& videoSink, LSoundSink& soundSink,
                       const VideoOutputSettings& settings, LSubtitleSource* subtitleSource) {
  // The sinks report the precise reason of a failure themselves; the
  // general text only stands in when they had none.
  LCountingErrors reported(outer);
  // A null outer stays null here, so the callees' tests of owner keep working; otherwise they
  // would see a wrapper with nothing behind it.
  LProcessInterface* owner = outer ? &reported : nullptr;
  // format belongs to the caller, who therefore sees the replaced rate too.
  if (format.GetFrameRate() == 0.0) format.SetFrameRate(30.0);
  const int id = settings.formatId;
  const bool withSound = sampleRate != 0 && channels != 0;
  soundSink.Reset();
  // An id outside the range fails without a text and leaves videoSink as it was passed in.
  if (id < 0 || id > kLOutputFormatAMV) return false;
  switch (id) {
    case kLOutputFormatAVI:
      if (withSound)
        CreateAviSinkPair(owner, path, format, settings, videoSink, soundSink);
      else
        videoSink = CreateAviVideoOnlySink(owner, path, format, settings);
      break;
    case kLOutputFormatMP4:
    case kLOutputFormatM4V: {
      // Each of the two containers has its own setting for this muxer; it matters only when the
      // caller brings no sound.
      const bool psp = id == kLOutputFormatMP4 ? settings.mp4PspMuxer : settings.m4vPspMuxer;
      if (withSound) {
        CreateEncoderSinkPair(owner, path, format, sampleRate, channels, settings, videoSink, soundSink,
                              subtitleSource);
      } else if (psp) {
        // The player wants a sound track: a short silent one.
        CreateEncoderSinkPair(owner, path, format, 24000, 2, settings, videoSink, soundSink, subtitleSource);
        // Unlike the other cases, this one needs both streams, because the silent track is the
        // point of it.
        if (videoSink.HasError() || soundSink->IsRefusing()) {
          videoSink = ErrorSink();
          soundSink.Reset();
          return false;
        }
        // 8192 frames of two interleaved channels are 16384 floats, about 0.34 seconds at 24000
        // Hz.
        std::vector<float> silence(8192 * 2, 0.0f);
        soundSink->Write(silence.data(), 8192);
        // The caller asked for no sound, so it gets the null sink back and will not write to the
        // silent track.
        soundSink.Reset();
      } else {
        videoSink = CreateVideoOnlyEncoderSink(owner, path, format, settings, subtitleSource);
      }
      break;
    }
    case kLOutputFormatReserved:
    case kLOutputFormatDPG:
    case kLOutputFormatHLS:
      return false;
    case kLOutputFormatGIF: {
      LGIFVideoSink* gif = new LGIFVideoSink(format, path, settings.gifLoopTimes == 0, settings.realTime);
      // The handle takes over the raw pointer; gif is used below only while videoSink still holds
      // it. The error text is therefore passed on before the handle is replaced.
      videoSink = LVideoSinkPtr(gif);
      if (gif->HasError()) {
        // The reason (the file cannot be created) is the user's to see.
        if (owner && *gif->GetErrorText()) owner->SetError(gif->GetErrorText());
        videoSink = ErrorSink();
        return false;
      }
      break;
    }
    default:
      if (withSound)
        CreateEncoderSinkPair(owner, path, format, sampleRate, channels, settings, videoSink, soundSink,
                              subtitleSource);
      else
        videoSink = CreateVideoOnlyEncoderSink(owner, path, format, settings, subtitleSource);
      break;
  }
  // The video sink alone decides success. A refused sound stream is not a failure, so callers must
  // ask the sound sink itself.
  if (!videoSink.HasError()) return true;
  // A nonzero count means that a sink has already given its precise reason, and a second, vaguer
  // text would follow it.
  if (owner && !reported.count) {
    if (videoSink.GetError() == kVideoErrorCannotDeliver && id == kLOutputFormatAVI && settings.aviType == 1) {
      owner->SetError("Unable to use selected video compressor. Please select a different video compressor.");
    } else {
      char text[260];
      GetEncoderErrorText(videoSink.GetError(), text);
      owner->SetError(text);
    }
  }
  return false;
}

// ---- editing step ----

LVideoSourcePtr ApplyEditOutputToSource(LVideoSourcePtr source, const EditOutputSettings& edit) {
  if (source.HasError()) return LVideoSourcePtr();
  // target only describes the wanted result. It is copied before any wrapping and later compared
  // with what the source has become.
  LVideoFormat target = source.GetFormat();
  if (edit.resize) {
    target.Set(target.GetPixelFormat(), edit.width, edit.height);
    // With square pixels the display aspect follows from the size alone, so 200 x 100 means 2:1.
    target.SetSquarePixels();
  }
  if (edit.changeFrameRate) {
    source = CreateFrameRateLimitSource(source, edit.frameRate);
    target.SetFrameRate(edit.frameRate);
    if (source.HasError()) return LVideoSourcePtr();
  }
  const LVideoFormat& format = source.GetFormat();
  // Both aspects are taken as copies, because source is replaced below. A zero term in either
  // makes the shape undefined and ends with an empty handle.
  const LRational sourceAspect = format.GetDisplayAspectRatio();
  const LRational targetAspect = target.GetDisplayAspectRatio();
  if (!sourceAspect.numerator || !sourceAspect.denominator || !targetAspect.numerator || !targetAspect.denominator)
    return LVideoSourcePtr();
  // Square pixels need work only if the display shapes differ, and then the target's aspect is
  // passed: a 320 x 240 source resized to 200 x 100 is reshaped with 2:1. Other pixels are first
  // made square at the source's own aspect, leaving any difference in shape to the sizing step.
  if (format.HasSquarePixels()) {
    if (!LImageFormat::IsSameDisplayAspectRatio(format, target))
      source = LMakeSquarePixelSource(source, targetAspect.numerator, targetAspect.denominator, 0);
  } else {
    source = LMakeSquarePixelSource(source, sourceAspect.numerator, sourceAspect.denominator, 0);
  }
  if (source.HasError()) return LVideoSourcePtr();
  // The size is read again from the current source, since the aspect step may have changed it.
  // Types 2 and 1 use two different centring nodes; any other value fits.
  if (edit.resize && (source.GetFormat().GetWidth() != edit.width || source.GetFormat().GetHeight() != edit.height)) {
    if (edit.resizeType == 2)
      source = LVideoSourcePtr(new LVideoSourceCenterToSize(source, edit.width, edit.height));
    else if (edit.resizeType == 1)
      source = LMakeCenterToSizeSource(source, edit.width, edit.height);
    else
      source = LMakeFitToSizeSource(source, edit.width, edit.height, false);
  }
  return source;
}

// The sink form of the editing step, which wraps nodes in front of the given sink: rate, then
// display aspect, then size. Here resizeType 1 centres and every other value, 2 included, fits.
// Any error comes back as the one code of ErrorSink.
LVideoSinkPtr ApplyEditOutputToSink(EditOutputSettings& edit, LVideoSinkPtr sink) {
  if (sink.HasError()) return ErrorSink();
  LVideoFormat target = sink.GetFormat();
  if (edit.resize && (target.GetWidth() != edit.width || target.GetHeight() != edit.height)) {
    target.Set(target.GetPixelFormat(), edit.width, edit.height);
    target.SetSquarePixels();
  }
  if (edit.changeFrameRate) {
    target.SetFrameRate(edit.frameRate);
    sink = CreateFrameRateLimitSink(sink, edit.frameRate);
  }
  // Compares against the sink as wrapped so far; a step whose format already matches adds no node.
  if (!sink.HasError() && !LImageFormat::IsSameDisplayAspectRatio(target, sink.GetFormat()))
    sink = LMakeSquarePixelSink(target, sink);
  if (!sink.HasError() && !target.IsSameSize(sink.GetFormat())) {
    sink = edit.resizeType == 1 ? LMakeCenterToSizeSink(target.GetWidth(), target.GetHeight(), sink)
                                : LMakeFitToSizeSink(target.GetWidth(), target.GetHeight(), sink);
  }
  return sink.HasError() ? ErrorSink() : sink;
}

// ---- the builders ----

bool BuildVideoEncoderChain(LProcessInterface* owner, LVideoSourcePtr& video, int sampleRate, uint8_t channels,
                            const char* path, LVideoSinkPtr& videoSink, LSoundSink& soundSink,
                            const VideoOutputSettings& settings, LSubtitleSource* subtitleSource,
                            bool allowVariableRate) {
  if (video.HasError()) return false;
  video = ApplyEditOutputToSource(video, settings.edit);
  if (video.HasError()) return false;
  const int id = settings.formatId;
  if (id == kLOutputFormatDV || id == kLOutputFormatM2TS) {
    int displayWidth, displayHeight, storedWidth, storedHeight, num, den;
    if (id == kLOutputFormatDV) {
      const bool wide = settings.dvWideScreen;
      // The square-pixel size of the picture: 576 lines at 16:9 are 1024 wide and at 4:3 are 768;
      // 480 lines at 4:3 are 640.
      displayWidth = settings.dvPal ? (wide ? 1024 : 768) : (wide ? 854 : 640);
      displayHeight = settings.dvPal ? 576 : 480;
      storedWidth = 720;
      storedHeight = displayHeight;
      num = wide ? 16 : 4;
      den = wide ? 9 : 3;
    } else {
      displayWidth = storedWidth = settings.m2tsWideScreen ? 1920 : 1440;
      displayHeight = storedHeight = 1080;
      // Zero terms mark square pixels for the format set below; this output stores the picture at
      // its display size.
      num = den = 0;
    }
    // The picture is made square and fitted at display size first, and only then squeezed to the
    // stored size. For wide PAL it is fitted into 1024 x 576 and scaled to 720 x 576; fitting
    // straight into 720 x 576 would ignore the stretch on playback.
    const LRational aspect = video.GetFormat().GetDisplayAspectRatio();
    video = LMakeSquarePixelSource(video, aspect.numerator, aspect.denominator, 0);
    video = LMakeFitToSizeSource(video, displayWidth, displayHeight, false);
    video = LMakeScaledSource(video, storedWidth, storedHeight, 0);
    if (video.HasError()) return false;
    LVideoFormat format = video.GetFormat();
    format.SetPixelAspect(num ? PixelAspectFor(num, den, storedWidth, storedHeight) : LRational{1, 1});
    // The new pixel aspect has to be on the source now, because the encoder sink is created from
    // the source's format further down.
    video.SetFormat(format);
  }
  const bool fixedRate = settings.edit.forceFixedFrameRate || settings.RequiresFixedFrameRate();
  if (!fixedRate && allowVariableRate && settings.IsNotGIF()) {
    // A minimum rate left at 0 means 10 frames per second here. The node spans the source from 0
    // to its duration.
    const double minRate = IsZero(settings.videoRate.minFrameRate) ? 10.0 : settings.videoRate.minFrameRate;
    video = CreateMinFrameRateSource(video, 0, video.GetDuration(), minRate);
    if (video.HasError()) return false;
  }
  // Taken after the last node that may change size, aspect or rate, as the encoder is set up for
  // exactly this format. It is a copy, so a rate of 0 replaced by 30 does not reach the source.
  LVideoFormat format = video.GetFormat();
  if (!CreateEncoderSink(owner, format, sampleRate, channels, path, videoSink, soundSink, settings, subtitleSource))
    return false;
  const bool alpha = id != kLOutputFormatGIF && id != kLOutputFormatAPNG;
  // Adapts to the format the sink reports rather than the one requested, which an encoder may have
  // changed.
  video = LAdaptVideoSourceToFormat(video, videoSink.GetFormat(), false, alpha, id == kLOutputFormatDV);
  if (video.HasError()) return false;
  // A fixed rate follows the encoder's rate. Otherwise H.264 output is limited to it, unless the
  // editing step has already limited the rate.
  const double encoderRate = videoSink.GetFormat().GetFrameRate();
  if (fixedRate)
    video = CreateFixedFrameRateSource(video, 0, encoderRate);
  else if (!settings.edit.changeFrameRate && settings.IsH264Output())
    video = CreateFrameRateLimitSource(video, encoderRate);
  return video.IsOK();
}

// Builds the picture chain first, because only the finished sound sink tells which rate and
// channel count the samples must have. A missing or failed sound source does not fail the build;
// the file is then made without sound.
bool BuildEncoderChain(LProcessInterface* owner, LVideoSourcePtr& video, LSoundSource& sound, const char* path,
                       LVideoSinkPtr& videoSink, LSoundSink& soundSink, const VideoOutputSettings& settings,
                       LSubtitleSource* subtitleSource, bool allowVariableRate, int channelLayout) {
  (void)channelLayout;  // layouts follow the channel count here
  if (sound.IsNull() || sound->GetError() != LSoundErrorNone)
    return BuildVideoEncoderChain(owner, video, 0, 0, path, videoSink, soundSink, settings, subtitleSource,
                                  allowVariableRate);
  if (!BuildVideoEncoderChain(owner, video, sound->GetSampleRate(), sound->GetChannels(), path, videoSink, soundSink,
                              settings, subtitleSource, allowVariableRate))
    return false;
  // The output takes no sound: the picture chain stands, and the sound source is left unconverted.
  if (soundSink->IsRefusing()) return true;
  LSoundSourceFitToSink(sound, soundSink->GetSampleRate(), soundSink->GetChannels());
  // Checked after the conversion, so the bound is that of the samples as they will be written. The
  // limit is 32767/32768; quieter sound gets no extra node.
  if (sound->GetPeakBound() > 0.999969482421875f) {
    LSoundSource limited;
    LSoundSourceLimitAmplitude(0.999969482421875f).Apply(limited, sound);
    sound = limited;
  }
  return true;
}

// Builds from the encoder outwards, so that the finished sink accepts inputFormat. encoderFormat
// is what the encoder is opened for, with the edited size and rate. With a 320 x 240 input and an
// edit to 160 x 120, the encoder gets 160 x 120 and the caller still pushes 320 x 240.
bool BuildEncoderSinkChain(LProcessInterface* owner, const LVideoFormat& inputFormat, int sampleRate, uint8_t channels,
                           const char* path, LVideoSinkPtr& videoSink, LSoundSink& soundSink,
                           const VideoOutputSettings& settings, bool minOneFramePerSecond) {
  LVideoFormat encoderFormat = inputFormat;
  EditOutputSettings edit = settings.edit;
  if (edit.changeFrameRate) encoderFormat.SetFrameRate(edit.frameRate);
  if (edit.resize && (edit.width != inputFormat.GetWidth() || edit.height != inputFormat.GetHeight())) {
    encoderFormat.Set(encoderFormat.GetPixelFormat(), edit.width, edit.height);
    encoderFormat.SetSquarePixels();
    edit.width = inputFormat.GetWidth();
    edit.height = inputFormat.GetHeight();
  }
  if (!CreateEncoderSink(owner, encoderFormat, sampleRate, channels, path, videoSink, soundSink, settings, nullptr))
    return false;
  // Wrapping happens on a local handle; videoSink keeps the bare encoder sink until the whole
  // chain has succeeded.
  LVideoSinkPtr sink = videoSink;
  if (settings.formatId == kLOutputFormatDV) {
    const bool wide = settings.dvWideScreen;
    const int width = settings.dvPal ? (wide ? 1024 : 768) : (wide ? 853 : 640);
    const int height = settings.dvPal ? 576 : 480;
    sink = LMakeScaledSink(width, height, sink);
    if (!sink.HasError()) {
      const LRational aspect = inputFormat.GetDisplayAspectRatio();
      LVideoFormat format = sink.GetFormat();
      // Describes the scaler's input so that it shows the input's own display aspect: 4:3 material
      // on 1024 x 576 gets 2304:3072, that is 3:4.
      format.SetPixelAspect(PixelAspectFor(aspect.numerator, aspect.denominator, width, height));
      sink.SetFormat(format);
    }
  } else if (edit.resize) {
    sink = LMakeScaledSink(encoderFormat.GetWidth(), encoderFormat.GetHeight(), sink);
    if (!sink.HasError()) {
      LVideoFormat format = sink.GetFormat();
      format.SetSquarePixels();
      sink.SetFormat(format);
    }
  } else {
    // Resizing is off in this branch, so what remains for the editing step is the change of frame
    // rate.
    sink = ApplyEditOutputToSink(edit, sink);
  }
  // Placed in front of the sizing nodes, this lets the caller push its frames unchanged.
  sink = LAdaptVideoSinkToFormat(inputFormat, sink);
  if (sink.HasError()) return false;
  if (!edit.changeFrameRate && settings.IsH264Output())
    sink = CreateFrameRateLimitSink(sink, sink.GetFormat().GetFrameRate());
  // Added last, the fill node sits in front of the rate limit, so the frames it inserts run
  // through the same nodes as pushed ones.
  if (minOneFramePerSecond && settings.IsNotGIF()) sink = CreateFillFrameRateSink(sink, 1.0);
  if (sink.HasError()) return false;
  videoSink = sink;
  return true;
}

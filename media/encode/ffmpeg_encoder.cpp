/*
 * Writes a recording through libavformat, from raw pictures and float sound that are coded here or
 * from video packets coded elsewhere. The settings are first turned into encoder parameters, then
 * an output is chosen, streams are added and the header is written; after that the sinks deliver
 * frames and samples, and closing drains the encoders and completes the file. Video and sound each
 * have a lock of their own and meet at the packet lock, which guards the muxer. A live encoder
 * without threads of its own gets a small frame queue and a thread. The first error is kept, and
 * once one is set the encoding calls refuse further input.
 */
#include "media/encode/ffmpeg_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "core/files/output_file.h"
#include "media/encode/component_sound_encoder.h"
#include "media/encode/durable_output.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/ffmpeg_audio_encoder.h"
#include "media/encode/ffmpeg_video_encoder.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/live_encoder_options.h"
#include "media/encode/theora_encoder.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/ffmpeg/ffmpeg_streams.h"
#include "media/sound/sound_samples.h"
#include "media/video/video_frame.h"

namespace {

// Subtitle items are timed in milliseconds; this is the unit their times are rescaled from.
const AVRational kMilliseconds{1, 1000};

// The video encoder of the output: the shared libavcodec video encoder,
// whose context this file fills in between allocation and opening.
class MuxedVideoEncoder : public LFFMPEGVideoEncoder {
 public:
  AVCodecContext* Begin(const AVCodec* codec, const LVideoFormat& format) { return Allocate(codec, format); }
  bool End(const std::vector<std::pair<std::string, std::string>>& options) { return Open(options); }
};

// Searching backwards from position 0 can match at the start alone, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Even sizes the codecs need ("even" rounds up).
int Even(int v) { return v + (v & 1); }

// Null means the format is neither DivX nor Xvid, and the rate control in AddVideoStream relies on
// that. Derive uses the row without a test, which holds because it asks for those two formats
// alone and row 1 stands in for an unknown index.
const DivxXvidProfile* ProfileRow(const VideoOutputSettings& settings) {
  // Stored profile indexes outside the table take the default row.
  if (settings.formatId == kLOutputFormatDIVX)
    return GetDivxProfile(settings.divxProfile) ? GetDivxProfile(settings.divxProfile) : GetDivxProfile(1);
  if (settings.formatId == kLOutputFormatXVID)
    return GetXvidProfile(settings.xvidProfile) ? GetXvidProfile(settings.xvidProfile) : GetXvidProfile(1);
  return nullptr;
}

// Threads for a codec: every processor for the codecs that scale with them,
// one for the others.
// The decoders' rule (memory, running codecs, the thread's priority) for our
// codec id.
int ThreadsFor(int codec) { return LFFMPEGGetDecoderThreadCount(LCodecIdToAVCodecID(codec)); }

// Used for text and SSA tracks that bring no header. EncodeSubtitleItem names the style "Default"
// in its event lines, so that style must stay defined here.
const char* kDefaultSubtitleHeader =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\r\n\r\n"
    "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

}  // namespace

LFFMPEGEncoder::LFFMPEGEncoder(const VideoOutputSettings& settings) : m_settings(settings) {
  // The subtitle and sound set-up read this format even when no video encoder was added; 30 frames
  // per second gives them a usable rate until AddVideoStream replaces it.
  m_input = LVideoFormat(LImageFormat(), 30.0);
  Derive();
}

// Fills the parameters in layers: the general codec keys, then the AV1 share, then the format's
// own rules. A later layer overwrites an earlier one, so the order decides which setting wins.
// m_ready is set at the very end.
void LFFMPEGEncoder::Derive() {
  LFFMPEGEncoderParams& p = m_params;
  const VideoOutputSettings& s = m_settings;
  if (FormatHasCodecKeys(s.formatId)) {
    p.videoCodec = s.videoCodec;
    p.audioCodec = s.audioCodec;
    if (s.videoRate.useQualityScale) {
      const int q = GetCodecQualityValue(p.videoCodec, s.videoRate.qualityScale);
      // -1 says the codec has no quality value for this scale. The output then runs on a bit rate,
      // and the clamped scale is kept because the estimate in AddVideoStream takes it as input.
      if (q == -1) {
        p.videoRateMode = 0;
        p.videoQualityValue = LClampQualityScale(s.videoRate.qualityScale);
        p.estimateBitrate = true;
      } else {
        p.videoRateMode = 1;
        p.videoQualityValue = q;
      }
      // VP8 in quality mode still needs a rate: AddVideoStream uses the maximum bit rate as its
      // ceiling.
      if (p.videoCodec == kLCodecVP8) p.estimateBitrate = true;
    } else
      p.videoBitrate = s.videoRate.bitrate;
    if (s.audioRate.useQualityScale) {
      const int q = GetCodecQualityValue(p.audioCodec, s.audioRate.qualityScale);
      // Total kbit/s by quality step, for sound codecs without a quality value: step 2 gives 160.
      // The index has to stay within 0 to 4.
      static const int kRates[5] = {64, 128, 160, 192, 320};
      if (q == -1)
        p.audioBitrate = kRates[LClampQualityScale(s.audioRate.qualityScale)];
      else
        p.audioQualityValue = q;
    } else
      p.audioBitrate = s.audioRate.bitrate;
    // An upper bound and not a target: AddSoundStream takes the smaller count, so a mono source
    // stays mono under a limit of 2.
    if (!s.keepChannels) p.channelLimit = s.channelCount;
  }
  if (p.videoCodec == kLCodecAV1) {
    // AV1 against a reference recording: a share of its bit rate.
    const int scaled = ScaleAV1Bitrate(s);
    // The estimate is switched off because AddVideoStream would otherwise run it over this figure.
    if (scaled > 0) {
      p.videoRateMode = 0;
      p.videoBitrate = scaled;
      p.estimateBitrate = false;
    }
  }
  switch (s.formatId) {
    case kLOutputFormatAVI:
      // Leaving here skips m_ready, so CreateOutput, the stream calls and WriteHeader all refuse.
      if (s.aviType != 0) return;  // never ready
      p.videoCodec = s.aviFFmpegType == 1 ? kLCodecHuffYUV : s.aviFFmpegType == 2 ? kLCodecH264 : kLCodecMPEG4;
      p.audioCodec = kLCodecMP3;
      if (s.aviMpeg4Rate.useQualityScale) {
        p.videoRateMode = 1;
        p.videoQualityValue = GetCodecQualityValue(p.videoCodec, s.aviMpeg4Rate.qualityScale);
      } else
        p.videoBitrate = s.aviMpeg4Rate.bitrate;
      p.audioBitrate = s.aviAudioBitrate;
      p.audioSampleRate = s.aviSampleRate;
      p.audioChannels = s.aviChannels;
      break;
    case kLOutputFormatWMV:
      p.videoCodec = kLCodecWMV2;
      p.audioCodec = kLCodecWMAV2;
      p.videoBitrate = s.wmAverageBitrate;
      p.videoMaxBitrate = s.wmMaximumBitrate;
      p.audioBitrate = s.wmAudioBitrate;
      p.audioSampleRate = 48000;
      p.audioChannels = 2;
      break;
    case kLOutputFormatMPG:
      p.videoCodec = s.mpgVideoCodec;
      p.audioCodec = kLCodecMP2;
      p.videoBitrate = s.mpgAverageBitrate;
      p.videoMaxBitrate = s.mpgMaximumBitrate;
      p.audioBitrate = s.mpgAudioBitrate;
      p.audioSampleRate = s.mpgSampleRate;
      p.audioChannels = 2;
      break;
    case kLOutputFormat3GP:
      p.videoCodec = s.gp3VideoCodec;
      p.audioCodec = s.gp3SoundCodec;
      p.audioBitrate = s.gp3AudioBitrate;
      if (p.videoCodec == kLCodecMPEG4) {
        if (s.gp3Rate.useQualityScale) {
          p.videoRateMode = 1;
          p.videoQualityValue = GetCodecQualityValue(p.videoCodec, s.gp3Rate.qualityScale);
        } else
          p.videoBitrate = s.gp3Rate.bitrate;
      } else if (p.videoCodec == kLCodecH263) {
        p.forcedWidth = s.gp3Width;
        p.forcedHeight = s.gp3Height;
        if (s.gp3CustomBitrate) {
          p.videoBitrate = s.gp3AverageBitrate;
          p.videoMaxBitrate = s.gp3MaximumBitrate;
        } else {
          // Without the user's own rates the estimate supplies them, with 3 as its quality input.
          p.estimateBitrate = true;
          p.videoQualityValue = 3;
        }
      }
      break;
    case kLOutputFormatMP4:
    case kLOutputFormatM4V: {
      const bool psp = s.formatId == kLOutputFormatMP4 ? s.mp4PspMuxer : s.m4vPspMuxer;
      const bool ipod = s.formatId == kLOutputFormatMP4 ? s.mp4IpodMuxer : s.m4vIpodMuxer;
      // H.264 does not take the PSP path, so with both muxer flags set an H.264 file goes to the
      // iPod branch.
      if (psp && p.videoCodec != kLCodecH264) {
        p.pspMuxer = true;
        p.audioSampleRate = 24000;
        p.forcedWidth = 480;
        p.forcedHeight = 272;
      } else if (ipod) {
        p.ipodMuxer = true;
        p.forcedWidth = 320;
        p.forcedHeight = 240;
      }
      break;
    }
    case kLOutputFormatFLV:
      // With H.264 the sound is fixed at 48000 Hz. Other FLV outputs follow the source, and
      // AddSoundStream then moves MP3 to a rate FLV can carry.
      if (p.videoCodec == kLCodecH264) p.audioSampleRate = 48000;
      break;
    case kLOutputFormatDV:
      p.videoCodec = kLCodecDVVideo;
      p.audioCodec = kLCodecPCMS16LE;
      p.audioSampleRate = 48000;
      p.audioChannels = 2;
      p.dvPal = s.dvPal;
      p.dvWide = s.dvWideScreen;
      p.forcedWidth = 720;
      p.forcedHeight = s.dvPal ? 576 : 480;
      break;
    case kLOutputFormatM2TS:
      if (!s.m2tsRate.useQualityScale) p.videoBitrate = s.m2tsRate.bitrate;
      p.videoCodec = s.m2tsVideoCodec;
      p.audioCodec = s.m2tsAudioCodec;
      p.audioSampleRate = 48000;
      p.audioChannels = 2;
      break;
    case kLOutputFormatOGV:
    case kLOutputFormatWEBM:
      if (s.formatId == kLOutputFormatOGV)
        p.videoCodec = kLCodecTheora;
      else if (p.videoCodec != kLCodecVP8 && p.videoCodec != kLCodecVP9)
        p.videoCodec = kLCodecVP9;
      p.audioCodec = kLCodecVorbis;
      // Zero means that no rate was chosen. For sound with a quality value the 128 does no harm,
      // as the Vorbis set-up switches to that quality.
      if (p.audioBitrate == 0) p.audioBitrate = 128;
      if (p.videoBitrate == 0) p.videoBitrate = 1000;
      p.audioSampleRate = 44100;
      p.audioChannels = 2;
      break;
    case kLOutputFormatDIVX:
    case kLOutputFormatXVID: {
      const DivxXvidProfile* row = ProfileRow(s);
      p.videoCodec = kLCodecMPEG4;
      p.audioCodec = kLCodecAC3;
      p.audioBitrate = s.formatId == kLOutputFormatDIVX ? s.divxAudioBitrate : s.xvidAudioBitrate;
      // Bit-rate mode is forced even if the codec keys chose quality, so that the profile's
      // average, maximum and buffer size take effect.
      p.videoRateMode = 0;
      p.videoBitrate = row->bitrate;
      p.videoMaxBitrate = row->maxBitrate;
      break;
    }
    case kLOutputFormatAMV:
      p.videoCodec = kLCodecAMV;
      p.audioCodec = kLCodecADPCMIMAAMV;
      p.videoRateMode = 1;
      p.videoQualityValue = 4;
      p.forcedWidth = s.amvWidth;
      p.forcedHeight = s.amvHeight;
      p.audioChannels = 1;
      p.audioBitrate = 64;
      // AddVideoStream picks a picture rate that divides this figure, so the two have to change
      // together.
      p.audioSampleRate = 22050;
      break;
    default:
      break;
  }
  m_ready = true;
}

// Close may already have run; a second call just returns the stored result. The descriptor is
// closed afterwards because Close still syncs and rewrites the file through it.
LFFMPEGEncoder::~LFFMPEGEncoder() {
  (void)Close();
  if (m_syncFd != -1) ::close(m_syncFd);
}

// Makes the pointer the sinks hold, through which they reach the encoder they write to.
LFFMPEGEncoderPtr LFFMPEGEncoder::Self() {
  LFFMPEGEncoderPtr self;
  self.Share(this);
  return self;
}

// Keeps the first text, since later failures tend to follow from it. The error has a lock of its
// own, so this can be called while the video, sound or packet lock is held.
void LFFMPEGEncoder::Fail(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_errorLock);
  if (m_error.empty()) m_error = text;
  m_failed = true;
}

void LFFMPEGEncoder::Fail(const char* what, int code) { Fail(LFFMPEGErrorText(what, code)); }

std::string LFFMPEGEncoder::GetErrorText() const {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_error;
}

// Null for libtheora's own encoder and for a copied stream, which have no libavcodec context.
AVCodecContext* LFFMPEGEncoder::GetVideoContext() const { return m_video ? m_video->GetContext() : nullptr; }

const char* LFFMPEGEncoder::GetMuxerName() const { return m_muxer.c_str(); }

// Chooses the muxer and allocates its context; the file itself is opened in WriteHeader. A second
// call is refused while a context exists.
bool LFFMPEGEncoder::CreateOutput(const char* path) {
  if (!m_ready || m_context || !path || !path[0]) return false;
  m_path = path;
  // Marks from an earlier recording at this path are cleared; Close sets them again if they apply
  // to this one.
  LSetRecordingLeftForRepair(m_path, false);
  LSetRecordingSoundLeftOut(m_path, false);
  const int format = m_settings.formatId;
  const char* name = nullptr;
  std::string guess = m_path;
  // A fixed muxer name beats the file name. DivX and Xvid guess from ".avi", so they get the AVI
  // muxer whatever extension the user typed; the rest go by the path.
  if (m_params.pspMuxer)
    name = "psp";
  else if (m_params.ipodMuxer)
    name = "ipod";
  else if (format == kLOutputFormatMPG && m_params.videoCodec == kLCodecMPEG1Video)
    name = "mpeg";
  else if (format == kLOutputFormatMPG && m_params.videoCodec == kLCodecMPEG2Video)
    name = "dvd";
  else if (format == kLOutputFormatDIVX || format == kLOutputFormatXVID)
    guess = ".avi";
  m_format =
      name ? LFFMPEG_av_guess_format(name, nullptr, nullptr) : LFFMPEG_av_guess_format(nullptr, guess.c_str(), nullptr);
  if (!m_format) {
    Fail("No muxer writes " + m_path);
    return false;
  }
  // The later special cases for AVI, FLV, SWF and others test this name and not the format id, so
  // they follow the muxer that was really chosen.
  m_muxer = m_format->name ? m_format->name : "";
  m_context = LFFMPEG_avformat_alloc_context();
  if (!m_context) {
    Fail("The muxer context could not be made");
    return false;
  }
  m_context->oformat = m_format;
  return true;
}

// Settles size and rate, opens the encoder, describes it to the muxer and returns a sink for the
// frames it wants. It needs CreateOutput first and must come before AddSoundStream where the sound
// depends on the picture rate. On failure the returned sink carries an error.
LVideoSinkPtr LFFMPEGEncoder::AddVideoStream(const LVideoFormat& source) {
  if (!m_ready || !m_context || !m_format || m_video || m_theora) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  LFFMPEGEncoderParams& p = m_params;
  LVideoFormat input = source;
  // Written as a negated comparison so that a rate that is not a number is replaced too, along
  // with zero and negative ones.
  if (!(input.GetFrameRate() > 0)) input.SetFrameRate(30.0);
  // A null result is not an error yet: live Theora has an encoder of its own and is tried first.
  const AVCodec* codec = LFFMPEG_avcodec_find_encoder(AVCodecID(LCodecIdToAVCodecID(p.videoCodec)));
  const bool divx = m_settings.formatId == kLOutputFormatDIVX || m_settings.formatId == kLOutputFormatXVID;
  // Estimated from the source's size and rate, before the forced sizes and roundings below.
  if (p.estimateBitrate)
    EstimateVideoBitrate(p.videoCodec, input.GetWidth(), input.GetHeight(), p.videoQualityValue, p.videoBitrate,
                         p.videoMaxBitrate, input.GetFrameRate());

  // Size and rate.
  int width = input.GetWidth(), height = input.GetHeight();
  double rate = input.GetFrameRate();
  LRational aspect = input.GetPixelAspect();
  auto square = [&]() { aspect = LRational{1, 1}; };
  if (p.forcedWidth > 0 && p.forcedHeight > 0) {
    width = p.forcedWidth;
    height = p.forcedHeight;
    square();
  }
  // The pixel shapes give the display sizes: wide PAL is 720 * 64 / 45 = 1024 by 576, which is
  // 16:9, and narrow NTSC is 720 * 8 / 9 = 640 by 480, which is 4:3.
  if (p.videoCodec == kLCodecDVVideo) {
    width = 720;
    height = p.dvPal ? 576 : 480;
    rate = p.dvPal ? 25.0 : 30000.0 / 1001.0;
    // 16:9 or 4:3 on the 720-pixel line.
    aspect =
        p.dvPal ? (p.dvWide ? LRational{64, 45} : LRational{16, 15}) : (p.dvWide ? LRational{32, 27} : LRational{8, 9});
  }
  if (p.videoCodec == kLCodecFLV1 && rate > 255) rate = 255;
  if (p.videoCodec == kLCodecAMV && m_settings.amvFrameRate > 0) {
    // The muxer takes one sound block of a whole number of samples per
    // picture: the nearest rate that divides the sound rate (22050 Hz).
    rate = m_settings.amvFrameRate;
    const int want = m_settings.amvFrameRate;
    // Searches outwards from the wanted rate, trying the lower neighbour first. For 16 the
    // remainder of 22050 is 2, then 15 divides it with 1470 samples per picture and is taken. The
    // search cannot fail, as it reaches 1 at the latest.
    for (int d = 0; d < want; d++) {
      if (want - d > 0 && 22050 % (want - d) == 0) {
        rate = want - d;
        break;
      }
      if (22050 % (want + d) == 0) {
        rate = want + d;
        break;
      }
    }
  }
  // For these muxers the picture is widened to square pixels instead of storing a pixel shape: 720
  // at 16:15 becomes 768.
  if (m_muxer == "flv" || m_muxer == "avi" || m_muxer == "amv") {
    if (aspect.numerator > 0 && aspect.denominator > 0 && aspect.numerator != aspect.denominator)
      width = int(int64_t(width) * aspect.numerator / aspect.denominator);
    square();
  }
  if (p.pspMuxer) {
    width = 320;
    height = 240;
    rate = 30000.0 / 1001.0;
    square();
  }
  if (m_muxer == "rm") {
    square();
    // Both sides are cut down to a multiple of 4.
    width &= ~3;
    height &= ~3;
  }
  // The width is cut to whole 16-pixel macroblocks while the height is rounded up to even: 1918 by
  // 479 becomes 1904 by 480.
  if (p.videoCodec == kLCodecMPEG2Video) {
    width &= ~15;
    height = Even(height);
  } else if (p.videoCodec == kLCodecWMV2 || p.videoCodec == kLCodecHuffYUV) {
    width = Even(width);
  } else if (p.videoCodec == kLCodecMPEG4 || p.videoCodec == kLCodecH264 || p.videoCodec == kLCodecH263 ||
             p.videoCodec == kLCodecVP8 || p.videoCodec == kLCodecVP9 || p.videoCodec == kLCodecTheora) {
    width = Even(width);
    height = Even(height);
  }
  LImageFormat image(input.GetPixelFormat(), width, height);
  image.SetPixelAspect(aspect);
  input.SetImageFormat(image);
  input.SetFrameRate(rate);
  // The profile may lower the frame rate, so the local copy is read again; the time base below is
  // computed from it.
  if (divx) {
    ApplyDivxXvidProfileLimits(input, m_settings);
    rate = input.GetFrameRate();
  }
  if (input.GetWidth() <= 0 || input.GetHeight() <= 0) {
    Fail("The video has no size");
    return LVideoSinkPtr(kVideoErrorCannotDeliver);
  }
  // If libtheora's encoder does not open, the code goes on with libavcodec's encoder. Once a
  // stream has been tried, the sink returned is final, be it a working one or one with an error.
  if (p.videoCodec == kLCodecTheora && m_settings.realTime) {
    LVideoSinkPtr sink;
    if (AddTheoraStream(input, sink)) return sink;
  }
  if (!codec) {
    Fail(std::string("libavcodec has no encoder for ") +
         (LCodecIdGetName(p.videoCodec)[0] ? LCodecIdGetName(p.videoCodec) : "the video codec"));
    return LVideoSinkPtr(kVideoErrorCannotDeliver);
  }

  auto encoder = std::make_unique<MuxedVideoEncoder>();
  AVCodecContext* c = encoder->Begin(codec, input);
  if (!c) {
    Fail(encoder->GetErrorText());
    return LVideoSinkPtr(kVideoErrorCannotDeliver);
  }
  // The context is filled in here, between allocation and opening, because libavcodec reads these
  // fields when it opens the encoder.
  c->thread_count = ThreadsFor(p.videoCodec);
  if (divx) c->profile = FF_PROFILE_MPEG4_ADVANCED_SIMPLE;
  // Pixel aspect: terms of 256 or more are dropped.
  const LRational pa = input.GetPixelAspect();
  // 0:1 is libavcodec's value for an unknown shape. Square pixels keep it as well.
  c->sample_aspect_ratio = AVRational{0, 1};
  if (pa.numerator > 0 && pa.denominator > 0 && pa.numerator != pa.denominator && pa.numerator < 256 &&
      pa.denominator < 256)
    c->sample_aspect_ratio = AVRational{pa.numerator, pa.denominator};

  // Time base: 1/rate, the encoder's nearest listed rate when it keeps a list.
  AVRational tb = LFFMPEG_av_d2q(1.0 / rate, 1001000);
  // MPEG-4 video stores the time base's denominator in 16 bits, so a finer fraction is
  // approximated again within 65535.
  if (p.videoCodec == kLCodecMPEG4 && tb.den > 65535) tb = LFFMPEG_av_d2q(1.0 / rate, 65535);
  // The {0, 0} entry ends the list, as in libavcodec's own lists; the loops stop at a zero
  // numerator.
  static const AVRational kMPEGRates[] = {{24000, 1001}, {24, 1},       {25, 1}, {30000, 1001}, {30, 1},
                                          {50, 1},       {60000, 1001}, {60, 1}, {0, 0}};
  const AVRational* rates = (p.videoCodec == kLCodecMPEG1Video || p.videoCodec == kLCodecMPEG2Video)
                                ? kMPEGRates
                                : codec->supported_framerates;
  if (rates && rates[0].num) {
    // A rate is the time base turned over. Cross-multiplying in 64 bits finds an exact match
    // without rounding, so 30000/1001 is not confused with 30.
    const AVRational want{tb.den, tb.num};
    const AVRational* best = nullptr;
    for (const AVRational* r = rates; r->num; r++)
      if (int64_t(r->num) * want.den == int64_t(want.num) * r->den) best = r;
    // No exact entry: the nearest one is taken. A 15 fps source in MPEG-2 becomes 24000/1001,
    // which is 8.98 away, against 9 for 24. The list has at least one entry here, so best is set.
    if (!best) {
      double bestDistance = 1e300;
      for (const AVRational* r = rates; r->num; r++) {
        const double d = std::fabs(double(r->num) / r->den - rate);
        if (d < bestDistance) {
          bestDistance = d;
          best = r;
        }
      }
    }
    tb = AVRational{best->den, best->num};
  }
  if (tb.den == 0) tb.den = 1;
  // An extremely high rate can round to a zero numerator; 1/30 keeps the divisions by tb.num below
  // defined.
  if (tb.num == 0) tb = AVRational{1, 30};
  c->time_base = tb;
  c->framerate = AVRational{tb.den, tb.num};
  // From here on the rate is the one the time base really gives, which may differ from the
  // requested one.
  const double fps = double(tb.den) / tb.num;

  // Rate control. A bit-rate mode without a bit rate (M2TS, codecs the
  // estimate does not cover) takes the rate derived from the picture.
  const DivxXvidProfile* row = ProfileRow(m_settings);
  if (p.videoRateMode == 0 && p.videoBitrate <= 0)
    p.videoBitrate = LVTVideoEncoder::DeriveBitRate(c->width, c->height, fps, LClampQualityScale(p.videoQualityValue));
  if (p.videoRateMode == 0) {
    c->bit_rate = int64_t(p.videoBitrate) * 1000;
    c->rc_min_rate = 0;
    // A maximum below the average makes no sense to the rate control, so twice the average is
    // used. For 1000 kbit/s that gives a maximum of 2000 and, without a profile, a buffer of
    // 700000 bits that starts three quarters full at 525000.
    if (p.videoMaxBitrate < p.videoBitrate) p.videoMaxBitrate = 2 * p.videoBitrate;
    c->rc_max_rate = int64_t(p.videoMaxBitrate) * 1000;
    c->rc_buffer_size = row ? row->bufferSize * 1000 : int(p.videoBitrate * 1000 * 0.7);
    if (c->rc_initial_buffer_occupancy == 0) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    c->bit_rate_tolerance = int(std::min<int64_t>(INT32_MAX, int64_t(p.videoMaxBitrate) * 1000));
    if (p.videoCodec == kLCodecHuffYUV) c->rc_buffer_size = c->width * c->height * 4;
    // One average picture has to fit the buffer. For DivX and Xvid the buffer belongs to the
    // profile, so the bit rate gives way; otherwise the buffer grows. 1000 kbit/s at 1 fps needs
    // 1000000 bits per picture, so the 700000 buffer is raised to that.
    if (divx)
      c->bit_rate = std::min<int64_t>(c->bit_rate, int64_t(c->rc_buffer_size * fps));
    else
      c->rc_buffer_size = std::max<int>(c->rc_buffer_size, int(c->bit_rate / fps));
    if (!divx && c->bit_rate / fps > c->bit_rate_tolerance) c->bit_rate_tolerance = int(c->bit_rate / fps);
  } else if (p.videoCodec == kLCodecVP8 || p.videoCodec == kLCodecVP9) {
    c->qmin = 0;
    c->qmax = 63;
    // The crf option set further down steers the quality. VP9 takes a bit rate of 0 to mean
    // quality alone, while VP8 needs a rate as its ceiling.
    c->bit_rate = p.videoCodec == kLCodecVP8 ? int64_t(p.videoMaxBitrate) * 1000 : 0;
  } else {
    // A fixed quantizer: libavcodec wants it in lambda units, so a value of 4 becomes 4 * 118 =
    // 472.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = p.videoQualityValue * FF_QP2LAMBDA;
  }

  // Pixel layout: the input's when the encoder takes it, else its first
  // (MPEG-2 and DV always take their first).
  if ((p.videoCodec == kLCodecMPEG2Video || p.videoCodec == kLCodecDVVideo) && codec->pix_fmts)
    c->pix_fmt = codec->pix_fmts[0];

  // The largest distance between key frames, in pictures: at 25 fps, 12 is about half a second and
  // 300 is twelve seconds. A longer distance saves bits but makes seeking coarser.
  c->gop_size = p.videoCodec == kLCodecRV20 ? 1 : p.videoCodec == kLCodecMPEG4 ? 300 : 12;
  // 2 selects the macroblock decision by rate and distortion, the slowest and most exact one.
  if (p.videoCodec == kLCodecMPEG1Video) c->mb_decision = 2;
  if (p.videoCodec == kLCodecMPEG2Video) c->max_b_frames = 2;
  // Containers with this flag keep the codec configuration in their header. The encoder has to
  // know before it opens, or it puts the configuration into the packets and leaves the extradata
  // empty.
  if (m_format->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  std::vector<std::pair<std::string, std::string>> options;
  if (p.videoCodec == kLCodecVP8 || p.videoCodec == kLCodecVP9) {
    options.push_back({"quality", "good"});
    options.push_back({"cpu-used", "1"});
    options.push_back({"crf", std::to_string(p.videoQualityValue)});
  }
  if (p.videoCodec == kLCodecH264) {
    options.push_back({"preset", m_settings.realTime ? "veryfast" : "medium"});
    if (m_settings.realTime) {
      // As the video file writer's encoder: what it holds stays a share of
      // a second (live_encoder_options.h).
      const LLiveH264Options live = LChooseLiveH264Options(rate, c->thread_count, c->gop_size);
      // Replaces the count set above. The parameters in the next line were chosen together with
      // it, so both must go in.
      c->thread_count = live.threads;
      options.push_back({"x264-params", live.GetParams()});
    }
  }
  if (p.videoCodec == kLCodecAV1 && m_settings.realTime) {
    // A live recording needs the encoder's real-time mode to keep up.
    options.push_back({"usage", "realtime"});
    options.push_back({"cpu-used", "8"});
  }
  if (!encoder->End(options)) {
    Fail(encoder->GetErrorText());
    return LVideoSinkPtr(kVideoErrorCannotDeliver);
  }

  AVStream* stream = LFFMPEG_avformat_new_stream(m_context, nullptr);
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  // The parameters are copied after opening, since the extradata and the final pixel layout exist
  // only then.
  if (!stream || !library->avcodec_parameters_from_context ||
      library->avcodec_parameters_from_context(stream->codecpar, c) < 0) {
    Fail("The video stream could not be added");
    return LVideoSinkPtr(kVideoErrorCannotDeliver);
  }
  LFFMPEGCopyCodedSideData(stream, c);
  stream->id = 0;
  // A proposal: avformat_write_header may choose another time base. That is why WriteMuxerPacket
  // rescales to the stream's current value and does not assume this one.
  stream->time_base = c->time_base;
  stream->avg_frame_rate = c->framerate;
  stream->sample_aspect_ratio = c->sample_aspect_ratio;
  // AVI players choose their decoder by this tag. MPEG-4 is labelled DIVX for the DivX format and
  // XVID otherwise; WriteHeader keeps the tag for AVI and clears it for other muxers.
  if (m_muxer == "avi") {
    const char* tag = p.videoCodec == kLCodecH263                 ? "H263"
                      : p.videoCodec == kLCodecHuffYUV            ? "HFYU"
                      : p.videoCodec == kLCodecH264               ? "H264"
                      : m_settings.formatId == kLOutputFormatDIVX ? "DIVX"
                                                                  : "XVID";
    stream->codecpar->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  }
  m_videoStream = stream;

  // The frames the sink asks for: the codec's own layout when the program
  // has a pixel code for it, else the input's (converted here).
  LVideoFormat sinkFormat = input;
  const int wanted = AVPixelFormatToLImageFormat(c->pix_fmt);
  int code = input.GetPixelFormat();
  // A negative code means the program has no name for the encoder's layout; the sink then asks for
  // BGRA and leaves the conversion to the encoder side.
  if (LImageFormatToAVPixelFormat(code) != c->pix_fmt) code = wanted >= 0 ? wanted : kLPixelFormatBGRA32;
  if (LImageFormatToAVPixelFormat(code) < 0) {
    Fail("The video has no pixel layout the encoder takes");
    return LVideoSinkPtr(kVideoErrorCannotDeliver);
  }
  LImageFormat sinkImage(code, c->width, c->height);
  sinkImage.SetPixelAspect(input.GetPixelAspect());
  sinkFormat.SetImageFormat(sinkImage);
  sinkFormat.SetFrameRate(fps);
  // The size is used later for the subtitles and the rate for the AMV sound blocks, so this must
  // hold the coded format and not the source's.
  m_input = sinkFormat;
  m_video = std::move(encoder);
  return LVideoSinkPtr(new LFFMPEGVideoSink(Self(), sinkFormat));
}

// Returns false when the encoder does not open, and the caller then falls back to libavcodec. True
// means the sink is settled, even if it carries an error.
bool LFFMPEGEncoder::AddTheoraStream(const LVideoFormat& input, LVideoSinkPtr& sink) {
  const LFFMPEGEncoderParams& p = m_params;
  // The time base as libavcodec's encoder would have it.
  AVRational tb = LFFMPEG_av_d2q(1.0 / input.GetFrameRate(), 1001000);
  if (tb.num <= 0 || tb.den <= 0) tb = AVRational{1, 30};
  const double fps = double(tb.den) / tb.num;
  LTheoraEncoder::Setup setup;
  setup.width = input.GetWidth();
  setup.height = input.GetHeight();
  setup.rateNum = tb.den;
  setup.rateDen = tb.num;
  const LRational pa = input.GetPixelAspect();
  if (pa.numerator > 0 && pa.denominator > 0 && pa.numerator != pa.denominator && pa.numerator < 256 &&
      pa.denominator < 256) {
    setup.aspectNum = pa.numerator;
    setup.aspectDen = pa.denominator;
  }
  // The quality libavcodec's wrapper gives libtheora: the quality value
  // (0..10) times 6.3, cut to a whole number; else the bit rate.
  if (p.videoRateMode == 1) {
    // A quality value of 8 gives 50.4 and so 50; the top value of 10 gives 63, the end of
    // libtheora's scale.
    setup.quality = int(float(std::clamp(p.videoQualityValue, 0, 10)) * 6.3f);
  } else {
    int kbits = p.videoBitrate;
    if (kbits <= 0)
      kbits = LVTVideoEncoder::DeriveBitRate(setup.width, setup.height, fps, LClampQualityScale(p.videoQualityValue));
    // Multiplied in 64 bits and cut at the largest int, so that a huge kbit/s figure cannot wrap
    // to a negative rate.
    setup.bitRate = int(std::min<int64_t>(INT32_MAX, int64_t(kbits) * 1000));
  }
  // The same distance as the gop_size libavcodec's Theora encoder gets in AddVideoStream.
  setup.keyFrameInterval = 12;
  auto theora = std::make_unique<LTheoraEncoder>();
  // Opened before a stream is made: streams cannot simply be taken back, and a leftover one would
  // stand beside the stream of the fallback.
  if (!theora->Open(setup)) return false;

  AVStream* stream = LFFMPEG_avformat_new_stream(m_context, nullptr);
  const std::vector<uint8_t>& headers = theora->GetHeaders();
  // Allocated with libavutil because the stream's parameters take it over and libavformat frees it
  // with them. The zeroed padding is there for bit readers that run past the end.
  uint8_t* extradata =
      stream ? static_cast<uint8_t*>(LFFMPEG_av_malloc(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE)) : nullptr;
  if (!extradata) {
    Fail("The video stream could not be added");
    sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
    return true;
  }
  memcpy(extradata, headers.data(), headers.size());
  memset(extradata + headers.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
  AVCodecParameters* par = stream->codecpar;
  // There is no libavcodec context to copy from, so the parameters are filled in by hand. The Ogg
  // muxer takes Theora's headers from the extradata.
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_THEORA;
  par->format = AV_PIX_FMT_YUV420P;
  par->width = setup.width;
  par->height = setup.height;
  par->sample_aspect_ratio = setup.aspectNum > 0 ? AVRational{setup.aspectNum, setup.aspectDen} : AVRational{0, 1};
  par->extradata = extradata;
  par->extradata_size = int(headers.size());
  stream->id = 0;
  stream->time_base = tb;
  stream->avg_frame_rate = AVRational{tb.den, tb.num};
  stream->sample_aspect_ratio = par->sample_aspect_ratio;
  m_videoStream = stream;

  LVideoFormat sinkFormat = input;
  LImageFormat sinkImage(kLPixelFormatI420, setup.width, setup.height);
  sinkImage.SetPixelAspect(input.GetPixelAspect());
  sinkFormat.SetImageFormat(sinkImage);
  sinkFormat.SetFrameRate(fps);
  m_input = sinkFormat;
  m_theora = std::move(theora);
  sink = LVideoSinkPtr(new LFFMPEGVideoSink(Self(), sinkFormat));
  return true;
}

// For video that is already coded: no encoder and no sink, the packets arrive through
// WriteVideoPacket. The time base given here is the stream's; the packets' own is set with
// SetPacketTimeBase.
bool LFFMPEGEncoder::AddCopiedVideoStream(const AVCodecParameters* parameters, int timeBaseNum, int timeBaseDen) {
  if (!m_ready || !m_context || !m_format || m_video || m_theora || m_videoStream || !parameters || timeBaseNum <= 0 ||
      timeBaseDen <= 0)
    return false;
  AVStream* stream = LFFMPEG_avformat_new_stream(m_context, nullptr);
  if (!stream || LFFMPEG_avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
    Fail("The copied video stream could not be added");
    return false;
  }
  stream->id = 0;
  stream->time_base = AVRational{timeBaseNum, timeBaseDen};
  stream->sample_aspect_ratio = parameters->sample_aspect_ratio;
  m_videoStream = stream;
  return true;
}

// Failures go to m_soundError and not to Fail, so a file whose sound cannot be opened can still be
// written with its pictures. An empty sink tells the caller that there is no sound stream.
LSoundSink LFFMPEGEncoder::AddSoundStream(int sourceRate, int sourceChannels) {
  if (!m_ready || !m_context || !m_format || m_sound) return LSoundSink();
  LFFMPEGEncoderParams& p = m_params;
  const int codecId = p.audioCodec;
  // Moves the source to one of three rates: 16000 becomes 22050 and 32000 becomes 44100.
  if (codecId == kLCodecMP3 && m_settings.formatId == kLOutputFormatFLV)
    sourceRate = sourceRate < 11026 ? 11025 : sourceRate < 22051 ? 22050 : 44100;
  // MP3 at 24000 Hz and below has no bit rate above 160 kbit/s.
  if (codecId == kLCodecMP3 && sourceRate <= 24000 && p.audioBitrate > 160) p.audioBitrate = 160;
  int rate = p.audioSampleRate > 0 ? p.audioSampleRate : sourceRate;
  int channels = sourceChannels;
  if (FormatHasCodecKeys(m_settings.formatId) && p.channelLimit > 0) channels = std::min(channels, p.channelLimit);
  // A fixed count from the format beats both the source and the limit, and it can raise mono to
  // stereo.
  if (p.audioChannels > 0) channels = p.audioChannels;
  // The total for two channels in bit/s, scaled to the real count below: a setting of 128 gives
  // 128000 for stereo, 64000 for mono and 384000 for six channels.
  int64_t bits = int64_t(p.audioBitrate) * 1000;
  int64_t minimum = 0;
  switch (codecId) {
    case kLCodecAMRNB:
      // The AMR setting is already in bit/s, so it is not multiplied by 1000. The codec itself is
      // fixed at 8000 Hz mono.
      bits = p.audioBitrate;
      rate = 8000;
      channels = 1;
      break;
    case kLCodecMP2:
      if (channels == 1) bits = std::min<int64_t>(bits, 192000);
      break;
    case kLCodecMP3:
      channels = std::min(channels, 2);
      if (m_muxer == "swf") {
        // The stream's own rate is held to the minimum the player takes.
        const bool low = rate < 22051;
        rate = low ? 22050 : 44100;
        minimum = low ? (channels == 1 ? 32000 : 48000) : (channels == 1 ? 64000 : 112000);
      }
      break;
    case kLCodecAAC:
      // At most 4.5 bits per sample and channel: 48000 Hz stereo is held to 432000 bit/s.
      bits = std::min<int64_t>(bits, int64_t(rate * channels * 4.5));
      break;
    case kLCodecVorbis:
      // libavcodec's own Vorbis encoder takes two channels and no other count.
      channels = 2;
      break;
    default:
      break;
  }
  // No sound was asked for, so the empty sink comes without an error text.
  if (codecId == kLCodecNone) return LSoundSink();
  // libavcodec builds without an AMR-NB encoder hand the stream to the
  // encoder component.
  if (codecId == kLCodecAMRNB && !LFFMPEG_avcodec_find_encoder(AV_CODEC_ID_AMR_NB))
    return AddComponentSoundStream(int(bits));
  if (channels < 1 || rate < 1) {
    m_soundError = "The sound stream has no rate or no channels";
    return LSoundSink();
  }
  // Two channels at a total of bits: half per channel.
  const int64_t bitRate = std::max(minimum, bits / 2 * channels);
  const bool globalHeader = (m_format->flags & AVFMT_GLOBALHEADER) != 0;
  const int qualityValue = p.audioQualityValue;
  // Rounded to whole pictures: 22050 Hz at 15 fps gives the AMV encoder blocks of 1470 samples.
  // The rate comes from m_input, so the video stream has to be added first.
  const int videoRate = int(m_input.GetFrameRate() + 0.5);
  // Called by the encoder's constructor between allocating and opening its context. It captures
  // locals by reference, so it must not be kept beyond this method.
  auto configure = [&](AVCodecContext* c) {
    c->bit_rate = codecId == kLCodecAMRNB ? bits : bitRate;
    c->bit_rate_tolerance = 0;
    // Equal minimum, maximum and average ask for a constant bit rate.
    c->rc_min_rate = c->rc_max_rate = c->bit_rate;
    if (codecId == kLCodecVorbis) {
      // libavcodec marks its own Vorbis encoder as experimental and refuses to open it without
      // this.
      c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
      if (qualityValue != -1) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = qualityValue * FF_QP2LAMBDA;
      }
    }
    // The constructor has set the flag already; a container without a global header needs the
    // configuration in the stream itself.
    if (!globalHeader) c->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;
    // The AMV muxer takes one sound block per picture.
    if (codecId == kLCodecADPCMIMAAMV && videoRate > 0 && LFFMPEGLibrary::Get()->av_opt_set_int)
      LFFMPEGLibrary::Get()->av_opt_set_int(c->priv_data, "block_size", rate / videoRate, 0);
  };
  // The encoder wants bit/s; LFFMPEGAudioEncoder takes kbit/s and configure
  // sets the exact figure.
  auto encoder = std::make_unique<LFFMPEGAudioEncoder>(codecId, rate, channels, int(bitRate / 1000), configure);
  if (encoder->HasFailed()) {
    m_soundError = std::string("The sound stream could not be opened: ") + encoder->GetErrorText();
    return LSoundSink();
  }
  AVCodecContext* c = encoder->GetContext();
  AVStream* stream = LFFMPEG_avformat_new_stream(m_context, nullptr);
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!stream || !library->avcodec_parameters_from_context ||
      library->avcodec_parameters_from_context(stream->codecpar, c) < 0) {
    m_soundError = "The sound stream could not be added";
    return LSoundSink();
  }
  stream->id = 1;
  // One tick per sample frame, so timestamps are plain sample counts.
  stream->time_base = AVRational{1, rate};
  m_soundStream = stream;
  // Stored as the last step: m_sound being set implies that m_soundStream exists, which the
  // draining relies on.
  m_sound = std::move(encoder);
  return LSoundSink(new LFFMPEGSoundSink(Self(), rate, channels));
}

// The AMR path without libavcodec: the factory supplies an encoder and the stream's parameters are
// written by hand. It reports failures as AddSoundStream does.
LSoundSink LFFMPEGEncoder::AddComponentSoundStream(int bitRate) {
  const LAMRComponentFactory factory = LGetAMRComponentFactory();
  // This text stands if there is no factory; a factory that fails can replace it.
  std::string error = "The AMR encoder component is not available";
  std::unique_ptr<LComponentSoundEncoder> component = factory ? factory(bitRate, error) : nullptr;
  if (!component) {
    m_soundError = error;
    return LSoundSink();
  }
  AVStream* stream = LFFMPEG_avformat_new_stream(m_context, nullptr);
  if (!stream) {
    m_soundError = "The sound stream could not be added";
    return LSoundSink();
  }
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_AMR_NB;
  par->sample_rate = 8000;
  par->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  par->frame_size = component->GetFrameSamples();
  par->bit_rate = bitRate;
  stream->id = 1;
  stream->time_base = AVRational{1, 8000};
  m_soundStream = stream;
  m_component = std::move(component);
  // Counts samples at 8000 Hz, in step with the stream's time base.
  m_componentPts = 0;
  return LSoundSink(new LFFMPEGSoundSink(Self(), 8000, 1));
}

// Without wait it takes the frames that are ready, so the sound thread is not held up. With wait
// it reads to the end, which requires FinishInput first. Running out of frames returns true even
// if the component broke down; that shows in WritePCM or Finish.
bool LFFMPEGEncoder::DrainComponentSound(bool wait) {
  uint8_t frame[64];
  for (;;) {
    const int n = wait ? m_component->ReadFrame(frame) : m_component->ReadFrameIfReady(frame);
    if (n <= 0) return true;
    LEncodedPacket packet;
    packet.pts = packet.dts = m_componentPts;
    packet.timeBaseDen = 8000;
    packet.flags = kLPacketFlagKey;
    // Points into the local array, which the next turn overwrites, so the packet has to be
    // consumed before WriteEncoderPacket returns.
    packet.data = frame;
    packet.size = n;
    m_componentPts += m_component->GetFrameSamples();
    if (!WriteEncoderPacket(packet, m_soundStream, nullptr, m_soundStream->index)) return false;
  }
}

bool LFFMPEGEncoder::EncodeComponentSound(const float* samples, int64_t frames) {
  for (int64_t done = 0; done < frames;) {
    // Pieces of 8192 samples bound the conversion buffer and let finished frames be fetched in
    // between. The stream is mono, so the sample offset equals the frame offset.
    const int64_t n = std::min<int64_t>(frames - done, 8192);
    m_pcm.resize(size_t(n));
    LFloatToPCM16(m_pcm.data(), samples + done, n);
    if (!m_component->WritePCM(m_pcm.data(), size_t(n))) {
      Fail(m_component->GetErrorText());
      return false;
    }
    if (!DrainComponentSound(false)) return false;
    done += n;
  }
  return true;
}

// Runs inside WriteHeader, when the picture size is known and streams can still be added. Without
// subtitles it succeeds at once.
bool LFFMPEGEncoder::CreateSubtitleStreams() {
  if (!m_subtitles) return true;
  // One output buffer shared by the subtitle encoders; each item overwrites the one before.
  m_subtitleBuffer.assign(900000, 0);
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  for (size_t i = 0; i < m_subtitles->tracks.size(); i++) {
    const LSubtitleTrack& track = m_subtitles->tracks[i];
    const AVCodecID id = track.kind == kLSubtitleSSA    ? AV_CODEC_ID_ASS
                         : track.kind == kLSubtitleText ? AV_CODEC_ID_TEXT
                                                        : AV_CODEC_ID_DVD_SUBTITLE;
    const AVCodec* codec = LFFMPEG_avcodec_find_encoder(id);
    if (!codec) {
      Fail("libavcodec has no encoder for a subtitle track");
      return false;
    }
    AVCodecContext* c = LFFMPEG_avcodec_alloc_context3(codec);
    if (!c) {
      Fail("The subtitle encoder context could not be made");
      return false;
    }
    // Listed before it is opened, so that FreeContext releases the context if a later step fails.
    // The stream is filled in at the end.
    m_subtitleStreams.push_back({i, c, nullptr});
    c->codec_type = AVMEDIA_TYPE_SUBTITLE;
    c->time_base = kMilliseconds;
    if (m_input.GetWidth() > 0) {
      c->width = m_input.GetWidth();
      c->height = m_input.GetHeight();
    }
    const std::string header =
        track.header.empty() && track.kind != kLSubtitleBitmap ? kDefaultSubtitleHeader : track.header;
    if (!header.empty()) {
      // The context owns this copy and frees it with libavutil, hence av_malloc. The terminating
      // zero is copied but not counted in the size.
      c->subtitle_header = static_cast<uint8_t*>(LFFMPEG_av_malloc(header.size() + 1));
      if (!c->subtitle_header) {
        Fail("Out of memory for a subtitle header");
        return false;
      }
      memcpy(c->subtitle_header, header.c_str(), header.size() + 1);
      c->subtitle_header_size = int(header.size());
    }
    if (m_format->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = LFFMPEG_avcodec_open2(c, codec, nullptr);
    if (result < 0) {
      Fail("The subtitle encoder could not be opened", result);
      return false;
    }
    AVStream* stream = LFFMPEG_avformat_new_stream(m_context, nullptr);
    if (!stream || !library->avcodec_parameters_from_context ||
        library->avcodec_parameters_from_context(stream->codecpar, c) < 0) {
      Fail("The subtitle stream could not be added");
      return false;
    }
    // Id 0 is the video and 1 the sound, so the subtitles start at 2.
    stream->id = int(i + 2);
    stream->time_base = kMilliseconds;
    if (i == 0) stream->disposition = AV_DISPOSITION_DEFAULT;
    if (!track.title.empty()) LFFMPEG_av_dict_set(&stream->metadata, "title", track.title.c_str(), 0);
    m_subtitleStreams.back().stream = stream;
  }
  return true;
}

// Driven by the video: an item goes out with the first frame at or after its start. It runs under
// the video lock, which also protects the done marks and the shared buffer.
bool LFFMPEGEncoder::EncodeSubtitles(int64_t timeMs) {
  if (!m_subtitles || !m_headerWritten) return true;
  for (size_t s = 0; s < m_subtitleStreams.size(); s++) {
    LSubtitleTrack& track = m_subtitles->tracks[m_subtitleStreams[s].track];
    // Every due item of the track is written once, in list order.
    for (LSubtitleItem& item : track.items) {
      // An item with a negative duration is passed over without a mark, so it can still be written
      // once it has a real duration.
      if (item.done || timeMs < item.start || item.duration < 0) continue;
      // Marked before encoding, so that an item without an image or one that fails is not tried
      // again with the next frame.
      item.done = true;
      if (track.kind == kLSubtitleBitmap && !item.image) continue;
      if (!EncodeSubtitleItem(s, item)) return false;
    }
  }
  return true;
}

// Wraps one item as a subtitle with a single rectangle, encodes it and hands the result to the
// muxer. An unusable image or an empty result counts as success with nothing written; false means
// that an error was set.
bool LFFMPEGEncoder::EncodeSubtitleItem(size_t index, LSubtitleItem& item) {
  SubtitleStream& out = m_subtitleStreams[index];
  const LSubtitleTrack& track = m_subtitles->tracks[out.track];
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->avcodec_encode_subtitle) {
    Fail("libavcodec lacks the subtitle encoding call");
    return false;
  }
  AVSubtitleRect rect{};
  AVSubtitleRect* rects[1] = {&rect};
  AVSubtitle subtitle{};
  subtitle.start_display_time = 0;
  subtitle.end_display_time = uint32_t(item.duration);
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  // libavcodec wants this time in microseconds: a start at 1500 ms becomes 1500000.
  subtitle.pts = LFFMPEG_av_rescale_q(item.start, kMilliseconds, AV_TIME_BASE_Q);
  rect.x = item.left;
  rect.y = std::max(item.top, 2);
  // The area left between the margins; for a bitmap the image's own size replaces it below.
  rect.w = m_input.GetWidth() - item.left - item.right;
  rect.h = m_input.GetHeight() - item.top - item.bottom;
  std::string line;
  std::vector<uint8_t> indexes;
  uint32_t palette[16] = {};
  if (track.kind == kLSubtitleBitmap) {
    // Four colours: transparent, and three greys by the pixel's brightness.
    const LImageBuffer& image = *item.image;
    const int w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0 || image.GetPixelFormat() != kLPixelFormatBGRA32 || !image.GetData()) return true;
    subtitle.format = 0;
    rect.type = SUBTITLE_BITMAP;
    rect.w = w;
    rect.h = h;
    rect.nb_colors = 4;
    indexes.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++) {
      const uint8_t* p = image.GetData() + size_t(y) * image.GetStride();
      for (int x = 0; x < w; x++, p += 4) {
        // The weights add up to 256, so white stays 255 after the shift. Brightness 0 to 85 gives
        // index 1, 86 to 171 gives 2 and 172 up gives 3; pixels with less than half opacity get
        // the transparent index 0.
        const int luma = (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
        indexes[size_t(y) * w + x] = uint8_t(p[3] < 128 ? 0 : 1 + std::min(2, luma / 86));
      }
    }
    for (int i = 1; i < 16; i++) {
      // Opaque greys: entry 1 is 85, entry 2 is 170, and entry 3 and those after it are 255. Entry
      // 0 stays zero and so is transparent.
      const uint32_t g = uint32_t(std::min(255, 85 * i));
      palette[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
    rect.data[0] = indexes.data();
    rect.linesize[0] = w;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    // Sixteen palette entries of four bytes.
    rect.linesize[1] = 64;
  } else {
    // An event line: ReadOrder, Layer, Style, Name, margins, Effect, Text.
    std::string text = item.text.substr(0, 259);
    // A line break would end the event line early, so it becomes the two characters \N that ASS
    // uses. This comes after the cut to 259, so the result may be a little longer.
    if (track.kind == kLSubtitleText)
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text.replace(at, 1, "\\N");
    line = "0,0,Default,," + std::to_string(item.left) + "," + std::to_string(item.right) + "," +
           std::to_string(std::max(item.top, 2)) + ",," + text;
    subtitle.format = 1;
    rect.type = SUBTITLE_ASS;
    // The rectangle points into line, which therefore must stay unchanged until the encoder has
    // run.
    rect.ass = line.data();
  }
  const int size =
      library->avcodec_encode_subtitle(out.context, m_subtitleBuffer.data(), int(m_subtitleBuffer.size()), &subtitle);
  if (size < 0) {
    Fail("The subtitle encoder failed", size);
    return false;
  }
  if (size == 0) return true;
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  if (!packet) {
    Fail("Out of memory for a subtitle packet");
    return false;
  }
  // The packet only borrows the shared buffer and holds no reference to it. Whatever queues the
  // packet has to copy the bytes before WritePacket returns, as the next item reuses the buffer.
  // The pointer is taken out again before the packet is freed.
  packet->data = m_subtitleBuffer.data();
  packet->size = size;
  packet->stream_index = out.stream->index;
  packet->pts = packet->dts = LFFMPEG_av_rescale_q(item.start, kMilliseconds, out.stream->time_base);
  packet->duration = LFFMPEG_av_rescale_q(item.duration, kMilliseconds, out.stream->time_base);
  packet->flags |= AV_PKT_FLAG_KEY;
  const int result = WritePacket(packet);
  packet->data = nullptr;
  packet->size = 0;
  LFFMPEG_av_packet_free(&packet);
  if (result < 0) {
    Fail("The muxer refused a subtitle packet", result);
    return false;
  }
  return true;
}

// To be called once, after the last stream was added. It adds the subtitle streams, opens the
// file, writes the header and then starts the threads, which need both the header and the
// descriptor.
bool LFFMPEGEncoder::WriteHeader() {
  std::lock_guard<std::recursive_mutex> lock(m_packetLock);
  if (!m_ready || !m_context || !m_format || m_headerWritten || m_closed) return false;
  if (!CreateSubtitleStreams()) return false;
  // The file name, which the muxers read (never open: the MP4 muxer's fast
  // start reads the file back through m_readBack).
  m_context->url = static_cast<char*>(LFFMPEG_av_malloc(m_path.size() + 1));
  if (!m_context->url) {
    Fail("Out of memory for the file name");
    return false;
  }
  memcpy(m_context->url, m_path.c_str(), m_path.size() + 1);
  // The output is opened here, a link planted at its name refused, and the
  // muxer writes through that descriptor rather than the name.
  int outputFd = -1;
  // Muxers with this flag handle their output themselves and get no descriptor here.
  if (!(m_format->flags & AVFMT_NOFILE)) {
    // Opened for reading as well, since the muxer's read-back goes through the same descriptor.
    outputFd = LOpenOutputFile(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (outputFd == -1) {
      // Saved at once, because building the message may change errno.
      const int error = errno;
      Fail("Cannot create the file \"" + m_path + "\": " + LOutputFileErrorReason(m_path.c_str(), error));
      return false;
    }
    const int result = LFFMPEG_avio_open(&m_context->pb, LFileDescriptorPath(outputFd).c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
      ::close(outputFd);
      // The file's name tells the user which destination refused.
      Fail(("Cannot create the file \"" + m_path + "\"").c_str(), result);
      return false;
    }
    m_ioOpen = true;
    // What the muxer reads back comes from this descriptor, which sees all
    // that the muxer flushed.
    m_readBack = std::make_unique<LFFMPEGOutputReadBack>();
    if (!m_readBack->Attach(m_context, outputFd)) {
      const int error = errno;
      Fail("Cannot read back the file \"" + m_path + "\": " + strerror(error));
      LFFMPEG_avio_closep(&m_context->pb);
      m_ioOpen = false;
      ::close(outputFd);
      return false;
    }
  }
  AVDictionary* options = nullptr;
  if (m_videoStream) {
    // A tag that belongs to another container, as a copied stream may bring along, can make a
    // muxer refuse the header. Zero lets the muxer choose its own.
    if (!StartsWith(m_muxer, "avi")) m_videoStream->codecpar->codec_tag = 0;
    // Noted even when the file is written in fragments, since FinishFragments passes it on to the
    // rewrite.
    m_fastStart = m_params.videoCodec == kLCodecMPEG4 && StartsWith(m_muxer, "mp4");
  }
  // A movie file made durable is written in fragments until Close
  // (fragmented_movie.h); fast start then comes with the finished file.
  m_fragmented = outputFd != -1 && LGetRecordingDurability() && LFFMPEGIsMovieMuxer(m_muxer);
  if (m_fragmented)
    LFFMPEGSetFragmentedMovieOptions(&options);
  else if (m_fastStart)
    LFFMPEG_av_dict_set(&options, "movflags", "faststart", 0);
  LFFMPEGSetDurableMuxerOptions(m_muxer, &options);
  const int result = LFFMPEG_avformat_write_header(m_context, &options);
  // The muxer leaves the options it did not recognise in the dictionary, so it is freed whether
  // the header worked or not.
  LFFMPEG_av_dict_free(&options);
  if (result < 0) {
    Fail("The muxer refused the header", result);
    // m_headerWritten stays false here, so a later Close skips the trailer and returns false.
    if (m_ioOpen) LFFMPEG_avio_closep(&m_context->pb);
    m_ioOpen = false;
    if (outputFd != -1) ::close(outputFd);
    return false;
  }
  m_headerWritten = true;
  if (m_fragmented) {
    m_start = std::make_unique<LFragmentedMovieStart>();
    m_start->Begin(m_context);
  }
  // What the muxer wrote reaches the disk from here on (durable_output.h).
  if (outputFd != -1 && m_ioOpen && LGetRecordingDurability()) {
    // The descriptor now belongs to m_syncFd and stays open until the destructor.
    m_syncFd = outputFd;
  } else if (outputFd != -1) {
    ::close(outputFd);
  }
  // A SWF file with both streams writes its pictures one late, so that the last one can follow the
  // sound's final packets.
  m_holdsLastPicture = m_muxer == "swf" && m_videoStream && m_soundStream;
  // Started after m_syncFd is set and the header is written, as MakeDurable uses both.
  if (m_syncFd != -1) m_durability = std::make_unique<LDurabilityThread>([this] { MakeDurable(); });
  StartVideoThread();
  return true;
}

// Gives live recordings a coding thread where the encoder would otherwise work on the sink's
// thread. libavcodec encoders that can use threads are left alone; libtheora's encoder does get
// the thread.
void LFFMPEGEncoder::StartVideoThread() {
  const AVCodecContext* context = m_video ? m_video->GetContext() : nullptr;
  if (!m_settings.realTime) return;
  if (!m_theora) {
    if (!context || !context->codec) return;
    const int threaded = AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS;
    if (context->codec->capabilities & threaded) return;
  }
  std::lock_guard<std::mutex> lock(m_videoThreadLock);
  // Sized before the thread starts and not resized while it runs, because both sides use slots
  // outside the lock.
  m_queue.resize(kVideoQueueFrames);
  m_videoThread = std::make_unique<LEncoderThread>([this] { RunVideoThread(); });
  if (!m_videoThread->Start(LThreadPriorityHigh)) {
    // Coded on the sink's thread then, as any other encoder.
    m_videoThread.reset();
    m_queue.clear();
    return;
  }
  // Switches EncodeVideoFrame from direct coding to the queue. It is set once the thread runs and
  // before WriteHeader returns.
  m_queued = true;
}

void LFFMPEGEncoder::RunVideoThread() {
  std::unique_lock<std::mutex> lock(m_queueLock);
  for (;;) {
    m_queueChanged.wait(lock, [&] { return m_queueCount > 0 || m_queueEnding; });
    // An empty queue at this point means the end was asked for. Testing the count and not the flag
    // lets the frames still waiting be coded first.
    if (m_queueCount == 0) break;
    // The head slot is this thread's until it is given back; its pixels
    // stay for a later frame.
    LVideoFrame& frame = m_queue[m_queueHead];
    const size_t waiting = m_queueCount - 1;
    lock.unlock();
    // libtheora's encoder codes faster while frames wait behind this one.
    if (m_theora) m_theora->AdaptSpeed(waiting);
    // Coded without the queue lock, so the sink can fill other slots meanwhile. The frame is still
    // counted, which keeps its slot from being handed out.
    const bool ok = EncodeVideoFrameNow(frame);
    lock.lock();
    m_queueHead = (m_queueHead + 1) % m_queue.size();
    m_queueCount--;
    m_queueChanged.notify_all();
    if (!ok) break;
  }
  // Also reached after a failure; it wakes a sink that waits for room, which then gives up instead
  // of hanging.
  m_queueEnded = true;
  m_queueChanged.notify_all();
}

// Safe to repeat: the second caller finds no thread. The queue lock is released before the reset,
// since the thread needs it to work off its frames and finish.
void LFFMPEGEncoder::StopVideoThread() {
  std::lock_guard<std::mutex> thread(m_videoThreadLock);
  if (!m_videoThread) return;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queueEnding = true;
  }
  m_queueChanged.notify_all();
  m_videoThread.reset();
}

// The one way packets reach the muxer during recording. The lock is needed because a libavformat
// context must not be used by two threads at once. Returns libavformat's negative error codes.
int LFFMPEGEncoder::WritePacket(AVPacket* packet) {
  std::lock_guard<std::recursive_mutex> lock(m_packetLock);
  if (!m_context || !m_headerWritten) return AVERROR(EINVAL);
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  // Interleaved for every muxer: the video and the sound thread deliver in
  // their own rhythm.
  if (!library->av_interleaved_write_frame) return AVERROR(ENOSYS);
  std::string why;
  // A movie written in fragments goes through its start helper, which may hold packets until the
  // streams have begun.
  const int result = m_start ? m_start->Write(packet, why) : library->av_interleaved_write_frame(m_context, packet);
  if (result >= 0) m_packetsWritten++;
  // The helper's detailed reason is stored first. The caller reports an error of its own
  // afterwards, but the first text stays.
  if (result < 0 && !why.empty()) Fail(why.c_str(), result);
  return result;
}

bool LFFMPEGEncoder::WriteEncoderPacket(LEncodedPacket& in, AVStream* stream, AVCodecContext* context, int index) {
  (void)context;
  if (m_holdsLastPicture && stream == m_videoStream) return HoldPicture(in);
  return WriteMuxerPacket(in, stream, index);
}

// A delay line of one: the picture held so far is written and the new one takes its place. The
// held packet outlives the call, so its bytes go in through SetData and not as a bare pointer to
// the caller's memory.
bool LFFMPEGEncoder::HoldPicture(const LEncodedPacket& in) {
  if (m_hasHeldPicture && !WriteMuxerPacket(m_heldPicture, m_videoStream, m_videoStream->index)) return false;
  m_heldPicture.pts = in.pts;
  m_heldPicture.dts = in.dts;
  m_heldPicture.timeBaseNum = in.timeBaseNum;
  m_heldPicture.timeBaseDen = in.timeBaseDen;
  m_heldPicture.flags = in.flags;
  m_heldPicture.SetData(in.data, in.size);
  m_heldPicture.newConfig = in.newConfig;
  m_hasHeldPicture = true;
  return true;
}

bool LFFMPEGEncoder::WriteHeldPicture() {
  if (!m_hasHeldPicture) return true;
  // Cleared before writing, so a failed attempt is not repeated.
  m_hasHeldPicture = false;
  {
    // The sound packets the interleaving queue keeps back (those stamped
    // after the picture) reach the muxer first, and go out with it.
    std::lock_guard<std::recursive_mutex> lock(m_packetLock);
    LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
    // A null packet empties libavformat's interleaving queue into the muxer.
    const int result =
        library->av_interleaved_write_frame ? library->av_interleaved_write_frame(m_context, nullptr) : AVERROR(ENOSYS);
    if (result < 0) {
      Fail("The muxer refused the last sound packets", result);
      return false;
    }
  }
  return WriteMuxerPacket(m_heldPicture, m_videoStream, m_videoStream->index);
}

bool LFFMPEGEncoder::WriteMuxerPacket(const LEncodedPacket& in, AVStream* stream, int index) {
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  if (!packet) {
    Fail("Out of memory for a packet");
    return false;
  }
  // Times are rescaled from the encoder's unit to the stream's: 3 at 1/25 becomes 10800 at
  // 1/90000.
  const AVRational from{in.timeBaseNum, in.timeBaseDen};
  // A packet without pts takes its dts, and the other way round.
  int64_t pts = in.pts != kLNoTimeStamp ? in.pts : in.dts;
  int64_t dts = in.dts != kLNoTimeStamp ? in.dts : in.pts;
  // Without a time, or with a zero in the time base, the packet goes out unstamped; rescaling with
  // a zero term has no meaning.
  packet->pts = pts == kLNoTimeStamp || !from.num || !from.den ? AV_NOPTS_VALUE
                                                               : LFFMPEG_av_rescale_q(pts, from, stream->time_base);
  packet->dts = dts == kLNoTimeStamp || !from.num || !from.den ? AV_NOPTS_VALUE
                                                               : LFFMPEG_av_rescale_q(dts, from, stream->time_base);
  packet->data = const_cast<uint8_t*>(in.data);
  packet->size = in.size;
  packet->flags = in.IsKeyFrame() ? AV_PKT_FLAG_KEY : 0;
  packet->stream_index = index;
  packet->pos = -1;
  // A configuration that changed in mid-stream travels with the packet as side data, which the
  // packet owns and frees.
  if (!in.newConfig.empty()) {
    uint8_t* config = LFFMPEG_av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, in.newConfig.size());
    if (!config) {
      LFFMPEG_av_packet_free(&packet);
      Fail("Out of memory for the codec configuration");
      return false;
    }
    memcpy(config, in.newConfig.data(), in.newConfig.size());
  }
  const int result = WritePacket(packet);
  // The bytes belong to the encoder or the caller, so the pointer is removed before the packet is
  // freed.
  packet->data = nullptr;
  packet->size = 0;
  LFFMPEG_av_packet_free(&packet);
  if (result < 0) {
    Fail(stream == m_soundStream ? "The muxer refused a sound packet" : "The muxer refused a video packet", result);
    return false;
  }
  return true;
}

// Lets draining and flushing treat both encoders alike. Null when the video is copied or absent.
LVideoEncoderBase* LFFMPEGEncoder::GetVideoCoder() const {
  if (m_theora) return m_theora.get();
  return m_video.get();
}

bool LFFMPEGEncoder::WriteVideoImage(const LImageBuffer& image, int64_t timeMs) {
  return m_theora ? m_theora->WriteImage(image, timeMs) : m_video->WriteImage(image, timeMs);
}

// The fallback text serves failures the encoder itself did not report, such as a refused packet;
// in that case Fail already holds the muxer's reason.
std::string LFFMPEGEncoder::GetVideoErrorText(const char* otherwise) const {
  const char* text = m_theora ? m_theora->GetErrorText() : m_video ? m_video->GetErrorText() : "";
  return text[0] ? text : otherwise;
}

// One picture may yield no packet or several, because encoders hold pictures back; so it runs
// until the encoder has nothing ready.
bool LFFMPEGEncoder::DrainVideo() {
  LEncodedPacket packet;
  while (GetVideoCoder()->GetPacket(packet))
    if (!WriteEncoderPacket(packet, m_videoStream, GetVideoContext(), m_videoStream->index)) return false;
  return true;
}

bool LFFMPEGEncoder::DrainSound() {
  LEncodedPacket packet;
  while (m_sound->GetPacket(packet))
    if (!WriteEncoderPacket(packet, m_soundStream, m_sound->GetContext(), m_soundStream->index)) return false;
  return true;
}

// With the queue, true means the frame was copied and not that it was coded; a coding error shows
// on a later call or in Close. A full queue blocks the sink until a slot is free.
bool LFFMPEGEncoder::EncodeVideoFrame(const LVideoFrame& frame) {
  if (!m_queued) return EncodeVideoFrameNow(frame);
  if (m_failed || m_closed) return false;
  std::unique_lock<std::mutex> lock(m_queueLock);
  m_queueChanged.wait(lock, [&] { return m_queueCount < m_queue.size() || m_queueEnded || m_queueEnding; });
  // m_failed is tested again because the sound side may have failed during the wait.
  if (m_queueEnded || m_queueEnding || m_failed) return false;
  // A free slot is this side's until it is counted in.
  LVideoFrame& slot = m_queue[(m_queueHead + m_queueCount) % m_queue.size()];
  // The copy runs unlocked so that coding goes on. The slot stays right meanwhile: with 4 slots,
  // head 2 and count 3 give slot 1, and so do head 3 and count 2 after one frame is coded. Two
  // callers at once would get the same slot, so frames must come from one thread.
  lock.unlock();
  if (!slot.CopyFrom(frame)) {
    Fail("Out of memory for a copy of the frame");
    return false;
  }
  lock.lock();
  m_queueCount++;
  lock.unlock();
  m_queueChanged.notify_all();
  return true;
}

// Codes one frame, on the coding thread or directly on the sink's. The video lock keeps Close from
// freeing the encoder halfway.
bool LFFMPEGEncoder::EncodeVideoFrameNow(const LVideoFrame& frame) {
  std::lock_guard<std::mutex> side(m_videoLock);
  if (m_failed || !m_ready || !GetVideoCoder() || !m_headerWritten || m_closed) return false;
  // A first frame at 40 ms is coded twice, at 0 and at 40, so the picture does not begin with a
  // gap.
  if (!m_videoStarted && frame.GetTime() >= 1) {
    // The file starts with the first picture at time 0.
    if (!WriteVideoImage(frame.GetImage(), 0) || !DrainVideo()) {
      Fail(GetVideoErrorText("The video encoder refused the first frame"));
      return false;
    }
  }
  // Close flushes the encoder on this mark, so one that got no picture is left alone.
  m_videoStarted = true;
  if (!WriteVideoImage(frame.GetImage(), frame.GetTime())) {
    Fail(GetVideoErrorText("The video encoder refused a frame"));
    return false;
  }
  return DrainVideo() && EncodeSubtitles(frame.GetTime());
}

bool LFFMPEGEncoder::EncodeSound(const float* samples, int64_t frames) {
  std::lock_guard<std::mutex> side(m_soundLock);
  if (m_failed || (!m_sound && !m_component) || !m_headerWritten || m_closed) return false;
  if (m_component) return EncodeComponentSound(samples, frames);
  const int channels = m_sound->GetChannels();
  for (int64_t done = 0; done < frames;) {
    // The encoder takes an int count, so long input is split: 100000 frames become 65536 and
    // 34464. Packets are drained after each piece and do not pile up.
    const int n = int(std::min<int64_t>(frames - done, 1 << 16));
    // The samples are interleaved, so the offset is in frames times channels. The caller must
    // deliver the channel count the sink was created with.
    if (!m_sound->Write(samples + done * channels, n)) {
      Fail(m_sound->GetErrorText()[0] ? m_sound->GetErrorText() : "The sound encoder refused samples");
      return false;
    }
    if (!DrainSound()) return false;
    done += n;
  }
  return true;
}

// Takes no lock, so it has to be set before the first WriteVideoPacket.
void LFFMPEGEncoder::SetPacketTimeBase(int num, int den) {
  m_packetTimeNum = num;
  m_packetTimeDen = den;
}

// Feeds a copied stream. The times are read in the unit from SetPacketTimeBase; the one inside the
// given packet is ignored.
bool LFFMPEGEncoder::WriteVideoPacket(const LEncodedPacket& in) {
  std::lock_guard<std::mutex> side(m_videoLock);
  if (m_failed || !m_videoStream || !m_headerWritten || m_closed) return false;
  LEncodedPacket packet;
  packet.pts = in.pts;
  packet.dts = in.dts;
  packet.timeBaseNum = m_packetTimeNum;
  packet.timeBaseDen = m_packetTimeDen;
  packet.flags = in.flags;
  packet.data = in.data;
  packet.size = in.size;
  return WriteEncoderPacket(packet, m_videoStream, nullptr, m_videoStream->index);
}

// Runs on the durability thread. The packet lock covers the flush alone and is released before the
// sync, so a slow disk does not hold up the encoders.
void LFFMPEGEncoder::MakeDurable() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_packetLock);
    if (m_closed || !m_context || !m_context->pb || !m_headerWritten) return;
    // While the packets wait for every stream, the muxer has nothing and
    // is not forced (fragmented_movie.h).
    if (m_start && m_start->IsWaiting()) return;
    LFFMPEGFlushMuxer(m_start ? m_start->GetOutput() : m_context);
  }
  (void)LSyncFileData(m_syncFd);
}

// Drains the encoders, writes the trailer, closes the file and, for a fragmented movie, rewrites
// it. Both threads are stopped before the locks are taken, as they need those locks to finish. The
// locks follow the order of the encoding calls: a side first, then the packets.
bool LFFMPEGEncoder::Close() {
  // The frames still queued are coded first; the thread takes the video
  // lock for each.
  StopVideoThread();
  // The durability thread takes the packet lock: it ends first.
  if (m_durability) m_durability->Stop();
  std::lock_guard<std::mutex> video(m_videoLock);
  std::lock_guard<std::mutex> sound(m_soundLock);
  std::lock_guard<std::recursive_mutex> lock(m_packetLock);
  // Tested under the locks, so a second caller waits for the first and gets its final result.
  if (m_closed) return m_closeResult;
  // Turns away late frames and samples. WritePacket does not test this mark, because the draining
  // below still has to write.
  m_closed = true;
  // After a failure nothing more is coded, but the trailer is still attempted further down.
  if (m_headerWritten && !m_failed) {
    // The sound's last partial frame (padded with silence) and the frames
    // the video encoder still holds.
    if (m_sound) {
      m_sound->Finish();
      if (m_sound->HasFailed()) Fail(m_sound->GetErrorText());
      if (!m_failed) DrainSound();
    }
    if (m_component) {
      // Every frame of the input, then the component's own verdict: a
      // component that ended early or cut a frame fails the file.
      m_component->FinishInput();
      if (DrainComponentSound(true) && !m_component->Finish()) Fail(m_component->GetErrorText());
    }
    // The encoder may still hold pictures for reordering or look-ahead; Flush releases them for
    // one last drain.
    if (GetVideoCoder() && m_videoStarted && !m_failed) {
      if (!GetVideoCoder()->Flush()) Fail(GetVideoErrorText("The video encoder failed at the end"));
      if (!m_failed) DrainVideo();
    }
    // The SWF muxer's last picture, after every sound packet.
    if (!m_failed) WriteHeldPicture();
  }
  if (m_context) {
    if (m_headerWritten && m_theora && !m_failed) {
      // Theora's trailing repeats of the last picture are empty packets:
      // the Ogg muxer completes a page holding only those on a flush but
      // not at the trailer, and the recording would lose its last moments.
      LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
      if (library->av_interleaved_write_frame && library->av_write_frame) {
        std::lock_guard<std::recursive_mutex> packets(m_packetLock);
        // Two steps: the first call moves the packets that wait for interleaving into the muxer,
        // the second makes the muxer write out what it has gathered itself.
        if (library->av_interleaved_write_frame(m_context, nullptr) < 0 || library->av_write_frame(m_context, nullptr) < 0)
          Fail("The muxer could not write the last pictures");
      }
    }
    // libavformat allows a trailer only after a successful header. It is written even after a
    // failure, to leave the file as complete as it can be.
    if (m_headerWritten) {
      // The packets still waiting for a stream that never began go to the
      // muxer without it.
      std::string why;
      if (m_start) {
        const int ended = m_start->End(why);
        if (ended < 0) Fail(why.c_str(), ended);
      }
      const int result = LFFMPEG_av_write_trailer(m_start ? m_start->GetOutput() : m_context);
      if (result < 0) Fail("The muxer could not complete the file", result);
      // Sound that began too late for the movie is not in it: the window
      // says so after the stop.
      if (m_start && m_start->HasDroppedLateSound()) LSetRecordingSoundLeftOut(m_path, true);
    }
    if (m_ioOpen && m_context->pb) {
      // Writes are buffered, so a full disk may show here and in no earlier result. It has to be
      // read before avio_closep frees the context.
      if (m_context->pb->error < 0) Fail("The output file could not be written", m_context->pb->error);
      LFFMPEG_avio_closep(&m_context->pb);
    }
    m_ioOpen = false;
  }
  if (m_fragmented && m_syncFd != -1 && m_headerWritten) {
    // Comes after the output was closed, when the last buffered bytes have reached the descriptor.
    // A failure inside sets m_failed, which the next test picks up.
    if (!m_failed) FinishFragments();
    // The fragmented file stays (a write or its rewrite failed): the repair
    // at the next start rewrites it.
    if (m_failed) LSetRecordingLeftForRepair(m_path, true);
  }
  FreeContext();
  m_closeResult = m_headerWritten && !m_failed;
  // An error set earlier, such as a file that could not be created, keeps its text.
  if (!m_headerWritten) Fail("The output was never started");
  return m_closeResult;
}

// Turns the fragmented file into an ordinary movie with the same muxer and the fast start noted in
// WriteHeader. On failure the error is set and Close marks the recording for repair.
void LFFMPEGEncoder::FinishFragments() {
  // The fragmented file is on disk before it is rewritten; it stays
  // whenever the finished one cannot take its place.
  std::string error;
  LMovieRewrite how;
  how.muxer = m_muxer;
  how.fastStart = m_fastStart;
  if (!LSyncFileData(m_syncFd))
    Fail("The output file could not be written: " + std::string(strerror(errno)));
  else if (!LFinishFragmentedMovie(m_path, m_syncFd, how, error))
    Fail(error + "; the recording stays as it was written");
}

// Also runs for outputs that failed halfway. The fragment helper goes before the muxer context it
// was begun on, and the read-back after it, since it was attached to that context.
void LFFMPEGEncoder::FreeContext() {
  m_video.reset();
  // libtheora's encoder stays for its figures until the last release.
  m_sound.reset();
  m_component.reset();
  for (SubtitleStream& s : m_subtitleStreams) {
    if (s.context) {
      LFFMPEG_avcodec_close(s.context);
      LFFMPEG_avcodec_free_context(&s.context);
    }
  }
  m_subtitleStreams.clear();
  m_start.reset();
  if (m_context) LFFMPEG_avformat_free_context(m_context);
  m_context = nullptr;
  m_readBack.reset();
  // The streams belonged to the context and are gone with it.
  m_videoStream = m_soundStream = nullptr;
}

LFFMPEGVideoSink::LFFMPEGVideoSink(const LFFMPEGEncoderPtr& encoder, const LVideoFormat& format) : m_encoder(encoder) {
  SetFormat(format);
}

// An error sticks: after the first refused frame the sink turns down the rest without asking the
// encoder.
bool LFFMPEGVideoSink::WriteFrame(const LVideoFrame& frame) {
  if (HasError()) return false;
  if (!m_encoder->EncodeVideoFrame(frame)) {
    SetError(kVideoErrorCannotDeliver);
    return false;
  }
  m_lastFrameTime = frame.GetTime();
  return true;
}

// Ends the whole file, sound included, since both sinks share one encoder.
bool LFFMPEGVideoSink::Close() { return m_encoder->Close() && !HasError(); }

// The encoder returns its text by value; the copy in the member keeps the returned pointer valid
// until the next call.
const char* LFFMPEGVideoSink::GetErrorText() {
  m_errorText = m_encoder->GetErrorText();
  return m_errorText.c_str();
}

LFFMPEGSoundSink::LFFMPEGSoundSink(const LFFMPEGEncoderPtr& encoder, int sampleRate, int channels)
    : LSoundSinkBase(sampleRate, uchar(channels)), m_encoder(encoder) {}

// There is no return value, so a failure sets the refusing flag, which the caller can test and
// which drops later samples. Refused samples are not counted as written.
void LFFMPEGSoundSink::Write(const float* samples, int64_t frames) {
  if (IsRefusing()) return;
  if (!m_encoder->EncodeSound(samples, frames)) {
    m_flags |= LSoundSinkFlagRefuses;
    return;
  }
  m_framesWritten += frames;
}

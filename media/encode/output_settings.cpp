/*
 * Loads, saves and resets the output settings of a recording and turns them into the codec, rate
 * and audio parameters for an encoder. One set of key tables serves both directions: Exchange
 * wraps either a store to read or a store to write, and each entry gives the key, the field and
 * the default for a missing value. GetEncoderParams condenses the fields of the current format
 * into VideoEncoderParams, and several queries about the writer are answered from that result.
 * They go by formatId, which SetFormat and LoadFrom set. SetDefaults holds the format defaults a
 * second time as assignments, so a changed default belongs in both places.
 */
#include "media/encode/output_settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/text/utf.h"
#include "media/encode/output_settings_store.h"

// An out-of-range level becomes the default, not the nearest bound: -1 and kLQualityScaleMaximum +
// 1 both give kLQualityScaleDefault.
int LClampQualityScale(int level) { return level < 0 || level > kLQualityScaleMaximum ? kLQualityScaleDefault : level; }

// The format must be a printf format for exactly one double. The buffer fits even the largest
// double under "%.16f": a sign, 309 digits, the point and 16 decimals make 327 characters.
bool LOutputSettingsStore::WriteDouble(const char* key, double value, const char* format) {
  char text[400];
  snprintf(text, sizeof(text), format, value);
  return Write(key, text);
}

// The longest text, that of the smallest value, has 20 characters, so 32 bytes are enough.
bool LOutputSettingsStore::WriteInt64(const char* key, int64_t value) {
  char text[32];
  snprintf(text, sizeof(text), "%" PRId64, value);
  return Write(key, text);
}

namespace {

// Reads or writes one key at a time, so that the key tables below are
// written once for loading and saving.
class Exchange {
 public:
  // Exactly one of the two stores is given and the other is null; a non-null target means saving.
  // Neither store is owned, so both must outlive the exchange.
  Exchange(const LOutputSettingsStore* from, LOutputSettingsStore* to) : m_from(from), m_to(to) {}

  bool saving() const { return m_to != nullptr; }
  bool ok() const { return m_ok; }
  bool IsRecord() const { return saving() ? m_to->IsRecord() : m_from->IsRecord(); }

  // While loading, only the first character counts: "0" and "01" are false, any other text is
  // true, even "false". A missing or empty value gives the default.
  void Bool(const char* key, bool& field, bool def) {
    if (saving()) {
      Put(key, field ? "1" : "0");
      return;
    }
    char text[260];
    field = Get(key, text) ? text[0] != '0' : def;
  }

  // A boolean stored inverted ("1" means the field is false).
  void InvertedBool(const char* key, bool& field, bool defStored) {
    // The default is that of the stored value, not of the field: with defStored false, a missing
    // key loads the field as true. While saving, a true field is written as "0" and the field
    // itself is not assigned.
    bool stored = !field;
    Bool(key, stored, defStored);
    if (!saving()) field = !stored;
  }

  // The default applies only to a missing or empty value. Text that is no number gives 0, and
  // trailing characters are ignored, so "12x" loads as 12.
  void Int(const char* key, int32_t& field, int32_t def) {
    if (saving()) {
      char text[32];
      snprintf(text, sizeof(text), "%d", field);
      Put(key, text);
      return;
    }
    char text[260];
    field = Get(key, text) ? int32_t(strtol(text, nullptr, 10)) : def;
  }

  // Goes through a 32-bit value so that a stored number outside the byte's range is limited
  // instead of wrapping: 300 loads as 255 and -5 as 0.
  void Byte(const char* key, uint8_t& field, int32_t def) {
    int32_t value = field;
    Int(key, value, def);
    if (!saving()) field = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
  }

  // Follows the same rules as Int for missing and unparsable text, but parses and writes the full
  // 64 bits.
  void Int64(const char* key, int64_t& field, int64_t def) {
    if (saving()) {
      if (!m_to->WriteInt64(key, field)) m_ok = false;
      return;
    }
    char text[260];
    field = Get(key, text) ? int64_t(strtoll(text, nullptr, 10)) : def;
  }

  // defText is the default as stored; unparsable (the default included)
  // gives unparsable, 0 unless told otherwise.
  void Double(const char* key, double& field, const char* defText, const char* format, double unparsable = 0.0) {
    if (saving()) {
      if (!m_to->WriteDouble(key, field, format)) m_ok = false;
      return;
    }
    char text[260];
    // The default takes the place of the stored text and runs through the same parsing, so both
    // follow one path.
    if (!Get(key, text)) snprintf(text, sizeof(text), "%s", defText);
    char* end = nullptr;
    const double value = strtod(text, &end);
    // strtod leaves end at the start when it finds no number, which tells "abc" from a real "0".
    field = end == text ? unparsable : value;
  }

  // The field must have 260 bytes. Unlike the other types this calls Read directly, not Get, so a
  // stored empty text stays empty and only a missing key takes the default.
  void Text(const char* key, char* field260, const char* def) {
    if (saving()) {
      Put(key, field260);
      return;
    }
    char text[260];
    if (!m_from->Read(key, text)) snprintf(text, sizeof(text), "%s", def);
    utf8strlcpy(field260, text, 260);
  }

 private:
  // The stored text; false when missing or empty.
  bool Get(const char* key, char* text) {
    // Cleared first, so that a Read that succeeds without filling the buffer counts as empty.
    // Callers pass a buffer of 260 bytes.
    text[0] = 0;
    return m_from->Read(key, text) && text[0];
  }
  // A failed write is remembered but does not stop the exchange; the remaining keys are still
  // written.
  void Put(const char* key, const char* value) {
    if (!m_to->Write(key, value)) m_ok = false;
  }

  const LOutputSettingsStore* m_from;
  LOutputSettingsStore* m_to;
  // Goes from true to false at the first failed write and never back. Loading leaves it true,
  // because missing keys are no error.
  bool m_ok = true;
};

struct CodecDefaults {
  int32_t video;
  int32_t audio;
};

// Used both as the load default in ExchangeCodecKeys and by SetCodecDefaults, so the two cannot
// drift apart. Ids without a case of their own get H.264 and AAC.
CodecDefaults DefaultCodecs(int format) {
  switch (format) {
    case kLOutputFormatSWF:
      return {kLCodecFLV1, kLCodecMP3};
    case kLOutputFormatRM:
      return {kLCodecRV20, kLCodecAC3};
    case kLOutputFormatOGV:
      return {kLCodecTheora, kLCodecVorbis};
    case kLOutputFormatWEBM:
      return {kLCodecVP8, kLCodecVorbis};
    default:
      return {kLCodecH264, kLCodecAAC};  // MP4, MOV, FLV, MKV, M4V
  }
}

void ExchangeEditKeys(Exchange& x, EditOutputSettings& edit) {
  x.Bool("EditOutput_Resize", edit.resize, false);
  x.Bool("EditOutput_ChangeFramerate", edit.changeFrameRate, false);
  x.Bool("EditOutput_ForceFixedFramerate", edit.forceFixedFrameRate, false);
  x.Bool("EditOutput_TimeLapse", edit.timeLapse, false);
  x.Int("EditOutput_ResizeType", edit.resizeType, 0);
  x.Int("EditOutput_Width", edit.width, 768);
  x.Int("EditOutput_Height", edit.height, 576);
  x.Bool("EditOutput_ResizeKeepRatio", edit.keepAspectRatio, true);
  // A missing rate loads as 30 from either kind of store. The last argument matters only for text
  // that is no number: a record then gives 30, another store 0. "%lf" keeps six decimals, so 29.97
  // is stored as "29.970000".
  x.Double("EditOutput_Framerate", edit.frameRate, "30.00", "%lf", x.IsRecord() ? 30.0 : 0.0);
  x.Double("EditOutput_Exposurerate", edit.exposureRate, "0.00", "%lf");
}

// The rate keys carry no format name, so within one store the formats with a suffix share one
// bitrate and quality; only the codec choice is kept per format. Formats without a suffix leave
// these fields and keys untouched. Loading from a record also leaves rawKeyFrameInterval as it
// was.
void ExchangeCodecKeys(Exchange& x, VideoOutputSettings& s, int format) {
  const char* suffix = FormatGetCodecKeySuffix(format);
  if (!suffix) return;
  x.Bool("VIDEO_USE_QUALITY_SCALE", s.videoRate.useQualityScale, true);
  x.Int("VIDEO_QUALITY_SCALE", s.videoRate.qualityScale, 3);
  x.Int("VIDEO_BITRATE", s.videoRate.bitrate, 1024);
  x.Double("VIDEO_VFRMIN", s.videoRate.minFrameRate, "10", "%.16f");
  x.Int("VIDEO_MAX_BITRATE", s.videoRate.maxBitrate, 5000);
  // One key read twice: the raw value (default 0), then the rate's interval
  // (default 300). Saving writes the raw value first, so the rate's
  // interval is what stays stored.
  if (!x.IsRecord() || x.saving()) x.Int("VIDEO_KEYFRAME_INTERVAL", s.rawKeyFrameInterval, 0);
  x.Bool("VIDEO_USE_KEYFRAME_INTERVAL", s.videoRate.useKeyFrameInterval, true);
  // Loading from a store that is no record, a missing key ends as rawKeyFrameInterval 0 and
  // keyFrameInterval 300, while a stored "250" gives 250 in both. The raw value thus shows whether
  // an interval was stored at all.
  x.Int("VIDEO_KEYFRAME_INTERVAL", s.videoRate.keyFrameInterval, 300);
  x.Bool("AUDIO_USE_QUALITY_SCALE", s.audioRate.useQualityScale, true);
  x.Int("AUDIO_QUALITY_SCALE", s.audioRate.qualityScale, 3);
  x.Int("AUDIO_BITRATE", s.audioRate.bitrate, 192);
  x.Bool("AUDIO_KEEP_CHANNEL", s.keepChannels, true);
  x.Byte("AUDIO_CHANNEL_NUM", s.channelCount, 2);
  const CodecDefaults defaults = DefaultCodecs(format);
  // Large enough for the longest key, "VIDEO_CODEC_WEBM", which takes 17 bytes with its
  // terminator. The buffer is reused for the audio key, so each exchange has to come before the
  // next snprintf.
  char key[64];
  snprintf(key, sizeof(key), "VIDEO_CODEC_%s", suffix);
  x.Int(key, s.videoCodec, defaults.video);
  snprintf(key, sizeof(key), "AUDIO_CODEC_%s", suffix);
  x.Int(key, s.audioCodec, defaults.audio);
  // For the other formats losslessType keeps whatever value it had before the load.
  if (format == kLOutputFormatMP4) x.Int("VIDEO_LOSSLESS_TYPE_MP4", s.videoRate.losslessType, 0);
}

// Touches only the fields of the given format, so values loaded earlier for another format survive
// a change of format. Key names and defaults describe stored settings: a renamed key makes
// existing values load as defaults.
void ExchangeFormatKeys(Exchange& x, VideoOutputSettings& s, int format) {
  switch (format) {
    case kLOutputFormatAVI:
      x.Int("AVI_Type", s.aviType, 0);
      x.Int("AVI_FFMPEG_Type", s.aviFFmpegType, 2);
      // The key asks for a custom bitrate, the opposite of the quality scale. Its stored default,
      // false, therefore loads useQualityScale as true, the value SetDefaults also assigns.
      x.InvertedBool("AVI_FFMPEG_CustomBitrate", s.aviMpeg4Rate.useQualityScale, false);
      x.Int("AVI_FFMPEG_Quality", s.aviMpeg4Rate.qualityScale, 3);
      x.Int("AVI_FFMPEG_AverageBitrate", s.aviMpeg4Rate.bitrate, 8192);
      x.Int("AVI_FFMPEG_LosslessType", s.aviMpeg4Rate.losslessType, 0);
      x.Int("AVI_FFMPEG_AudioBitrate", s.aviAudioBitrate, 160);
      x.Int("AVI_FFMPEG_Samplerate", s.aviSampleRate, 44100);
      x.Byte("AVI_FFMPEG_Channels", s.aviChannels, 2);
      // H.264 has a rate block and keys apart from those of MPEG-4 above, so switching
      // aviFFmpegType does not overwrite the other codec's choices.
      x.Bool("AVI_FFMPEG_USE_QUALITYSCALE_H264", s.aviH264Rate.useQualityScale, true);
      x.Int("AVI_FFMPEG_QualityH264", s.aviH264Rate.qualityScale, 3);
      x.Int("AVI_FFMPEG_BITRATE_H264", s.aviH264Rate.bitrate, 8192);
      x.Int("AVI_FFMPEG_LosslessType_H264", s.aviH264Rate.losslessType, 0);
      x.Bool("AVI_FFMPEG_USE_KEYFRAME_INTERVAL", s.aviH264Rate.useKeyFrameInterval, true);
      x.Int("AVI_FFMPEG_KEYFRAME_INTERVAL", s.aviH264Rate.keyFrameInterval, 300);
      break;
    case kLOutputFormatWMV:
      x.Int("WindowsMedia_Format", s.wmFormat, 0);
      x.Int("WindowsMedia_AverageBitrate", s.wmAverageBitrate, 4096);
      x.Int("WindowsMedia_MaximumBitrate", s.wmMaximumBitrate, 8192);
      x.Int("WindowsMedia_AudioBitrate", s.wmAudioBitrate, 128);
      x.Bool("WindowsMedia_LiveSource", s.wmLiveSource, false);
      break;
    case kLOutputFormatMPG:
      x.Int("MPG_VideoCodec", s.mpgVideoCodec, kLCodecMPEG2Video);
      x.Int("MPG_AverageBitrate", s.mpgAverageBitrate, 4000);
      x.Int("MPG_MaximumBitrate", s.mpgMaximumBitrate, 9000);
      x.Int("MPG_AudioBitrate", s.mpgAudioBitrate, 128);
      x.Int("MPG_Samplerate", s.mpgSampleRate, 48000);
      break;
    case kLOutputFormat3GP:
      x.Int("3GP_VideoCodec", s.gp3VideoCodec, kLCodecH263);
      x.Bool("3GP_CustomBitrate", s.gp3CustomBitrate, false);
      x.Bool("3GP_USE_QUALITY_MPEG4", s.gp3Rate.useQualityScale, true);
      x.Int("3GP_MPEG4Quality", s.gp3Rate.qualityScale, 3);
      x.Int("3GP_BITRATE_MPEG4", s.gp3Rate.bitrate, 1024);
      x.Int("3GP_AverageBitrate", s.gp3AverageBitrate, 128);
      x.Int("3GP_MaximumBitrate", s.gp3MaximumBitrate, 256);
      x.Int("3GP_Width", s.gp3Width, 704);
      x.Int("3GP_Height", s.gp3Height, 576);
      x.Int("3GP_SoundCodec", s.gp3SoundCodec, kLCodecAMRNB);
      x.Int("3GP_AudioBitrate", s.gp3AudioBitrate, 10200);
      break;
    case kLOutputFormatMP4:
      x.Bool("MP4_PSPMuxer", s.mp4PspMuxer, false);
      x.Bool("MP4_iPodMuxer", s.mp4IpodMuxer, false);
      break;
    case kLOutputFormatDPG:
      x.Int("DPG_AverageBitrate", s.dpgAverageBitrate, 256);
      x.Int("DPG_MaximumBitrate", s.dpgMaximumBitrate, 512);
      break;
    case kLOutputFormatGIF:
      // SetDefaults reads this key again by itself, so key name and default must stay the same
      // there.
      x.Int("GIF_LoopTimes", s.gifLoopTimes, -1);
      break;
    case kLOutputFormatDV:
      x.Bool("DV_PAL", s.dvPal, false);
      x.Bool("DV_WideScreen", s.dvWideScreen, false);
      break;
    case kLOutputFormatM2TS:
      x.Bool("M2TS_BDAV", s.m2tsBdav, true);
      x.Bool("M2TS_USE_QUALITY", s.m2tsRate.useQualityScale, true);
      x.Int("M2TS_CRF", s.m2tsRate.qualityScale, 3);
      x.Int("M2TS_BITRATE", s.m2tsRate.bitrate, 20000);
      x.Bool("M2TS_WideScreen", s.m2tsWideScreen, true);
      x.Int("M2TS_VideoCodec", s.m2tsVideoCodec, kLCodecH264);
      x.Int("M2TS_AudioCodec", s.m2tsAudioCodec, kLCodecPCMBluRay);
      x.Text("M2TS_Path", s.m2tsPath, "");
      x.Int("M2TS_FrameRate", s.m2tsFrameRate, 5);
      // 64-bit everywhere: a 32-bit text would lose offsets beyond 2^31.
      x.Int64("M2TS_PTSOffset", s.m2tsPtsOffset, 0);
      x.Bool("M2TS_USE_KEYFRAME_INTERVAL", s.m2tsRate.useKeyFrameInterval, true);
      x.Int("M2TS_KEYFRAME_INTERVAL", s.m2tsRate.keyFrameInterval, 300);
      break;
    case kLOutputFormatHLS:
      x.Int("HLS_VideoCodec", s.hlsVideoCodec, kLCodecH264);
      x.Int("HLS_AudioCodec", s.hlsAudioCodec, kLCodecAAC);
      x.Int("HLS_Samplerate", s.hlsSampleRate, 22050);
      break;
    case kLOutputFormatM4V:
      x.Bool("M4V_PSPMuxer", s.m4vPspMuxer, false);
      x.Bool("M4V_iPodMuxer", s.m4vIpodMuxer, false);
      break;
    case kLOutputFormatDIVX:
      x.Int("DIVX_Profile", s.divxProfile, 1);
      x.Int("DIVX_AudioBitrate", s.divxAudioBitrate, 160);
      break;
    case kLOutputFormatXVID:
      x.Int("XVID_Profile", s.xvidProfile, 1);
      x.Int("XVID_AudioBitrate", s.xvidAudioBitrate, 160);
      break;
    case kLOutputFormatAMV:
      x.Int("AMV_WIDTH", s.amvWidth, 128);
      x.Int("AMV_HEIGHT", s.amvHeight, 128);
      x.Int("AMV_FRAMERATE", s.amvFrameRate, 16);
      break;
    default:  // 5, 6, 7, 9, 10, 15, 16, 17, 22 have no keys of their own
      break;
  }
}

// The keys of one format, in reading order: editing keys, codec keys (of the
// current format), the format's own keys.
void ExchangeAll(Exchange& x, VideoOutputSettings& s, int codecFormat, int ownFormat) {
  ExchangeEditKeys(x, s.edit);
  ExchangeCodecKeys(x, s, codecFormat);
  ExchangeFormatKeys(x, s, ownFormat);
}

}  // namespace

// Value-initialising alone is not relied on for the fields in the loop; they are set to zero or
// false explicitly, so a rate block that GetEncoderParams does not fill asks for neither a quality
// scale nor a keyframe interval.
void VideoEncoderParams::Clear() {
  videoCodec = audioCodec = 0;
  video = EncoderRateSettings{};
  audio = EncoderRateSettings{};
  for (EncoderRateSettings* rate : {&video, &audio}) {
    rate->useQualityScale = false;
    rate->qualityScale = 0;
    rate->useKeyFrameInterval = false;
    rate->keyFrameInterval = 0;
    rate->minFrameRate = 0.0;
  }
  rawKeyFrameInterval = 0;
  audioBitrate = sampleRate = 0;
  channels = outputChannels = 0;
  storesVideoConfig = storesAudioConfig = false;
}

VideoOutputSettings::VideoOutputSettings() {
  // The AV1 block selects the AV1 scale factor by its quality level.
  av1Rate.useQualityScale = true;
  av1Rate.qualityScale = kLQualityScaleDefault;
}

// formatId and section are set before Load, which is given neither. A null section name counts as
// an empty one, and a name too long for the member is cut to fit.
void VideoOutputSettings::SetFormat(int format, const char* sectionName) {
  formatId = format;
  utf8strlcpy(section, sectionName ? sectionName : "", sizeof(section));
  Load();
}

// Leaves section alone, so the object keeps the section it was given by SetFormat even when the
// values come from another store.
void VideoOutputSettings::LoadFrom(int format, const LOutputSettingsStore& store) {
  formatId = format;
  Exchange x(&store, nullptr);
  ExchangeAll(x, *this, formatId, formatId);
}

// The codec keys follow the object's formatId, the format's own keys the argument. False means
// that at least one write failed; the others were still tried, so the store may then hold a mix of
// old and new values.
bool VideoOutputSettings::SaveTo(int format, LOutputSettingsStore& store) const {
  Exchange x(nullptr, &store);
  // The exchange only reads the fields while saving.
  ExchangeAll(x, const_cast<VideoOutputSettings&>(*this), formatId, format);
  return x.ok();
}

// The WMV case alone looks at the second argument, so wmFormat has no effect on the extension of
// other formats.
const char* VideoOutputSettings::GetExtension() const { return GetVideoFormatExtension(formatId, wmFormat == 1); }

void VideoOutputSettings::SetCodecDefaults() {
  const CodecDefaults defaults = DefaultCodecs(formatId);
  videoCodec = defaults.video;
  audioCodec = defaults.audio;
}

// Works in two layers: formats with codec keys first copy the shared codecs and rates, then the
// switch fills in or overrides what the format fixes. Fields that neither layer sets stay zero or
// false from Clear. Ids without encoder parameters return false, with the result cleared as well.
bool VideoOutputSettings::GetEncoderParams(VideoEncoderParams& out) const {
  out.Clear();
  if (FormatHasCodecKeys(formatId)) {
    out.videoCodec = videoCodec;
    out.audioCodec = audioCodec;
    out.video = videoRate;
    out.rawKeyFrameInterval = rawKeyFrameInterval;
    out.audio = audioRate;
    out.audio.maxBitrate = 0;
    // Only the copy is limited; the setting itself keeps an out-of-range level and would be saved
    // that way.
    out.video.qualityScale = LClampQualityScale(out.video.qualityScale);
    out.audio.qualityScale = LClampQualityScale(out.audio.qualityScale);
    // Zero stands for keeping the source's channels, so channelCount takes effect only once
    // keepChannels is off.
    out.outputChannels = keepChannels ? 0 : channelCount;
  }
  switch (formatId) {
    case kLOutputFormatAVI:
      // Any other aviType returns true with codecs and rates still cleared, so a true result does
      // not promise a codec.
      if (aviType == 0) {
        if (aviFFmpegType == 2) {
          out.videoCodec = kLCodecH264;
          out.video = aviH264Rate;
        } else if (aviFFmpegType == 1)
          out.videoCodec = kLCodecHuffYUV;
        else if (aviFFmpegType == 0) {
          out.videoCodec = kLCodecMPEG4;
          out.video = aviMpeg4Rate;
        }
        out.video.qualityScale = LClampQualityScale(out.video.qualityScale);
        out.audioCodec = kLCodecMP3;
        // Scales the bitrate to two channels, dividing first in integers: 160 stays 160 for two
        // channels, becomes 320 for one and 52 for six (26 * 2). A channel count of 0, which Byte
        // can load, skips the division.
        out.audioBitrate = aviChannels ? aviAudioBitrate / aviChannels * 2 : aviAudioBitrate;
        out.sampleRate = aviSampleRate;
        out.channels = aviChannels;
        out.storesVideoConfig = false;
      }
      return true;
    case kLOutputFormatWMV:
      out.videoCodec = kLCodecWMV2;
      out.audioCodec = kLCodecWMAV2;
      out.audioBitrate = wmAudioBitrate;
      out.sampleRate = 48000;
      out.channels = 2;
      return true;
    case kLOutputFormatMPG:
      out.videoCodec = mpgVideoCodec;
      out.audioCodec = kLCodecMP2;
      return true;
    case kLOutputFormat3GP:
      out.videoCodec = gp3VideoCodec;
      out.audioCodec = gp3SoundCodec;
      return true;
    case kLOutputFormatMP4:
    case kLOutputFormatM4V: {
      // MP4 and M4V have separate flags, and the one of the other format may still hold an old
      // value, so the choice goes by formatId.
      const bool psp = formatId == kLOutputFormatMP4 ? mp4PspMuxer : m4vPspMuxer;
      if (psp && out.videoCodec != kLCodecH264) out.sampleRate = 24000;
      out.storesVideoConfig = out.storesAudioConfig = true;
      return true;
    }
    case kLOutputFormatMOV:
    case kLOutputFormatMKV:
      out.storesVideoConfig = out.storesAudioConfig = true;
      return true;
    case kLOutputFormatFLV:
      // Other FLV video codecs leave sampleRate and channels at 0.
      if (out.videoCodec == kLCodecH264)
        out.sampleRate = 44100;
      else if (out.videoCodec == kLCodecFLV1) {
        out.sampleRate = 22050;
        out.channels = 1;
      }
      out.storesVideoConfig = false;
      out.storesAudioConfig = true;
      return true;
    case kLOutputFormatSWF:
    case kLOutputFormatRM:
    case kLOutputFormatOGV:
    case kLOutputFormatWEBM:
      return true;
    case kLOutputFormatGIF:
      out.videoCodec = kLCodecGIF;
      return true;
    case kLOutputFormatDV:
      out.videoCodec = kLCodecDVVideo;
      out.audioCodec = kLCodecPCMS16LE;
      return true;
    case kLOutputFormatM2TS:
      // M2TS has no codec key suffix, so the shared block above was skipped and the rate comes
      // entirely from m2tsRate, clamped here for the same reason.
      out.video = m2tsRate;
      out.video.qualityScale = LClampQualityScale(out.video.qualityScale);
      out.videoCodec = m2tsVideoCodec;
      out.audioCodec = m2tsAudioCodec;
      out.sampleRate = 96000;
      out.channels = 2;
      return true;
    case kLOutputFormatHLS:
      out.videoCodec = hlsVideoCodec;
      out.audioCodec = hlsAudioCodec;
      out.sampleRate = hlsSampleRate;
      return true;
    case kLOutputFormatDIVX:
    case kLOutputFormatXVID:
      out.videoCodec = kLCodecMPEG4;
      out.audioCodec = kLCodecAC3;
      return true;
    case kLOutputFormatAMV:
      out.videoCodec = kLCodecAMV;
      out.audioCodec = kLCodecADPCMIMAAMV;
      return true;
    default:  // 7, 8, 22, -1 and unknown ids
      return false;
  }
}

// For MP4 the answer depends on a setting and can change without a change of format.
bool VideoOutputSettings::RequiresFixedFrameRate() const {
  switch (formatId) {
    case kLOutputFormatMPG:
    case kLOutputFormatSWF:
    case kLOutputFormatRM:
    case kLOutputFormatDV:
      return true;
    case kLOutputFormatMP4:
      return mp4PspMuxer;
    default:
      return false;
  }
}

// Reads the settings directly instead of going through GetEncoderParams. It answers for the listed
// formats only: HLS gives false here whatever its codec, while IsH264OrHEVCOutput does look at the
// HLS codec.
bool VideoOutputSettings::IsH264Output() const {
  switch (formatId) {
    case kLOutputFormatAVI:
      return aviType == 0 && aviFFmpegType == 2;
    case kLOutputFormatMP4:
    case kLOutputFormatMOV:
    case kLOutputFormatFLV:
    case kLOutputFormatMKV:
    case kLOutputFormatM4V:
      return videoCodec == kLCodecH264;
    case kLOutputFormatM2TS:
      return m2tsVideoCodec == kLCodecH264;
    default:
      return false;
  }
}

// Both codecs must fit: H.264 with AAC gives true, H.264 with AC-3 false, and such a file then
// counts as needing FFmpeg in NeedsFFmpegComponent.
bool VideoOutputSettings::IsOwnMP4Output() const {
  VideoEncoderParams params;
  if (!GetEncoderParams(params) || formatId != kLOutputFormatMP4) return false;
  return (params.audioCodec == kLCodecMP3 || params.audioCodec == kLCodecAAC) &&
         (params.videoCodec == kLCodecH264 || params.videoCodec == kLCodecHEVC);
}

// Accepts the same sound codecs as the MP4 check, but MPEG-4 video as well.
bool VideoOutputSettings::IsOwnMOVOutput() const {
  VideoEncoderParams params;
  if (!GetEncoderParams(params) || formatId != kLOutputFormatMOV) return false;
  return (params.audioCodec == kLCodecMP3 || params.audioCodec == kLCodecAAC) &&
         (params.videoCodec == kLCodecH264 || params.videoCodec == kLCodecHEVC || params.videoCodec == kLCodecMPEG4);
}

bool VideoOutputSettings::IsH264OrHEVCOutput() const {
  VideoEncoderParams params;
  if (!GetEncoderParams(params)) return false;
  return params.videoCodec == kLCodecH264 || params.videoCodec == kLCodecHEVC;
}

bool VideoOutputSettings::UsesOwnVideoWriter() const {
  if (formatId == kLOutputFormatM2TS) {
    // The two transport stream kinds each go with one codec pair: BDAV with H.264 and Blu-ray PCM,
    // the other with MPEG-2 and AC-3. SetDefaults chooses the first pair.
    if (m2tsBdav && m2tsVideoCodec == kLCodecH264 && m2tsAudioCodec == kLCodecPCMBluRay) return true;
    if (!m2tsBdav && m2tsVideoCodec == kLCodecMPEG2Video && m2tsAudioCodec == kLCodecAC3) return true;
  }
  // H.264 or HEVC video is enough in any container, so MKV with H.264 passes whatever its sound.
  // MOV with MPEG-4 video passes through IsOwnMOVOutput only.
  if (IsOwnMP4Output() || IsOwnMOVOutput() || IsH264OrHEVCOutput()) return true;
  return formatId == kLOutputFormatAVI && aviType == 0 && aviFFmpegType == 2;
}

bool VideoOutputSettings::NeedsFFmpegComponent() const {
  if (formatId == kLOutputFormatWMV) return true;
  VideoEncoderParams params;
  if (!GetEncoderParams(params)) return false;
  // Has to come before the MOV test: MOV with MPEG-4 and AAC passes IsOwnMOVOutput, yet still
  // needs the component.
  if (params.videoCodec == kLCodecMPEG4) return true;
  if (formatId == kLOutputFormatMOV) return !IsOwnMOVOutput();
  if (formatId == kLOutputFormatMP4) return !IsOwnMP4Output();
  // Type 2 is H.264, the one AVI choice here that does without the component.
  if (formatId == kLOutputFormatAVI) return aviFFmpegType != 2;
  return true;
}

// Resets the editing block and the fields of the current format only, in memory; nothing is
// written to a store. Without a section name it returns before changing anything. The numbers
// repeat the load defaults of ExchangeCodecKeys and ExchangeFormatKeys, so that a reset and a load
// from an empty store agree on them.
void VideoOutputSettings::SetDefaults() {
  if (!section[0]) return;
  // Takes the initial values of the struct itself, not the defaults listed in ExchangeEditKeys.
  edit = EditOutputSettings{};
  switch (formatId) {
    case kLOutputFormatAVI:
      aviType = 0;
      aviFFmpegType = 2;
      aviMpeg4Rate.useQualityScale = true;
      aviMpeg4Rate.qualityScale = 3;
      aviMpeg4Rate.bitrate = 8192;
      aviMpeg4Rate.losslessType = 0;
      aviAudioBitrate = 160;
      aviSampleRate = 44100;
      aviChannels = 2;
      aviH264Rate.useQualityScale = true;
      aviH264Rate.qualityScale = 3;
      aviH264Rate.bitrate = 8192;
      aviH264Rate.losslessType = 0;
      aviH264Rate.useKeyFrameInterval = true;
      aviH264Rate.keyFrameInterval = 300;
      break;
    case kLOutputFormatWMV:
      wmFormat = 0;
      wmAverageBitrate = 4096;
      wmMaximumBitrate = 8192;
      wmAudioBitrate = 128;
      wmLiveSource = false;
      break;
    case kLOutputFormatMPG:
      mpgVideoCodec = kLCodecMPEG2Video;
      mpgAverageBitrate = 4000;
      mpgMaximumBitrate = 9000;
      mpgAudioBitrate = 128;
      mpgSampleRate = 48000;
      break;
    case kLOutputFormat3GP:
      gp3VideoCodec = kLCodecH263;
      gp3CustomBitrate = false;
      gp3Rate.useQualityScale = true;
      gp3Rate.qualityScale = 3;
      gp3Rate.bitrate = 1024;
      gp3AverageBitrate = 128;
      gp3MaximumBitrate = 256;
      gp3Width = 704;
      gp3Height = 576;
      gp3SoundCodec = kLCodecAMRNB;
      gp3AudioBitrate = 10200;
      break;
    case kLOutputFormatMP4:
    case kLOutputFormatMOV:
    case kLOutputFormatFLV:
    case kLOutputFormatSWF:
    case kLOutputFormatRM:
    case kLOutputFormatMKV:
    case kLOutputFormatOGV:
    case kLOutputFormatWEBM:
    case kLOutputFormatM4V:
      // minFrameRate, losslessType and rawKeyFrameInterval keep their values.
      videoRate.useQualityScale = true;
      videoRate.qualityScale = 3;
      videoRate.bitrate = 1024;
      videoRate.maxBitrate = 5000;
      videoRate.useKeyFrameInterval = true;
      videoRate.keyFrameInterval = 300;
      audioRate.useQualityScale = true;
      audioRate.qualityScale = 3;
      audioRate.bitrate = 192;
      keepChannels = true;
      channelCount = 2;
      // Depends on formatId: WebM gets VP8 and Vorbis, MP4 gets H.264 and AAC.
      SetCodecDefaults();
      if (formatId == kLOutputFormatMP4) mp4PspMuxer = mp4IpodMuxer = false;
      if (formatId == kLOutputFormatM4V) m4vPspMuxer = m4vIpodMuxer = false;
      break;
    case kLOutputFormatDPG:
      dpgAverageBitrate = 256;
      dpgMaximumBitrate = 512;
      break;
    case kLOutputFormatGIF: {
      // The loop count is the user's, not a format default: read it again.
      const LOutputSettingsSectionStore reader(section);
      char text[260] = {};
      // Follows the rule of Exchange::Int: a missing or empty value gives -1, and text that is no
      // number gives 0. An unsaved change of the loop count is replaced by the stored one.
      gifLoopTimes = reader.Read("GIF_LoopTimes", text) && text[0] ? int32_t(strtol(text, nullptr, 10)) : -1;
      break;
    }
    case kLOutputFormatDV:
      dvPal = dvWideScreen = false;
      break;
    case kLOutputFormatM2TS:
      m2tsBdav = true;
      m2tsRate.useQualityScale = true;
      m2tsRate.qualityScale = 3;
      m2tsRate.bitrate = 20000;
      m2tsRate.useKeyFrameInterval = true;
      m2tsRate.keyFrameInterval = 300;
      m2tsWideScreen = true;
      m2tsVideoCodec = kLCodecH264;
      m2tsAudioCodec = kLCodecPCMBluRay;
      m2tsPath[0] = 0;
      m2tsFrameRate = 5;
      m2tsPtsOffset = 0;
      break;
    case kLOutputFormatHLS:
      hlsVideoCodec = kLCodecH264;
      hlsAudioCodec = kLCodecAAC;
      hlsSampleRate = 22050;
      break;
    case kLOutputFormatDIVX:
      divxProfile = 1;
      divxAudioBitrate = 160;
      break;
    case kLOutputFormatXVID:
      xvidProfile = 1;
      xvidAudioBitrate = 160;
      break;
    case kLOutputFormatAMV:
      amvWidth = amvHeight = 128;
      amvFrameRate = 16;
      break;
    default:  // 7, 22 and others: the editing block only
      break;
  }
}

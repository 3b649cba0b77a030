/*
 * Turns output settings into encoder numbers by looking rows up in constant tables and applying
 * small integer rules to them. Preset lookups go from a name to an index to a row, and
 * ApplyDevicePreset then writes that row over settings loaded from the preset's own section. The
 * profile and bit-rate functions pick a row by index or frame area and scale or clamp the caller's
 * values against it. CheckEncoderComponents is the one function here that can reach outside the
 * tables to install something, so it polls the process for a stop and reports one of three
 * results.
 */
#include "media/encode/encoder_tables.h"

#include <cstdio>
#include <cstring>

#include "core/text/utf.h"
#include "core/threads/process_interface.h"
#include "media/encode/component_sound_encoder.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/image/video_format.h"

namespace {

// Kept as exact fractions, about 29.97 and 59.94, since a rounded decimal would drift from the
// true NTSC rate over a long output.
constexpr double kNTSC30 = 30000.0 / 1001.0;
constexpr double kNTSC60 = 60000.0 / 1001.0;

// A row's position is its public index, so inserting or moving a row renumbers the ones after it.
// The count must match kDevicePresetCount: with fewer rows the tail would be zero-filled and the
// name scans would hand strcmp a null pointer. The two rates sit side by side, and only the PSP
// and PS Vita rows fill the second, fixed one.
const DevicePreset kPresets[kDevicePresetCount] = {
    {"Android480P", "Android device (480P)", 66, 30, kNTSC30, 0, 720, 480, 0},
    {"Android720P", "Android device (720P)", 66, 31, kNTSC30, 0, 1280, 720, 0},
    {"Android1440p", "Android QuadHD", 100, 50, kNTSC30, 0, 2560, 1440, 0},
    {"Android2160p", "Android UltraHD", 100, 52, kNTSC30, 0, 3840, 2160, 0},
    {"AppleiPhone2G", "iPhone 2G", 66, 13, kNTSC30, 0, 320, 240, 768},
    {"AppleiPhone3G", "iPhone 3G", 66, 30, kNTSC30, 0, 640, 480, 2500},
    {"AppleiPhone3GS", "iPhone 3GS", 66, 30, kNTSC30, 0, 640, 480, 2500},
    {"AppleiPhone4", "iPhone 4", 77, 31, kNTSC30, 0, 1280, 720, 0},
    {"AppleiPhone4S", "iPhone 4S", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"AppleiPhone5_5C", "iPhone 5/5c", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"AppleiPhone5S_6_6P", "iPhone 5s/6/6plus", 100, 42, kNTSC60, 0, 1920, 1080, 0},
    {"AppleiPhone6S_6SP", "iPhone 6s/6s Plus", 100, 42, kNTSC60, 0, 3840, 2160, 0},
    {"iPhoneSE", "iPhone SE", 100, 50, kNTSC60, 0, 1136, 640, 0},
    {"iPhone7", "iPhone 7", 100, 50, kNTSC60, 0, 1334, 750, 0},
    {"iPhone7P", "iPhone 7 Plus", 100, 50, kNTSC60, 0, 1920, 1080, 0},
    {"iPhone8", "iPhone 8", 100, 50, kNTSC60, 0, 1334, 750, 0},
    {"iPhone8P", "iPhone 8 Plus", 100, 50, kNTSC60, 0, 1920, 1080, 0},
    {"iPhoneX", "iPhone X", 100, 50, kNTSC60, 0, 1920, 1080, 0},
    {"AppleiPodClassic", "iPod Classic", 66, 30, kNTSC30, 0, 640, 480, 2500},
    {"AppleiPodTouch1", "iPod Touch 1", 66, 30, kNTSC30, 0, 640, 480, 2500},
    {"AppleiPodTouch2", "iPod Touch 2", 66, 30, kNTSC30, 0, 640, 480, 2500},
    {"AppleiPodTouch3", "iPod Touch 3", 66, 30, kNTSC30, 0, 640, 480, 2500},
    {"AppleiPodTouch4", "iPod Touch 4", 77, 31, kNTSC30, 0, 960, 640, 0},
    {"AppleiPodTouch5", "iPod Touch 5", 77, 41, kNTSC30, 0, 1136, 640, 0},
    {"AppleiPodTouch6", "iPod Touch 6", 77, 41, kNTSC30, 0, 1136, 640, 0},
    {"AppleiPad1", "iPad 1", 77, 31, kNTSC30, 0, 1280, 720, 0},
    {"AppleiPad2", "iPad 2", 77, 31, kNTSC30, 0, 1280, 720, 0},
    {"AppleiPad3", "iPad 3", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"AppleiPad4", "iPad 4", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"AppleiPad5", "iPad 5", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"AppleiPadAir", "iPad Air", 100, 42, kNTSC60, 0, 1920, 1080, 0},
    {"AppleiPadAir2", "iPad Air2", 100, 50, kNTSC60, 0, 1920, 1080, 0},
    {"AppleiPadMini", "iPad Mini", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"AppleiPadMini2_3", "iPad Mini2/3", 100, 42, kNTSC60, 0, 1920, 1080, 0},
    {"AppleiPadMini4", "iPad Mini4", 100, 50, kNTSC60, 0, 1920, 1080, 0},
    {"AppleiPadPro1(9.7)", "iPad Pro 1 (9.7)", 100, 50, kNTSC60, 0, 2048, 1536, 0},
    {"AppleiPadPro1(12.9)", "iPad Pro 1 (12.9)", 100, 50, kNTSC60, 0, 2732, 2048, 0},
    {"AppleiPadPro2(10.5)", "iPad Pro 2 (10.5)", 100, 50, kNTSC60, 0, 2224, 1668, 0},
    {"AppleiPadPro2(12.9)", "iPad Pro 2 (12.9)", 100, 50, kNTSC60, 0, 2732, 2048, 0},
    {"SonyPSP", "PSP", 77, 30, 0, kNTSC30, 480, 272, 0},
    {"SonyPSVita", "PS Vita", 100, 40, 0, kNTSC30, 960, 544, 0},
    {"SonyPS3", "PS3", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"SonyPS4", "PS4", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"SonyPS4Pro", "PS4 Pro", 100, 52, kNTSC30, 0, 3840, 2160, 0},
    {"SonyPS5", "PS5", 100, 52, kNTSC60, 0, 3840, 2160, 0},
    {"Xbox360", "Xbox 360", 100, 41, kNTSC30, 0, 1920, 1080, 0},
    {"XboxOne", "XBox One", 100, 42, kNTSC30, 0, 1920, 1080, 0},
    {"XboxOneX", "XBox One X", 100, 52, kNTSC30, 0, 4096, 2160, 0},
    {"Nintendo3DS", "Nintendo 3DS", 66, 30, kNTSC30, 0, 400, 240, 0},
};

// The numbers run width, height, frame rate, bit rate, maximum bit rate, buffer size. Row 1
// doubles as the fallback for a bad profile index, so its position matters.
const DivxXvidProfile kDivx[4] = {
    {"DivxMobile", "Divx Mobile", 320, 240, 30, 600, 12500, 640},
    {"DivxHomeTheater", "Divx Home Theater", 720, 576, 25, 4000, 8000, 3080},
    {"DivxHD720p", "Divx HD 720p", 1280, 720, 30, 8000, 32000, 6144},
    {"DivxHD1080p", "Divx HD 1080p", 1920, 1080, 30, 20000, 36000, 16776},
};

const DivxXvidProfile kXvid[4] = {
    {"XvidMobile", "Xvid Mobile", 352, 240, 30, 1334, 8000, 1048},
    {"XvidHome", "Xvid Home", 720, 576, 25, 4854, 8000, 3145},
    {"XvidHD720", "Xvid HD 720", 1280, 720, 30, 9708, 16000, 6291},
    {"XvidHD1080", "Xvid HD 1080", 1920, 1080, 30, 20480, 36000, 16769},
};

// One reference point for the estimate: the rates hold exactly for a frame of this many pixels at
// 29.97 fps, one per quality level 0 to 4.
struct BitrateRow {
  int pixels;
  int kbps[5];
};

// Rows must stay in ascending pixel order, because the estimate keeps the last row that is not
// larger than the frame.
const BitrateRow kBitrates[7] = {
    {102240, {250, 300, 400, 500, 700}},
    {230400, {400, 500, 700, 900, 1200}},
    {409440, {500, 750, 1000, 1500, 2000}},
    {921600, {1500, 2000, 2500, 3000, 4000}},
    {2073600, {3000, 3500, 4000, 5000, 6000}},
    {3686400, {6000, 8000, 10000, 12000, 14000}},
    {8294400, {14000, 16000, 19000, 22000, 25000}},
};

struct QualityRow {
  int codec;
  int values[5];
};

// The direction depends on the codec: H.264 falls from 50 to 17 as the level rises, while Theora
// and Vorbis climb from 0 to 10. Values from different rows can't be compared.
const QualityRow kQuality[] = {
    {kLCodecH264, {50, 37, 28, 23, 17}}, {kLCodecHEVC, {50, 42, 35, 28, 24}}, {kLCodecMPEG4, {16, 11, 8, 5, 2}},
    {kLCodecVP8, {45, 30, 20, 10, 4}},   {kLCodecVP9, {45, 30, 20, 10, 4}},   {kLCodecTheora, {0, 3, 6, 8, 10}},
    {kLCodecVorbis, {0, 3, 6, 8, 10}},
};

}  // namespace

int GetDevicePresetIndex(const char* name) {
  // strcmp must not see a null pointer, so a null name is treated like an unknown one.
  if (!name) return -1;
  for (int i = 0; i < kDevicePresetCount; i++)
    if (strcmp(kPresets[i].name, name) == 0) return i;
  return -1;
}

// The range check also absorbs the -1 of a failed name lookup, which lets FindDevicePreset chain
// the two calls without a test of its own.
const DevicePreset* GetDevicePreset(int index) {
  return index >= 0 && index < kDevicePresetCount ? &kPresets[index] : nullptr;
}

const DevicePreset* FindDevicePreset(const char* name) { return GetDevicePreset(GetDevicePresetIndex(name)); }

bool GetDevicePresetDisplayName(char* out, const char* name) {
  // Emptied before the lookup so that the caller has a valid string on failure too.
  out[0] = 0;
  const DevicePreset* preset = FindDevicePreset(name);
  if (!preset) return false;
  utf8strlcpy(out, preset->displayName, 260);
  return true;
}

// Returns the first row that matches, so the round trip from name to display name and back holds
// only while display names are unique.
bool GetDevicePresetNameFromDisplayName(char* out, const char* displayName) {
  out[0] = 0;
  if (!displayName) return false;
  for (const DevicePreset& preset : kPresets)
    if (strcmp(preset.displayName, displayName) == 0) {
      utf8strlcpy(out, preset.name, 260);
      return true;
    }
  return false;
}

// SetFormat has to come first: it loads the preset's saved section, and the lines after it
// overwrite what the preset dictates. Settings not touched here, such as the audio bit rate of a
// non-PSP preset, keep their loaded values.
void ApplyDevicePreset(VideoOutputSettings& s, const DevicePreset& preset) {
  s.SetFormat(kLOutputFormatMP4, preset.name);
  s.edit.changeFrameRate = true;
  s.edit.resize = true;
  // The PSP gets its own muxer flag, MPEG-4 video and fixed rates, and returns before the H.264
  // branch below could replace them. Its size and rate are literals, so editing the table row
  // alone doesn't change this output.
  if (strcmp(preset.name, "SonyPSP") == 0) {
    s.edit.width = 480;
    s.edit.height = 272;
    s.edit.forceFixedFrameRate = true;
    s.edit.frameRate = kNTSC30;
    s.mp4PspMuxer = true;
    s.videoCodec = kLCodecMPEG4;
    s.videoRate.useQualityScale = false;
    s.videoRate.bitrate = 512;
    s.videoRate.maxBitrate = 768;
    s.audioRate.useQualityScale = false;
    s.audioRate.bitrate = 64;
    return;
  }
  s.edit.width = preset.width;
  s.edit.height = preset.height;
  // A fixed rate wins over the plain one and also forces constant frame timing.
  if (preset.fixedFrameRate > 0) {
    s.edit.forceFixedFrameRate = true;
    s.edit.frameRate = preset.fixedFrameRate;
  } else if (preset.frameRate > 0)
    s.edit.frameRate = preset.frameRate;
  s.videoCodec = kLCodecH264;
  // The target is two thirds of the cap, multiplied before dividing to limit the integer loss:
  // 2500 gives 5000 / 3 = 1666. A preset without a cap uses the default quality level, whatever
  // the section had stored.
  if (preset.maxBitrate > 0) {
    s.videoRate.useQualityScale = false;
    s.videoRate.bitrate = preset.maxBitrate * 2 / 3;
    s.videoRate.maxBitrate = preset.maxBitrate;
  } else {
    s.videoRate.useQualityScale = true;
    s.videoRate.qualityScale = kLQualityScaleDefault;
  }
}

const DivxXvidProfile* GetDivxProfile(int index) { return index >= 0 && index < 4 ? &kDivx[index] : nullptr; }

const DivxXvidProfile* GetXvidProfile(int index) { return index >= 0 && index < 4 ? &kXvid[index] : nullptr; }

bool LimitSizeKeepAspect(LImageFormat& format, int maxWidth, int maxHeight) {
  // 64-bit sides make the cross products below 64-bit as well, so large sizes don't overflow int.
  const int64_t w = format.GetWidth();
  const int64_t h = format.GetHeight();
  // Only a frame exceeding the box on some side goes on, so nothing is enlarged. The positive
  // checks also protect the divisions by w and h.
  if ((maxWidth >= w && maxHeight >= h) || w <= 0 || h <= 0 || maxWidth <= 0 || maxHeight <= 0) return false;
  int64_t width, height;
  // Compares the two aspect ratios by cross-multiplying, which is exact where a floating-point
  // quotient might miss equality.
  if (maxWidth * h == maxHeight * w) {
    width = maxWidth;
    height = maxHeight;
  } else if (maxWidth * h < maxHeight * w) {
    // The frame is relatively wider than the box, so width is the limit: 1000x565 in 640x480 gives
    // 640 * 565 / 1000 = 361, then 362. The exact quotient is below maxHeight here, so rounding up
    // to even can't leave the box.
    width = maxWidth;
    height = maxWidth * h / w;
    height += height & 1;
  } else {
    // The mirrored case, limited by height: 480x1000 in 640x480 gives 480 * 480 / 1000 = 230,
    // already even.
    height = maxHeight;
    width = maxHeight * w / h;
    width += width & 1;
  }
  format.Set(format.GetPixelFormat(), int(width), int(height));
  return true;
}

void ApplyDivxXvidProfileLimits(LVideoFormat& format, VideoOutputSettings& settings) {
  const DivxXvidProfile* row;
  if (settings.formatId == kLOutputFormatDIVX)
    row = GetDivxProfile(settings.divxProfile) ? GetDivxProfile(settings.divxProfile) : GetDivxProfile(1);
  else if (settings.formatId == kLOutputFormatXVID)
    row = GetXvidProfile(settings.xvidProfile) ? GetXvidProfile(settings.xvidProfile) : GetXvidProfile(1);
  else
    return;
  // Overwrites the resize flag in both directions, so an earlier true is cleared when the frame
  // already fits. The size is recorded afterwards either way and must be read after the limiting
  // call.
  settings.edit.resize = LimitSizeKeepAspect(format, row->maxWidth, row->maxHeight);
  settings.edit.width = format.GetWidth();
  settings.edit.height = format.GetHeight();
  // Rates are only lowered: with a limit of 30, 60 becomes 30 and 15 stays.
  if (row->maxFrameRate > 0 && row->maxFrameRate <= format.GetFrameRate()) format.SetFrameRate(row->maxFrameRate);
}

void EstimateVideoBitrate(int codec, int width, int height, int level, int& bitrate, int& maxBitrate, double fps) {
  // Returning here leaves both references untouched, so callers must initialise them or know the
  // codec is one of these four.
  if (codec != kLCodecH263 && codec != kLCodecRV20 && codec != kLCodecFLV1 && codec != kLCodecVP8) return;
  level = LClampQualityScale(level);
  // Multiplied as doubles because the int product could overflow for huge frames.
  const double p = double(width) * double(height);
  int row = 0;
  // Frames smaller than row 1 use row 0, even below its own pixel count. 640x480 is 307200 pixels,
  // which lands in row 1 because row 2 starts at 409440.
  if (p >= kBitrates[1].pixels) {
    row = 1;
    for (int r = 2; r < 7; r++)
      if (kBitrates[r].pixels <= p) row = r;
  }
  // Scales the row linearly by area and frame rate. For 320x240 at level 3 and 29.97 fps that is
  // 500 * 76800 / 102240 = 375.6, cut to 375.
  const double value = kBitrates[row].kbps[level] * (p / kBitrates[row].pixels) * (fps / kNTSC30);
  bitrate = int(value);
  // Taken from the truncated bitrate, so 375 gives 562 and not the 563 that the unrounded value
  // would.
  maxBitrate = int(bitrate * 1.5);
}

int ScaleAV1Bitrate(const VideoOutputSettings& settings) {
  if (!settings.reference) return 0;
  const int base = settings.reference->baseBitrate;
  switch (settings.av1Rate.qualityScale) {
    case 0:
      return int(base * 0.4);
    case 1:
      return int(base * 0.6);
    case 2:
      return int(base * 0.8);
    // Level 3 and above, and negative levels, use the full base rate. This switch doesn't go
    // through LClampQualityScale.
    default:
      return base;
  }
}

int GetCodecQualityValue(int codec, int level) {
  // Clamping first keeps the array index within 0 to 4; level 9 reads column 3.
  level = LClampQualityScale(level);
  for (const QualityRow& row : kQuality)
    if (row.codec == codec) return row.values[level];
  // Zero can't signal a missing codec, since it is a real value for Theora and Vorbis at level 0.
  return -1;
}

int GetAudioCodecFrameSize(const VideoEncoderParams& params) {
  switch (params.audioCodec) {
    case kLCodecAMRNB:
      return 160;
    case kLCodecMP3:
      // Layer III frames hold two granules of 576 samples at 32 kHz and above, and one granule at
      // the lower MPEG-2 rates.
      return params.sampleRate < 32000 ? 576 : 1152;
    case kLCodecAAC:
      return 1024;
    case kLCodecAC3:
      return 1536;  // six blocks of 256 samples per channel make one AC-3 frame
    default:
      return 0;
  }
}

namespace {

// A null process means that nobody can ask for a stop.
bool IsToStop(LProcessInterface* process) { return process && process->IsToStop(); }

bool FFmpegLoaded() {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  return library->avcodec && library->avformat && library->avutil;
}

}  // namespace

// Checks run from cheap to costly, and the first one that decides returns. The AMR component
// install comes last, after the settings have proved usable.
int CheckEncoderComponents(LProcessInterface* process, const EncoderComponentRequest& request) {
  if (IsToStop(process)) return LProcessResultStopped;
  const VideoOutputSettings* s = request.settings;
  if (!s) return LProcessResultFailed;
  if (s->formatId == kLOutputFormatNone) return LProcessResultDone;
  const bool sound = request.flags & kEncoderComponentSound;
  if (s->formatId == kLOutputFormatAVI) {
    // Among AVI outputs only type 0 with sound needs an encoder checked; the rest are ready at
    // once.
    if (s->aviType != 0 || !sound) return LProcessResultDone;
    // The MP3 encoder of the AVI paths is FFmpeg's.
    if (!FFmpegLoaded()) return LProcessResultFailed;
    return LFFMPEGIsEncoderAvailable(kLCodecMP3) ? LProcessResultDone : LProcessResultFailed;
  }
  if ((request.flags & kEncoderComponentFFmpeg) && !FFmpegLoaded()) return LProcessResultFailed;
  // Polled again so that a stop raised since the first check ends the call before the parameters
  // are built.
  if (IsToStop(process)) return LProcessResultStopped;
  VideoEncoderParams params;
  // params.audioCodec is read below, so a failure to fill the structure has to end here.
  if (!s->GetEncoderParams(params)) return LProcessResultFailed;
  if (!sound) return LProcessResultDone;
  switch (params.audioCodec) {
    case kLCodecAMRNB: {
      // Without libavcodec's AMR-NB encoder the sound goes to the encoder
      // component, installed now when it is missing.
      if (LFFMPEGIsEncoderAvailable(params.audioCodec)) return LProcessResultDone;
      std::string error;
      const int r = LEnsureAMRComponent(process, error);
      // The reason is recorded only for a failure. A stop is passed back as r without setting an
      // error.
      if (r == LProcessResultFailed && process) process->SetError(error.c_str());
      return r;
    }
    case kLCodecAC3:
    case kLCodecMP3:
      return LFFMPEGIsEncoderAvailable(params.audioCodec) ? LProcessResultDone : LProcessResultFailed;
    // Other sound codecs, AAC among them, are reported ready without asking FFmpeg for an encoder.
    default:
      return LProcessResultDone;
  }
}

// out must hold 260 bytes and is written for any code, since unknown ones fall to the default
// text.
void GetEncoderErrorText(uint8_t code, char* out) {
  switch (code) {
    case 9: {
      // The encoders are FFmpeg's, which the system's packages provide: name
      // the library to reinstall (deleting it would be the wrong advice).
      char folder[260];
      LFFMPEGGetLibraryFolder(folder);
      const size_t n = strlen(folder);
      char path[300];
      // A slash is added only after a non-empty folder that lacks one, so an empty folder yields
      // the bare file name.
      snprintf(path, sizeof(path), "%s%s%s", folder, n && folder[n - 1] != '/' ? "/" : "",
               LFFMPEGGetLibraryFileName(kLFFMPEGAVCodec));
      char text[600];
      // The 600 bytes hold the sentence with the longest possible path of 299 characters, so any
      // shortening happens in the copy to out.
      snprintf(text, sizeof(text),
               "Codec component is corrupted, missing or inaccessible. Please reinstall %s and retry.", path);
      utf8strlcpy(out, text, 260);
      break;
    }
    case 8:
      utf8strlcpy(out, "Ran out of memory. Please close some other apps and retry.", 260);
      break;
    default:
      utf8strlcpy(out, "Unknown error.", 260);
      break;
  }
}

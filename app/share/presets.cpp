// The output presets of the upload and export targets, rewritten at every
// start over the named records of the same names.
#include <cstring>

#include "app/share/export_settings.h"
#include "core/settings/file_store.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"

namespace {

constexpr double kNtscRate = 30000.0 / 1001.0;
constexpr double kNtscDoubleRate = 60000.0 / 1001.0;

// One row: a field of -1 (or 0 for rates) is left as the row before had it.
struct PresetRow {
  const char* name;
  int format;
  bool newBase;
  int width, height;
  double frameRate;
  // Video: 1 the codec follows note A (rows with bit rates by codec), 2 the
  // codec is set to H.264 with quality scale 3, 0 nothing but what follows.
  int videoRule;
  bool qualityOff;  // quality scale off (a bit rate instead)
  int qualityScale;
  int bitrate, maxBitrate;
  int audioBitrate;
  bool muxersOff;
  int gifLoopTimes;
};

constexpr int kKeep = -1;

// clang-format off
constexpr PresetRow kRows[] = {
  {"YouTube 480p", kLOutputFormatMP4, true, 854, 480, kNtscRate, 1, false, kKeep, 1024, 3072, 320, false, kKeep},
  {"YouTube 720p", kLOutputFormatMP4, false, 1280, 720, 0, 1, false, kKeep, 2048, 5120, 320, false, kKeep},
  {"YouTube 1080p HD", kLOutputFormatMP4, false, 1920, 1080, 0, 1, false, kKeep, 4096, 8192, 320, false, kKeep},
  {"Default", kLOutputFormatMP4, false, kKeep, kKeep, 0, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"YouTube 1440p (2K)", kLOutputFormatMP4, false, 2560, 1440, 0, 1, false, kKeep, 8192, 16384, 320, false, kKeep},
  {"YouTube 2160p (4K)", kLOutputFormatMP4, false, 3840, 2160, 0, 1, false, kKeep, 16384, 32768, 320, false, kKeep},
  {"Internet Video", kLOutputFormatSWF, true, 320, 240, kNtscRate, 0, true, kKeep, 384, 512, 32, false, kKeep},
  {"Animated GIF", kLOutputFormatGIF, true, 320, 240, 15, 0, false, kKeep, kKeep, kKeep, kKeep, false, 0},
  {"TV NTSC", kLOutputFormatMP4, true, 640, 480, kNtscRate, 2, false, kKeep, kKeep, kKeep, 128, true, kKeep},
  {"TV PAL", kLOutputFormatMP4, false, 768, 576, 25, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"Widescreen TV", kLOutputFormatMP4, false, 1024, 576, kNtscRate, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"720p", kLOutputFormatMP4, false, 1280, 720, 0, 3, false, kKeep, kKeep, kKeep, 320, false, kKeep},
  {"HD 1080p", kLOutputFormatMP4, false, 1920, 1080, 0, 3, false, kKeep, kKeep, kKeep, 320, false, kKeep},
  {"HD 1440p (2K)", kLOutputFormatMP4, false, 2560, 1440, 0, 3, false, kKeep, kKeep, kKeep, 320, false, kKeep},
  {"HD 2160p (4K)", kLOutputFormatMP4, false, 3840, 2160, 0, 3, false, kKeep, kKeep, kKeep, 320, false, kKeep},
  {"PS3 720", kLOutputFormatMP4, true, 1280, 720, kNtscRate, 2, false, kKeep, 4096, 8192, 320, true, kKeep},
  {"PS3 HD 1080", kLOutputFormatMP4, false, 1920, 1080, 0, 0, false, kKeep, 8192, 10240, kKeep, false, kKeep},
  {"SonyPS4", kLOutputFormatMP4, true, 1920, 1080, kNtscRate, 2, false, kKeep, 8192, 10240, 320, true, kKeep},
  {"SonyPS4Pro", kLOutputFormatMP4, false, 3840, 2160, 0, 0, false, 4, kKeep, kKeep, kKeep, false, kKeep},
  {"SonyPS5", kLOutputFormatMP4, false, kKeep, kKeep, kNtscDoubleRate, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"Facebook 480p", kLOutputFormatMP4, true, 854, 480, kNtscRate, 2, false, kKeep, 1024, 3072, 128, false, kKeep},
  {"Facebook 720p", kLOutputFormatMP4, false, 1280, 720, 0, 0, false, kKeep, 8192, 10240, 240, false, kKeep},
  {"Facebook - Vertical Video (9:16 - 720 x 1280)", kLOutputFormatMP4, false, 720, 1280, 0, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"Facebook 1080p", kLOutputFormatMP4, false, 1920, 1080, 0, 0, false, kKeep, 8192, 16384, 320, false, kKeep},
  {"Facebook - Vertical Video (9:16 - 1080 x 1920)", kLOutputFormatMP4, false, 1080, 1920, 0, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"360 Degree 640p", kLOutputFormatMP4, true, 1280, 640, kNtscRate, 2, false, kKeep, 4096, 8192, 240, false, kKeep},
  {"360 Degree 720p", kLOutputFormatMP4, false, 1440, 720, 0, 0, false, kKeep, 8192, 10240, kKeep, false, kKeep},
  {"360 Degree 960p", kLOutputFormatMP4, false, 1920, 960, 0, 0, false, kKeep, kKeep, kKeep, kKeep, false, kKeep},
  {"360 Degree 1280p", kLOutputFormatMP4, false, 2560, 1280, 0, 0, false, kKeep, 10240, 16384, kKeep, false, kKeep},
  {"360 Degree 1920p", kLOutputFormatMP4, false, 3840, 1920, 0, 0, false, kKeep, 16384, 32768, 320, false, kKeep},
  {"Twitter MP4", kLOutputFormatMP4, true, 1280, 720, kNtscRate, 2, false, kKeep, 2048, 2048, 128, false, kKeep},
  {"Vimeo MP4", kLOutputFormatMP4, true, 1280, 720, kNtscRate, 2, false, kKeep, kKeep, kKeep, 128, false, kKeep},
};
// clang-format on

// Video rules: note A for the YouTube rows, H.264 at quality 3 for the rows
// that name the codec, quality 3 alone for the "720p" family.
enum { kVideoAsGiven = 0, kVideoByCodec = 1, kVideoH264Quality = 2, kVideoQuality = 3 };

void ApplyRow(const PresetRow& row, VideoOutputSettings& s) {
  if (row.newBase) s.SetFormat(row.format, "VideoOutput");
  s.edit.resize = true;
  s.edit.changeFrameRate = true;
  s.edit.resizeType = 0;
  if (row.width != kKeep) s.edit.width = row.width;
  if (row.height != kKeep) s.edit.height = row.height;
  if (row.frameRate > 0) s.edit.frameRate = row.frameRate;
  EncoderRateSettings& video = s.videoRate;
  switch (row.videoRule) {
    case kVideoByCodec:
      if (s.videoCodec == kLCodecH264) {
        video.useQualityScale = true;
        video.qualityScale = 3;
      } else if (s.videoCodec == kLCodecFLV1) {
        video.useQualityScale = false;
        video.bitrate = row.bitrate;
        video.maxBitrate = row.maxBitrate;
      }
      break;
    case kVideoH264Quality:
      s.videoCodec = kLCodecH264;
      [[fallthrough]];
    case kVideoQuality:
      video.useQualityScale = true;
      video.qualityScale = 3;
      break;
    default:
      break;
  }
  if (row.videoRule != kVideoByCodec) {
    if (row.qualityOff) video.useQualityScale = false;
    if (row.qualityScale != kKeep) video.qualityScale = row.qualityScale;
    if (row.bitrate != kKeep) video.bitrate = row.bitrate;
    if (row.maxBitrate != kKeep) video.maxBitrate = row.maxBitrate;
  }
  if (row.audioBitrate != kKeep) {
    s.audioRate.useQualityScale = false;
    s.audioRate.bitrate = row.audioBitrate;
  }
  if (row.muxersOff) s.mp4PspMuxer = s.mp4IpodMuxer = false;
  if (row.gifLoopTimes != kKeep) s.gifLoopTimes = row.gifLoopTimes;
}

}  // namespace

void WriteComputerPresets(const char* folderName) {
  char appFolder[260], folder[260];
  LFileStoreDataStoreAppFolder::GetAppFolder(appFolder);
  LFileStoreDataStoreAppFolder::CreateFolder(folder, appFolder, folderName);
  LFileStoreDataStoreAppFolder store(folder);
  VideoOutputSettings settings;
  for (const PresetRow& row : kRows) {
    ApplyRow(row, settings);
    LFileStoreDataRecord record;
    store.OpenOrCreateRecord(record, row.name);
    settings.SaveToRecord(record);
    // The frame rate whole: 29.97 is 30000/1001, not the six decimals of
    // the records' own form.
    char rate[64];
    ExportFormatDouble(settings.edit.frameRate, rate, sizeof(rate));
    record.SetString("EditOutput_Framerate", rate);
    record.SetInt("Type", settings.formatId);
    // The record is written back as it is released; a record that cannot be
    // written keeps the preset as it was.
  }
}

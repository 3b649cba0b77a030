/*
 * Collects the facts about a media file's pictures and sound through the FFmpeg libraries and
 * turns them into short texts. GetMediaFileInfo opens the file twice, once for the picture fields
 * and once for the sound fields, and a failure in one leaves its fields at their defaults. Codecs
 * are kept as small numbers that the two name functions translate. FormatVideoInfo replaces the
 * string it is given while FormatAudioInfo appends to it, so the video text must be made first.
 */
#include "codecs/audio/media_file_info.h"

#include <cstdio>

#include "codecs/audio/ffmpeg_media_info.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_library.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

bool IsFFmpegComponentInstalled() {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  return library->avformat && library->avcodec && library->avutil;
}

namespace {

// The sound fields from the reader's chosen stream; false when the reader
// has no input.
bool FillAudio(MediaFileInfo& info, LFFMPEGReader& reader) {
  AVFormatContext* format = reader.GetFormatContext();
  if (!format) return false;
  // The count is stored before a stream is chosen. If none can be selected, the other sound fields
  // keep their defaults.
  info.audioStreams = reader.CountAudioStreams();
  if (info.audioStreams == 0) return true;
  const int stream = reader.SelectAudioStream(0, true);
  if (stream < 0) return true;
  const AVCodecParameters* p = format->streams[stream]->codecpar;
  info.audioCodec = GetAudioCodecIndex(p->codec_id);
  info.sampleRate = p->sample_rate;
  info.bitRate = int32_t(p->bit_rate);
  info.channels = uint8_t(p->ch_layout.nb_channels);
  return true;
}

}  // namespace

bool GetMediaFileInfo(MediaFileInfo& info, const char* path) {
  info = MediaFileInfo();
  // A null path or absent libraries answer true with default fields; false comes only from
  // FillAudio, when an opened reader has no format context.
  if (!path || !IsFFmpegComponentInstalled()) return true;
  LFFMPEGMediaInfo media(path);
  if (!media.HasError()) {
    // The call hands back an aspect ratio too, which is not kept.
    LRational aspect{1, 1};
    media.GetVideoSize(&info.width, &info.height, &aspect);
    info.frameRate = media.GetFrameRate();
    info.videoCodec = media.GetVideoCodecCode();
  }
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  // The picture fields found above stay in info even when the reader cannot open the file.
  if (!reader->Open(path)) return true;
  return FillAudio(info, *reader);
}

// Takes the numbers stored in info.videoCodec. They have gaps, such as 23 and 26 to 30, and these
// give "Unknown".
const char* GetVideoCodecName(int code) {
  switch (code) {
    case 1:
      return "H264";
    case 2:
      return "DV25";
    case 3:
      return "DV50";
    case 4:
      return "DVC";
    case 5:
      return "DVH1";
    case 6:
      return "DVHD";
    case 7:
      return "DVSD";
    case 8:
      return "DVSL";
    case 9:
      return "MJPEG";
    case 10:
      return "MP4V";
    case 11:
      return "M4S2";
    case 12:
      return "MPEG2";
    case 13:
      return "MPEG1";
    case 14:
      return "MSS1";
    case 15:
      return "MSS2";
    case 16:
      return "WVC1";
    case 17:
      return "WMV1";
    case 18:
      return "WMV2";
    case 19:
      return "WMV3";
    case 20:
      return "H265";
    case 21:
      return "VP8";
    case 22:
      return "VP9";
    case 24:
      return "H263";
    case 25:
      return "DV";
    case 31:
      return "Theora";
    case 98:
      return "GIF";
    case 108:
      return "AMV";
    case 149:
      return "Apple ProRes";
    default:
      return "Unknown";
  }
}

// Tries the project's own codec ids first, then single library ids, then the PCM range; 0 means
// not recognised. Several codecs may share a number: MP1 and MP2 both give 7, shown as "MPEG". The
// numbers must stay in step with the table in GetAudioCodecName.
int GetAudioCodecIndex(int avCodecId) {
  switch (LCodecIdFromAVCodecID(avCodecId)) {
    case kLCodecMP3:
      return 1;
    case kLCodecAAC:
      return 2;
    case kLCodecWMAV2:
      return 3;
    case kLCodecMP2:
      return 7;
    case kLCodecAC3:
      return 8;
    case kLCodecVorbis:
      return 10;
    case kLCodecADPCMIMAAMV:
      return 6;
    default:
      break;
  }
  // Codecs outside the project's table, by the libraries' own names.
  switch (avCodecId) {
    case AV_CODEC_ID_WMAPRO:
      return 4;
    case AV_CODEC_ID_WMALOSSLESS:
      return 5;
    case AV_CODEC_ID_MP1:
      return 7;
    case AV_CODEC_ID_PCM_S24LE_PLANAR:
    case AV_CODEC_ID_PCM_S32LE_PLANAR:
    case AV_CODEC_ID_PCM_S16BE_PLANAR:
      return 6;
    default:
      break;
  }
  // The PCM codecs: the first block of sound codec ids, except the
  // SMPTE 302M transport.
  if (avCodecId >= AV_CODEC_ID_PCM_S16LE && avCodecId < AV_CODEC_ID_ADPCM_IMA_QT && avCodecId != AV_CODEC_ID_S302M)
    return 6;
  return 0;
}

const char* GetAudioCodecName(int index) {
  static const char* const names[] = {"MP3", "AAC",  "WMA2", "WMA3",    "WMA Lossless",
                                      "PCM", "MPEG", "AC3",  "Unknown", "Vorbis"};
  // The indices start at 1, so 6 picks names[5], "PCM"; 0 and anything above 10 give "Unknown".
  return index >= 1 && index <= 10 ? names[index - 1] : "Unknown";
}

void FormatVideoInfo(const MediaFileInfo& info, std::string& out) {
  // Without a picture size the string is left untouched, not cleared.
  if (info.width == 0 || info.height == 0) return;
  char text[128];
  snprintf(text, sizeof(text), "%s, %.2f FPS", GetVideoCodecName(info.videoCodec), info.frameRate);
  out = text;
}

void FormatAudioInfo(const MediaFileInfo& info, std::string& out) {
  char text[160];
  // A single stream with no channels, as when none could be selected, counts as no sound.
  if (info.audioStreams == 0 || (info.audioStreams == 1 && info.channels == 0)) {
    out += " No audio stream";
    return;
  }
  // With several streams only their number is shown, since the codec fields describe just the
  // selected one.
  if (info.audioStreams > 1) {
    snprintf(text, sizeof(text), " %d streams", info.audioStreams);
    out += text;
    return;
  }
  // Integer division cuts the rate to whole kHz, so stereo AAC at 44100 Hz reads " 2
  // channels(AAC), 44 kHz".
  snprintf(text, sizeof(text), " %d %s(%s), %d kHz", int(info.channels), info.channels == 1 ? "channel" : "channels",
           GetAudioCodecName(info.audioCodec), info.sampleRate / 1000);
  out += text;
  // A bit rate of 0 is left out instead of being shown as "0 kbps".
  if (info.bitRate != 0) {
    snprintf(text, sizeof(text), ", %d kbps", info.bitRate / 1000);
    out += text;
  }
}

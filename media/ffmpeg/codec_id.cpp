/*
 * Translates codec ids between the program's own numbers, FFmpeg's AVCodecID values and short
 * names, all from one constant table. Lookups scan it from the top to the closing kLCodecNone row,
 * and a miss becomes null, a none id or an empty name rather than an error. The video code lookup
 * adds a second small table: it goes from FFmpeg's id to the program's id and from there to the
 * code. The tables are constant, so the functions need no order of calls.
 */
#include "media/ffmpeg/codec_id.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// The kLCodecNone row ends the scans and has to stay last; a row added after it would not be
// found.
const LCodecIdEntry kTable[] = {
    {kLCodecMPEG1Video, AV_CODEC_ID_MPEG1VIDEO, "mpeg1video", true},
    {kLCodecMPEG2Video, AV_CODEC_ID_MPEG2VIDEO, "mpeg2video", true},
    {kLCodecH263, AV_CODEC_ID_H263, "h263", true},
    {kLCodecRV20, AV_CODEC_ID_RV20, "rv20", true},
    {kLCodecMJPEG, AV_CODEC_ID_MJPEG, "mjpeg", true},
    {kLCodecMPEG4, AV_CODEC_ID_MPEG4, "mpeg4", true},
    {kLCodecRawVideo, AV_CODEC_ID_RAWVIDEO, "rawvideo", true},
    {kLCodecWMV1, AV_CODEC_ID_WMV1, "wmv1", true},
    {kLCodecWMV2, AV_CODEC_ID_WMV2, "wmv2", true},
    {kLCodecFLV1, AV_CODEC_ID_FLV1, "flv1", true},
    {kLCodecDVVideo, AV_CODEC_ID_DVVIDEO, "dvvideo", true},
    {kLCodecHuffYUV, AV_CODEC_ID_HUFFYUV, "huffyuv", true},
    {kLCodecH264, AV_CODEC_ID_H264, "h264", true},
    {kLCodecTheora, AV_CODEC_ID_THEORA, "theora", true},
    {kLCodecVC1, AV_CODEC_ID_VC1, "vc1", true},
    {kLCodecWMV3, AV_CODEC_ID_WMV3, "wmv3", true},
    {kLCodecGIF, AV_CODEC_ID_GIF, "gif", true},
    {kLCodecAMV, AV_CODEC_ID_AMV, "amv", true},
    {kLCodecVP8, AV_CODEC_ID_VP8, "vp8", true},
    {kLCodecVP9, AV_CODEC_ID_VP9, "vp9", true},
    {kLCodecProRes, AV_CODEC_ID_PRORES, "prores", true},
    {kLCodecMSS1, AV_CODEC_ID_MSS1, "mss1", true},
    {kLCodecMSS2, AV_CODEC_ID_MSS2, "mss2", true},
    {kLCodecHEVC, AV_CODEC_ID_HEVC, "hevc", true},
    {kLCodecAV1, AV_CODEC_ID_AV1, "av1", true},
    {kLCodecPCMS16LE, AV_CODEC_ID_PCM_S16LE, "pcm_s16le", false},
    {kLCodecPCMBluRay, AV_CODEC_ID_PCM_BLURAY, "pcm_bluray", false},
    {kLCodecADPCMIMAAMV, AV_CODEC_ID_ADPCM_IMA_AMV, "adpcm_ima_amv", false},
    {kLCodecAMRNB, AV_CODEC_ID_AMR_NB, "amr_nb", false},
    {kLCodecMP2, AV_CODEC_ID_MP2, "mp2", false},
    {kLCodecMP3, AV_CODEC_ID_MP3, "mp3", false},
    {kLCodecAAC, AV_CODEC_ID_AAC, "aac", false},
    {kLCodecAC3, AV_CODEC_ID_AC3, "ac3", false},
    {kLCodecVorbis, AV_CODEC_ID_VORBIS, "vorbis", false},
    {kLCodecWMAV2, AV_CODEC_ID_WMAV2, "wmav2", false},
    {kLCodecNone, AV_CODEC_ID_NONE, "", false},
};

}  // namespace

// No length comes with the pointer; callers walk until they meet kLCodecNone.
const LCodecIdEntry* LCodecIdGetTable() { return kTable; }

// The closing row is not handed out, so kLCodecNone gives null just like an unknown id.
const LCodecIdEntry* LCodecIdFind(int32_t id) {
  if (id == kLCodecNone) return nullptr;
  for (const LCodecIdEntry* entry = kTable; entry->id != kLCodecNone; entry++)
    if (entry->id == id) return entry;
  return nullptr;
}

int LCodecIdToAVCodecID(int32_t id) {
  const LCodecIdEntry* entry = LCodecIdFind(id);
  return entry ? entry->avCodecId : AV_CODEC_ID_NONE;
}

// An FFmpeg codec without a row, such as Opus, comes back as kLCodecNone.
int32_t LCodecIdFromAVCodecID(int avCodecId) {
  if (avCodecId == AV_CODEC_ID_NONE) return kLCodecNone;
  for (const LCodecIdEntry* entry = kTable; entry->id != kLCodecNone; entry++)
    if (entry->avCodecId == avCodecId) return entry->id;
  return kLCodecNone;
}

const char* LCodecIdGetName(int32_t id) {
  const LCodecIdEntry* entry = LCodecIdFind(id);
  return entry ? entry->name : "";
}

// The result can come from three number ranges: H.264 gives its code 1, a codec with a row but no
// code, such as H.263, gives the program's id, and one without a row gives FFmpeg's id unchanged.
int LVideoCodecCodeFromAVCodecID(int avCodecId) {
  static const struct {
    int32_t id;
    int code;
  } kCodes[] = {{kLCodecMPEG1Video, 13}, {kLCodecMPEG2Video, 12}, {kLCodecMJPEG, 9}, {kLCodecMPEG4, 11},
                {kLCodecWMV1, 17},       {kLCodecWMV2, 18},       {kLCodecH264, 1},  {kLCodecVC1, 16},
                {kLCodecWMV3, 19},       {kLCodecVP8, 21},        {kLCodecMSS1, 14}, {kLCodecMSS2, 15},
                {kLCodecVP9, 22},        {kLCodecHEVC, 20},       {kLCodecAV1, 23}};
  const int32_t id = LCodecIdFromAVCodecID(avCodecId);
  if (id == kLCodecNone) return avCodecId;
  for (const auto& entry : kCodes)
    if (entry.id == id) return entry.code;
  return id;
}

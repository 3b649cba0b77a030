// Codec identifiers of the output settings.
//
// The numbers are stored in settings and presets, so they are the program's
// own and never change: the codec numbers of FFmpeg's libavcodec 55, except
// HEVC and AV1, which carry the four-character codes 'H265' and 'AV01' read
// as big-endian 32-bit numbers. The libavcodec we load numbers its codecs
// differently; LCodecIdToAVCodecID maps ours to its AVCodecID through one
// explicit table, entry by entry by the codec's name.
#pragma once

#include <cstdint>

enum LCodecId : int32_t {
  kLCodecNone = 0,
  kLCodecMPEG1Video = 1,
  kLCodecMPEG2Video = 2,
  kLCodecH263 = 5,
  kLCodecRV20 = 7,
  kLCodecMJPEG = 8,
  kLCodecMPEG4 = 13,
  kLCodecRawVideo = 14,
  kLCodecWMV1 = 18,
  kLCodecWMV2 = 19,
  kLCodecFLV1 = 22,
  kLCodecDVVideo = 25,
  kLCodecHuffYUV = 26,
  kLCodecH264 = 28,
  kLCodecTheora = 31,
  kLCodecVC1 = 71,
  kLCodecWMV3 = 72,
  kLCodecGIF = 98,
  kLCodecAMV = 108,
  kLCodecVP8 = 141,
  kLCodecProRes = 149,
  kLCodecMSS1 = 163,
  kLCodecMSS2 = 168,
  kLCodecVP9 = 169,
  kLCodecPCMS16LE = 65536,
  kLCodecPCMBluRay = 65560,
  kLCodecADPCMIMAAMV = 69651,
  kLCodecAMRNB = 73728,
  kLCodecMP2 = 86016,
  kLCodecMP3 = 86017,
  kLCodecAAC = 86018,
  kLCodecAC3 = 86019,
  kLCodecVorbis = 86021,
  kLCodecWMAV2 = 86024,
  kLCodecHEVC = 0x48323635,  // 'H265'
  kLCodecAV1 = 0x41563031,   // 'AV01'
};

struct LCodecIdEntry {
  int32_t id;        // LCodecId
  int avCodecId;     // AVCodecID of the libavcodec we compile against
  const char* name;  // FFmpeg's short name of that codec (avcodec_get_name)
  bool video;
};

// The table, ended by an entry with id kLCodecNone.
const LCodecIdEntry* LCodecIdGetTable();
// The table entry of one of our ids; null when the id is not ours.
const LCodecIdEntry* LCodecIdFind(int32_t id);
// AVCodecID (AV_CODEC_ID_NONE, 0, when the id is not in the table).
int LCodecIdToAVCodecID(int32_t id);
// Our id of an AVCodecID; kLCodecNone when the codec is not in the table.
int32_t LCodecIdFromAVCodecID(int avCodecId);
// FFmpeg's short name of our id ("" when the id is not in the table).
const char* LCodecIdGetName(int32_t id);
// The video codec code of the file information (1 "H264", 9 "MJPEG", 11
// "M4S2", 12 "MPEG2", 13 "MPEG1", 14 "MSS1", 15 "MSS2", 16 "WVC1", 17
// "WMV1", 18 "WMV2", 19 "WMV3", 20 "H265", 21 "VP8", 22 "VP9", 23 AV1) of an
// AVCodecID; our codec id for the other codecs of the table, the AVCodecID
// itself for codecs outside it.
int LVideoCodecCodeFromAVCodecID(int avCodecId);

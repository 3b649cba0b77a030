// Output format ids: the integer the output settings store for the kind of
// file a recording or conversion produces.
#pragma once

enum LVideoOutputFormat : int {
  kLOutputFormatNone = -1,
  kLOutputFormatAVI = 0,
  kLOutputFormatWMV = 1,  // Windows Media (".wmv", or ".asf")
  kLOutputFormatMPG = 2,
  kLOutputFormat3GP = 3,
  kLOutputFormatMP4 = 4,
  kLOutputFormatMOV = 5,
  kLOutputFormatFLV = 6,
  kLOutputFormatReserved = 7,
  kLOutputFormatDPG = 8,
  kLOutputFormatSWF = 9,
  kLOutputFormatRM = 10,
  kLOutputFormatGIF = 11,
  kLOutputFormatDV = 12,
  kLOutputFormatM2TS = 13,
  kLOutputFormatHLS = 14,
  kLOutputFormatMKV = 15,
  kLOutputFormatOGV = 16,
  kLOutputFormatWEBM = 17,
  kLOutputFormatM4V = 18,
  kLOutputFormatDIVX = 19,
  kLOutputFormatXVID = 20,
  kLOutputFormatAMV = 21,
  kLOutputFormatAPNG = 22,
};

// Formats whose codecs are the shared VIDEO_* / AUDIO_* keys:
// 4, 5, 6, 9, 10, 15, 16, 17 and 18.
bool FormatHasCodecKeys(int formatId);
// The suffix of the codec keys of such a format ("MP4", "MOV", ...), null
// for other formats.
const char *FormatGetCodecKeySuffix(int formatId);
// Formats 7, 8 and 14 have no encoder sink; -1 has none either.
bool FormatHasEncoderSink(int formatId);

// The format of a file extension with its dot (".mp4"), compared exactly
// (case-sensitive) in the order of the extension table; -1 when not found.
int GetVideoFormatFromExtension(const char *extension);
// The extension of a format id (".asf" for format 1 when asf is set); ""
// for -1 and ".avi" for ids without an extension of their own.
const char *GetVideoFormatExtension(int formatId, bool asf = false);

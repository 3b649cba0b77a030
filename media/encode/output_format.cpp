/*
 * Maps output format ids to file extensions and codec key suffixes and back, through fixed tables
 * without any state. The returned strings are literals, so callers never free them. The two
 * extension directions are not mirror images: ".asf" and ".wmv" both read as format 1, and ".dpg"
 * reads as 8 while id 8 gives ".avi".
 */
#include "media/encode/output_format.h"

#include <cstdint>
#include <cstring>

namespace {

struct ExtensionEntry {
  // Room for eleven characters and the terminator; the longest entries, such as ".webm", need six
  // bytes.
  char extension[12];
  int32_t formatId;
};

// The size is written out, so it must grow with each added entry. A smaller initialiser list would
// leave empty entries that match "".
const ExtensionEntry kExtensions[22] = {
    {".avi", 0},   {".wmv", 1},   {".asf", 1},   {".mpg", 2},  {".3gp", 3},  {".mp4", 4},   {".m4v", 18},  {".mov", 5},
    {".flv", 6},   {".dpg", 8},   {".swf", 9},   {".rm", 10},  {".gif", 11}, {".dv", 12},   {".m2ts", 13}, {".mkv", 15},
    {".divx", 19}, {".xvid", 20}, {".apng", 22}, {".amv", 21}, {".ogv", 16}, {".webm", 17},
};

}  // namespace

// Derived from the suffix switch, so a format added there counts here at once.
bool FormatHasCodecKeys(int formatId) { return FormatGetCodecKeySuffix(formatId) != nullptr; }

const char* FormatGetCodecKeySuffix(int formatId) {
  switch (formatId) {
    case kLOutputFormatMP4:
      return "MP4";
    case kLOutputFormatMOV:
      return "MOV";
    case kLOutputFormatFLV:
      return "FLV";
    case kLOutputFormatSWF:
      return "SWF";
    case kLOutputFormatRM:
      return "RM";
    case kLOutputFormatMKV:
      return "MKV";
    case kLOutputFormatOGV:
      // The suffix is OGG although the extension is ".ogv"; changing it would lose the codecs
      // already stored under the old key.
      return "OGG";
    case kLOutputFormatWEBM:
      return "WEBM";
    case kLOutputFormatM4V:
      return "M4V";
    default:
      return nullptr;
  }
}

bool FormatHasEncoderSink(int formatId) {
  // The upper bound is the highest id, so 23 fails here; a new format at the end must move it.
  return formatId >= 0 && formatId <= kLOutputFormatAPNG && formatId != kLOutputFormatReserved &&
         formatId != kLOutputFormatDPG && formatId != kLOutputFormatHLS;
}

int GetVideoFormatFromExtension(const char* extension) {
  if (!extension) return -1;
  for (const ExtensionEntry& entry : kExtensions)
    if (strcmp(entry.extension, extension) == 0) return entry.formatId;
  return -1;
}

const char* GetVideoFormatExtension(int formatId, bool asf) {
  switch (formatId) {
    case kLOutputFormatNone:
      return "";
    case kLOutputFormatAVI:
      return ".avi";
    case kLOutputFormatWMV:
      return asf ? ".asf" : ".wmv";
    case kLOutputFormatMPG:
      return ".mpg";
    case kLOutputFormat3GP:
      return ".3gp";
    case kLOutputFormatMP4:
      return ".mp4";
    case kLOutputFormatMOV:
      return ".mov";
    case kLOutputFormatFLV:
      return ".flv";
    case kLOutputFormatSWF:
      return ".swf";
    case kLOutputFormatRM:
      return ".rm";
    case kLOutputFormatGIF:
      return ".gif";
    case kLOutputFormatDV:
      return ".dv";
    case kLOutputFormatM2TS:
      return ".m2ts";
    case kLOutputFormatMKV:
      return ".mkv";
    case kLOutputFormatOGV:
      return ".ogv";
    case kLOutputFormatWEBM:
      return ".webm";
    case kLOutputFormatM4V:
      return ".m4v";
    case kLOutputFormatDIVX:
      return ".divx";
    case kLOutputFormatXVID:
      return ".xvid";
    case kLOutputFormatAMV:
      return ".amv";
    case kLOutputFormatAPNG:
      return ".apng";
    default:
      return ".avi";  // 7, 8, 14 and unknown ids
  }
}

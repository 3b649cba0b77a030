// Look-up tables keyed by file extension or size.
#include "core/files/file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// The extension is compared with its leading dot and without regard to case, so ".JPG" gives
// "image/jpg". An extension with no row, the empty string included, falls through to the generic
// binary type. ext must not be null.
const char* LFile::GetMimeTypeFromFileExtension(const char* ext) {
  static const struct {
    const char* ext;
    const char* type;
  } table[] = {
      {".txt", "text/plain"}, {".pdf", "application/pdf"}, {".jpeg", "image/jpeg"},
      {".jpg", "image/jpg"},  {".bmp", "image/bmp"},       {".gif", "image/gif"},
      {".png", "image/png"},  {".mid", "audio/mid"},       {".midi", "audio/mid"},
      {".mp3", "audio/mpeg"}, {".wav", "audio/vnd.wav"},   {".mp4", "video/mp4"},
  };
  for (const auto& row : table)
    if (strcasecmp(ext, row.ext) == 0) return row.type;
  return "application/octet-stream";
}

// Writes the component name to out, which must hold 260 bytes, or leaves it empty when no group
// lists the extension.
void LGetDecoderComponentForExtension(char* out, const char* ext) {
  // Component names of the downloadable components catalogue.
  static const struct {
    const char* component;
    const char* extensions[7];
  } groups[] = {
      {"mp3dec", {".mp3"}},
      {"oggdec3x64", {".oga", ".ogg"}},
      {"aacdec2", {".aac", ".m4a", ".m4b", ".m4r", ".mp4"}},
      {"amrdec3x64", {".amr"}},
      {"speexdec", {".spx"}},
      {"sd2dec", {".sd2"}},
      {"wmadec", {".wma", ".wmv"}},
      {"mpcdec", {".mpc"}},
      {"ffmpeg24bx64", {".3gp", ".3ga", ".flv", ".mkv", ".mod", ".mov"}},
  };
  out[0] = 0;
  for (const auto& group : groups) {
    for (const char* e : group.extensions) {
      // Groups with fewer than seven extensions are padded with null pointers, which strcasecmp
      // cannot take.
      if (e && strcasecmp(ext, e) == 0) {
        snprintf(out, 260, "%s", group.component);
        return;
      }
    }
  }
}

void LFile::GetSizeFormattedBytes(uint64_t bytes, char* out) {
  unsigned long long b = bytes;
  // The shifts drop the remainder rather than round: 1536 bytes give "1 KB" and 1048575 give "1023
  // KB". Larger units are tested first.
  if (b >= (1ull << 40)) snprintf(out, 260, "%llu TB", b >> 40);
  else if (b >= (1ull << 30)) snprintf(out, 260, "%llu GB", b >> 30);
  else if (b >= (1ull << 20)) snprintf(out, 260, "%llu MB", b >> 20);
  else if (b < 1024) snprintf(out, 260, "%llu Bytes", b);
  else snprintf(out, 260, "%llu KB", b >> 10);
}

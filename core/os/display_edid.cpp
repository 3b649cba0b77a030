// The monitor name inside an EDID block.
#include <cstring>

#include "core/os/display.h"

bool LDisplayGetEdidName(const uint8_t* edid, size_t size, char* out) {
  out[0] = 0;
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!edid || size < 128 || memcmp(edid, kHeader, sizeof(kHeader)) != 0) {
    return false;
  }
  // Four 18-byte descriptors; a display descriptor starts with two zero
  // bytes, and tag 0xFC holds up to 13 characters of the name, ended by a
  // line feed and padded with blanks.
  for (size_t at = 54; at + 18 <= 126; at += 18) {
    const uint8_t* descriptor = edid + at;
    if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[3] != 0xFC) {
      continue;
    }
    size_t length = 0;
    for (size_t i = 5; i < 18 && descriptor[i] != 0x0A; ++i) {
      const uint8_t c = descriptor[i];
      out[length++] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    while (length > 0 && out[length - 1] == ' ') {
      --length;
    }
    out[length] = 0;
    return length > 0;
  }
  return false;
}

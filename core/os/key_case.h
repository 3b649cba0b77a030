// Internal helpers of the key files.
#pragma once

#include <cstdint>

// Case of Latin-1 letters (the characters a key code can name that have a
// case in the C library's sense); other characters stay as they are.
inline uint32_t LKeyUpper(uint32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return c - 0x20;
  }
  return c;
}
inline uint32_t LKeyLower(uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
    return c + 0x20;
  }
  return c;
}
// Printable in the C library's sense, widened to every non-control character.
inline bool LKeyIsPrintable(uint32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xD800 && c < 0xE000);
}

// True when the layout gives other characters while command is held.
bool LKeyCommandChangesLayout();

// Loading and storing the multi-byte numbers of file headers in either
// byte order.
#pragma once

#include <cstdint>

// Values are put together from single bytes by shifts, so the host's byte order does not matter
// and p needs no alignment: bytes 0x12 0x34 load as 0x1234 through BE and 0x3412 through LE.
inline uint16_t LLoad16BE(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint16_t LLoad16LE(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t LLoad24LE(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t LLoad32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t LLoad32LE(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
// Bits of v above the low 16 are dropped.
inline void LStore16BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void LStore32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

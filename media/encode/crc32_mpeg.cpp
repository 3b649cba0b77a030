/*
 * Computes the same CRC bit by bit or a byte at a time; passing an earlier result as crc continues
 * it over further data.
 */
#include "media/encode/crc32_mpeg.h"

namespace {

struct LCRC32MPEGTable {
  uint32_t entries[256];
  LCRC32MPEGTable() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      for (int bit = 0; bit < 8; bit++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
      entries[i] = c;
    }
  }
};

}  // namespace

uint32_t LCRC32MPEGBitwise(const uint8_t *data, size_t size, uint32_t crc) {
  for (size_t i = 0; i < size; i++) {
    crc ^= uint32_t(data[i]) << 24;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
  }
  return crc;
}

uint32_t LCRC32MPEG(const uint8_t *data, size_t size, uint32_t crc) {
  static const LCRC32MPEGTable table;
  // The top byte of crc, mixed with the input byte, picks the entry that stands for eight bit
  // steps.
  for (size_t i = 0; i < size; i++) crc = (crc << 8) ^ table.entries[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

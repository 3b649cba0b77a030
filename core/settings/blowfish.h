// Blowfish block cipher (16 rounds) in ECB mode.
//
// Blocks in memory: the first four bytes of each 8-byte block, read as a
// little-endian 32-bit number, are the left half and the next four the right
// half; results are stored back the same way. The published test vectors use
// big-endian halves, so the bytes of each half are reversed compared with
// them.
#pragma once

#include <cstdint>

class LBlowFish {
 public:
  uint32_t P[18];
  uint32_t S[4][256];

  // Starts from the initial tables; without SetKey the cipher runs with the
  // unkeyed tables.
  LBlowFish();

  // The key schedule over the bytes of key (NUL-terminated), taken
  // cyclically; nothing happens for a null or empty key.
  void SetKey(const char* key);
  // The same over length bytes (any byte values); nothing for length 0.
  void SetKey(const unsigned char* key, uint64_t length);

  void Blowfish_encipher(uint32_t& left, uint32_t& right) const;
  void Blowfish_decipher(uint32_t& left, uint32_t& right) const;

  // Enciphers or deciphers length bytes in place, block by block; a
  // trailing part shorter than 8 bytes is left as it is.
  void Encode(void* data, uint64_t length) const;
  void Decode(void* data, uint64_t length) const;

 private:
  uint32_t Round(uint32_t x) const {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
  }
};

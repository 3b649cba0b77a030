// Blowfish key schedule and block operations.
#include "core/settings/blowfish.h"

#include <cstring>

#include "core/settings/blowfish_tables.h"

namespace {

uint32_t LoadLittleEndian(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittleEndian(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

}  // namespace

LBlowFish::LBlowFish() {
  memcpy(P, kLBlowFishInitialP, sizeof P);
  memcpy(S, kLBlowFishInitialS, sizeof S);
}

void LBlowFish::SetKey(const char* key) {
  if (key == nullptr) return;
  SetKey(reinterpret_cast<const unsigned char*>(key), strlen(key));
}

// Both tables start again from the initial values, so a second call replaces the earlier key
// instead of mixing with it.
void LBlowFish::SetKey(const unsigned char* key, uint64_t length) {
  if (key == nullptr || length == 0) return;
  memcpy(P, kLBlowFishInitialP, sizeof P);
  memcpy(S, kLBlowFishInitialS, sizeof S);
  uint64_t k = 0;
  // Each P entry takes four key bytes, the first in the top byte, and k wraps at the end of the
  // key. A three-byte key a, b, c gives the words abca, bcab, cabc and then abca again.
  for (int i = 0; i < 18; i++) {
    uint32_t word = 0;
    for (int j = 0; j < 4; j++) {
      word = word << 8 | key[k];
      if (++k == length) k = 0;
    }
    P[i] ^= word;
  }
  uint32_t left = 0, right = 0;
  // Each pass enciphers the previous result with tables that are already partly replaced, so
  // neither the order (P, then the S boxes) nor the running left and right may change. 9 passes
  // fill P and 512 fill S.
  for (int i = 0; i < 18; i += 2) {
    Blowfish_encipher(left, right);
    P[i] = left;
    P[i + 1] = right;
  }
  for (int box = 0; box < 4; box++) {
    for (int i = 0; i < 256; i += 2) {
      Blowfish_encipher(left, right);
      S[box][i] = left;
      S[box][i + 1] = right;
    }
  }
}

void LBlowFish::Blowfish_encipher(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= P[i];
    r ^= Round(l);
    r ^= P[i + 1];
    l ^= Round(r);
  }
  l ^= P[16];
  r ^= P[17];
  left = r;
  right = l;
}

// The same rounds with P walked from 17 down to 0. Blowfish_encipher hands its halves back
// swapped, so left arrives here as the half that P[17] was mixed into last.
void LBlowFish::Blowfish_decipher(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= P[i];
    r ^= Round(l);
    r ^= P[i - 1];
    l ^= Round(r);
  }
  l ^= P[1];
  r ^= P[0];
  left = r;
  right = l;
}

void LBlowFish::Encode(void* data, uint64_t length) const {
  unsigned char* p = static_cast<unsigned char*>(data);
  // With length 20, i takes 0 and 8 only, and bytes 16 to 19 are not touched.
  for (uint64_t i = 0; i + 8 <= length; i += 8) {
    uint32_t left = LoadLittleEndian(p + i), right = LoadLittleEndian(p + i + 4);
    Blowfish_encipher(left, right);
    StoreLittleEndian(p + i, left);
    StoreLittleEndian(p + i + 4, right);
  }
}

void LBlowFish::Decode(void* data, uint64_t length) const {
  unsigned char* p = static_cast<unsigned char*>(data);
  for (uint64_t i = 0; i + 8 <= length; i += 8) {
    uint32_t left = LoadLittleEndian(p + i), right = LoadLittleEndian(p + i + 4);
    Blowfish_decipher(left, right);
    StoreLittleEndian(p + i, left);
    StoreLittleEndian(p + i + 4, right);
  }
}

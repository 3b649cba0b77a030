/*
 * Hashes a message that may arrive in pieces of any size. LMD5Update gathers bytes in the
 * context's 64-byte buffer and hands full blocks to LMD5Transform, which mixes them into the four
 * state words. LMD5Final sends padding and message length through the same LMD5Update before it
 * stores the state as bytes, and LMD5FinalHex turns those into text. The fill level of the buffer
 * is not stored but derived from the bit count, so count and buffer must change together.
 */
#include "core/text/md5.h"

#include <cstring>

namespace {

// n must be 1 to 31, since 0 would shift by 32, which is undefined; the steps use 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  // Building the word byte by byte makes the result independent of the host's byte order and of
  // p's alignment. The casts keep a high byte from being shifted into the sign bit of an int.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it can't be the unbraced body of an if. Only a changes; callers
// rotate the argument names instead of moving values, and each step uses the result of the one
// before.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
  (a) += f((b), (c), (d)) + (x) + uint32_t(ac); \
  (a) = RotateLeft((a), (s)) + (b)

}  // namespace

void LMD5Init(LMD5Context& context) {
  std::memset(context.buffer, 0, sizeof(context.buffer));
  context.bitCount[0] = 0;
  context.bitCount[1] = 0;
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
}

void LMD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; i++) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round 1
  MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

  // Round 2
  MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
  // This round takes the words five apart modulo 16: 1, 6, 11, then 16, which is 0.
  MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Round 3
  MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
  // Here the words are three apart, from 5: 5, 8, 11, 14, then 17, which is 1.
  MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

  // Round 4
  MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
  // Here they are seven apart, from 0: 0, 7, 14, then 21, which is 5.
  MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void LMD5Update(LMD5Context& context, const void* data, uint32_t length) {
  const uint8_t* input = static_cast<const uint8_t*>(data);
  // Must be read before the count changes. After 70 bytes the count is 560 bits, giving index 6.
  uint32_t index = (context.bitCount[0] >> 3) & 0x3F;

  uint32_t low = context.bitCount[0] + (length << 3);
  // A sum below the old value means the low word wrapped. The shift by 3 also loses the top three
  // bits of length, which are added to the high word separately.
  if (low < context.bitCount[0]) context.bitCount[1]++;
  context.bitCount[0] = low;
  context.bitCount[1] += length >> 29;

  uint32_t room = 64 - index;
  uint32_t i = 0;
  // With index 60 and length 100, 4 bytes complete the buffered block, 64 are transformed straight
  // from input, and 32 remain for the buffer.
  if (length >= room) {
    std::memcpy(context.buffer + index, input, room);
    LMD5Transform(context.state, context.buffer);
    // length - i, not i + 63: the sum wraps for lengths near 4 GiB.
    for (i = room; length - i >= 64; i += 64) LMD5Transform(context.state, input + i);
    index = 0;
  }
  // With length 0 nothing is copied, so data may then be null.
  if (length > i) std::memcpy(context.buffer + index, input + i, length - i);
}

void LMD5Final(LMD5Context& context, uint8_t digest[16]) {
  uint8_t bits[8];
  // The length is saved first because LMD5Update counts the padding too.
  StoreLE32(bits, context.bitCount[0]);
  StoreLE32(bits + 4, context.bitCount[1]);

  static const uint8_t padding[64] = {0x80};
  uint32_t index = (context.bitCount[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, adding at least one byte: index 55 gives 1, index 56 gives 64 and
  // so an extra block.
  uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  LMD5Update(context, padding, padLength);
  // These 8 bytes complete the block, so the last transform runs here.
  LMD5Update(context, bits, 8);

  for (int i = 0; i < 4; i++) StoreLE32(digest + 4 * i, context.state[i]);
}

void LMD5FinalHex(LMD5Context& context, char* text) {
  static const char hex[] = "0123456789abcdef";
  uint8_t digest[16];
  LMD5Final(context, digest);
  for (int i = 0; i < 16; i++) {
    text[2 * i] = hex[digest[i] >> 4];
    text[2 * i + 1] = hex[digest[i] & 15];
  }
  text[32] = 0;
}

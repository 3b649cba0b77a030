// Reading and writing one pixel of the packed RGB codes 0 to 6. 16-bit words
// are little-endian; widening repeats a field's top bits below it, narrowing
// keeps the top bits.
#pragma once

#include <cstdint>
#include <cstring>

struct LPixelBGRA {
  uint8_t b, g, r, a;
};

inline uint16_t LLoadWord16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void LStoreWord16(uint8_t* p, uint16_t w) {
  p[0] = uint8_t(w);
  p[1] = uint8_t(w >> 8);
}
constexpr uint8_t LWiden5(unsigned c) { return uint8_t((c << 3) | (c >> 2)); }
constexpr uint8_t LWiden6(unsigned c) { return uint8_t((c << 2) | (c >> 4)); }

template <int Code>
struct LPackedPixel;

template <>
struct LPackedPixel<0> {
  static constexpr int kBytes = 4;
  static LPixelBGRA Read(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
  static void Write(uint8_t* p, LPixelBGRA c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = c.a;
  }
};

template <>
struct LPackedPixel<1> {
  static constexpr int kBytes = 3;
  static LPixelBGRA Read(const uint8_t* p) { return {p[0], p[1], p[2], 0xFF}; }
  static void Write(uint8_t* p, LPixelBGRA c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
};

template <>
struct LPackedPixel<2> {
  static constexpr int kBytes = 2;
  static LPixelBGRA Read(const uint8_t* p) {
    const unsigned w = LLoadWord16(p);
    return {LWiden5(w & 31), LWiden6((w >> 5) & 63), LWiden5(w >> 11), 0xFF};
  }
  static void Write(uint8_t* p, LPixelBGRA c) {
    LStoreWord16(p, uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)));
  }
};

template <>
struct LPackedPixel<3> {
  static constexpr int kBytes = 2;
  static LPixelBGRA Read(const uint8_t* p) {
    const unsigned w = LLoadWord16(p);
    return {LWiden5(w & 31), LWiden5((w >> 5) & 31), LWiden5((w >> 10) & 31), uint8_t((w & 0x8000) ? 0xFF : 0)};
  }
  static void Write(uint8_t* p, LPixelBGRA c) {
    LStoreWord16(p, uint16_t(((c.a >> 7) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)));
  }
};

// RGB555: bit 15 is not part of the colour; writers keep it as it was.
template <>
struct LPackedPixel<4> {
  static constexpr int kBytes = 2;
  static LPixelBGRA Read(const uint8_t* p) {
    const unsigned w = LLoadWord16(p);
    return {LWiden5(w & 31), LWiden5((w >> 5) & 31), LWiden5((w >> 10) & 31), 0xFF};
  }
  static void Write(uint8_t* p, LPixelBGRA c) {
    LStoreWord16(p, uint16_t((LLoadWord16(p) & 0x8000) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)));
  }
};

template <>
struct LPackedPixel<5> {
  static constexpr int kBytes = 4;
  static LPixelBGRA Read(const uint8_t* p) { return {p[2], p[1], p[0], p[3]}; }
  static void Write(uint8_t* p, LPixelBGRA c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
};

template <>
struct LPackedPixel<6> {
  static constexpr int kBytes = 3;
  static LPixelBGRA Read(const uint8_t* p) { return {p[2], p[1], p[0], 0xFF}; }
  static void Write(uint8_t* p, LPixelBGRA c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
};

// Reference row routine from code S to code D (S != D). ARGB1555 and RGB555
// exchange their words unchanged, bit 15 included.
template <int S, int D>
void LPackedRow(uint8_t* dst, const uint8_t* src, int width) {
  if constexpr ((S == 3 && D == 4) || (S == 4 && D == 3)) {
    std::memcpy(dst, src, size_t(width) * 2);
  } else {
    for (int x = 0; x < width; ++x)
      LPackedPixel<D>::Write(dst + x * LPackedPixel<D>::kBytes, LPackedPixel<S>::Read(src + x * LPackedPixel<S>::kBytes));
  }
}

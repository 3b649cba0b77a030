// Per-pixel rules of the converting rectangle copy between the seven packed
// layouts (codes 0 B,G,R,A; 5 R,G,B,A; 1 B,G,R; 6 R,G,B; 2 RGB565; 4 RGB555;
// 3 ARGB1555), and the copy loop with its timed cancellation checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

namespace LCopyConvert {

struct Colour {
  int b, g, r, a;
};

constexpr int BytesPerPixel(int code) {
  return code == kLPixelFormatBGRA32 || code == kLPixelFormatRGBA32 ? 4
         : code == kLPixelFormatBGR24 || code == kLPixelFormatRGB24 ? 3
                                                                    : 2;
}

inline int Widen5(int c) { return (c << 3) | (c >> 2); }
inline int Widen6(int c) { return (c << 2) | (c >> 4); }

template <int Code>
inline Colour Read(const uint8_t* p) {
  if constexpr (Code == 0)
    return {p[0], p[1], p[2], p[3]};
  else if constexpr (Code == 5)
    return {p[2], p[1], p[0], p[3]};
  else if constexpr (Code == 1)
    return {p[0], p[1], p[2], 255};
  else if constexpr (Code == 6)
    return {p[2], p[1], p[0], 255};
  else {
    const int v = p[0] | (p[1] << 8);
    if constexpr (Code == 2)
      return {Widen5(v & 31), Widen6((v >> 5) & 63), Widen5(v >> 11), 255};
    else if constexpr (Code == 4)
      return {Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31), 255};
    else
      return {Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31), (v & 0x8000) ? 255 : 0};
  }
}

// Writes the colour; for an ARGB1555 destination bit 15 is the top bit of the
// source's alpha byte when the source has one (codes 0 and 5), else 1.
template <int Src, int Dst>
inline void Write(uint8_t* p, const Colour& c) {
  if constexpr (Dst == 0) {
    p[0] = static_cast<uint8_t>(c.b);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.r);
    p[3] = static_cast<uint8_t>(c.a);
  } else if constexpr (Dst == 5) {
    p[0] = static_cast<uint8_t>(c.r);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.b);
    p[3] = static_cast<uint8_t>(c.a);
  } else if constexpr (Dst == 1) {
    p[0] = static_cast<uint8_t>(c.b);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.r);
  } else if constexpr (Dst == 6) {
    p[0] = static_cast<uint8_t>(c.r);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.b);
  } else {
    int v;
    if constexpr (Dst == 2)
      v = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
    else {
      v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
      if constexpr (Dst == 3 && (Src == 0 || Src == 5))
        v |= (c.a >> 7) << 15;
      else
        v |= 0x8000;
    }
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

// One row of width pixels.
template <int Src, int Dst>
inline void ConvertRow(uint8_t* dst, const uint8_t* src, int width) {
  constexpr int sb = BytesPerPixel(Src), db = BytesPerPixel(Dst);
  // RGB555 into RGB555 is no plain copy: bit 15 is set on the way.
  if constexpr (Src == Dst && Src != kLPixelFormatRGB555)
    memcpy(dst, src, static_cast<size_t>(width) * sb);
  else
    for (int i = 0; i < width; i++) Write<Src, Dst>(dst + i * db, Read<Src>(src + i * sb));
}

// Microseconds of a monotonic clock, as a 32-bit value that wraps.
inline uint32_t TickMicro() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000);
}

// Rows per cancellation check from the time of the first row: about 100 ms of
// work, at least 1.
inline uint32_t RowsPerCheck(uint32_t t0, uint32_t t1) {
  if (t1 == t0) return 100000;
  const uint32_t c = 100000u / (t1 - t0);
  return c > 0 ? c : 1;
}

// The copy loop: the first row, the measurement, a check, then a check after
// every c further rows. StopFn answers whether the job asks to stop.
// Returns 0 done or 1 cancelled.
template <int Src, int Dst, class StopFn>
int CopyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int width, int height,
             StopFn&& isToStop, uint32_t (*tick)() = TickMicro) {
  const uint32_t t0 = tick();
  ConvertRow<Src, Dst>(dst, src, width);
  const uint32_t t1 = tick();
  const uint32_t c = RowsPerCheck(t0, t1);
  if (isToStop()) return 1;
  uint32_t k = c - 1;
  for (int row = 1; row < height; row++) {
    ConvertRow<Src, Dst>(dst + row * dstStride, src + row * srcStride, width);
    if (k > 0)
      k--;
    else {
      if (isToStop()) return 1;
      k = c;
    }
  }
  return 0;
}

}  // namespace LCopyConvert

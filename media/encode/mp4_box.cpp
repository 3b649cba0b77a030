/*
 * Appends big-endian fields to a growing byte vector and, when a box is complete, writes its
 * length into the four bytes reserved at its start. Boxes nest, so an inner box is ended before
 * the one around it. The time functions pass their arithmetic to the shared rational code.
 */
#include "media/encode/mp4_box.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/base/rational.h"

void LMP4BoxBuffer::Put16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  m_bytes.insert(m_bytes.end(), b, b + 2);
}

void LMP4BoxBuffer::Put24(uint32_t v) {
  uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  m_bytes.insert(m_bytes.end(), b, b + 3);
}

void LMP4BoxBuffer::Put32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  m_bytes.insert(m_bytes.end(), b, b + 4);
}

void LMP4BoxBuffer::Put64(uint64_t v) {
  Put32(uint32_t(v >> 32));
  Put32(uint32_t(v));
}

void LMP4BoxBuffer::PutFourCC(const char* type) {
  if (!type) {
    PutZeros(4);
    return;
  }
  PutBytes(type, 4);
}

void LMP4BoxBuffer::PutBytes(const void* data, size_t size) {
  if (!size) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + size);
}

void LMP4BoxBuffer::PutZeros(size_t count) { m_bytes.resize(m_bytes.size() + count, 0); }

size_t LMP4BoxBuffer::BeginBox(const char* type) {
  size_t start = m_bytes.size();
  Put32(0);
  PutFourCC(type);
  return start;
}

// The size includes the 8-byte header: four payload bytes give 12.
void LMP4BoxBuffer::EndBox(size_t start) { Patch32(start, uint32_t(m_bytes.size() - start)); }

void LMP4BoxBuffer::Patch32(size_t at, uint32_t v) {
  // A position without four existing bytes is ignored; patching never grows the buffer.
  if (at + 4 > m_bytes.size()) return;
  m_bytes[at] = uint8_t(v >> 24);
  m_bytes[at + 1] = uint8_t(v >> 16);
  m_bytes[at + 2] = uint8_t(v >> 8);
  m_bytes[at + 3] = uint8_t(v);
}

int64_t LMP4Rescale(int64_t a, int64_t b, int64_t c, LMP4Rounding rounding) {
  // The rounding is passed on by number, so both enumerations must keep the same values.
  return LRationalRescale(a, b, c, LRationalRounding(rounding));
}

int64_t LMP4RescaleQ(int64_t a, int fromNum, int fromDen, int toNum, int toDen, LMP4Rounding rounding) {
  // Widening first keeps the products from overflowing int. 3 units of 1/30 s in 1/15360 s: 3 *
  // 15360 / 30 = 1536.
  int64_t b = int64_t(fromNum) * toDen;
  int64_t c = int64_t(toNum) * fromDen;
  return LMP4Rescale(a, b, c, rounding);
}

bool LMP4Reduce(int& outNum, int& outDen, int64_t num, int64_t den, int64_t max) {
  LRational r;
  const bool exact = LRationalReduceTo(&r, num, den, max);
  outNum = r.numerator;
  outDen = r.denominator;
  return exact;
}

void LMP4DoubleToRational(double d, int max, int& outNum, int& outDen) {
  const LRational r = LRationalFromDouble(d, max);
  outNum = r.numerator;
  outDen = r.denominator;
}

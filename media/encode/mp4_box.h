// Building ISO base media boxes in memory (big-endian fields, boxes whose
// size is patched when they are complete) and the integer time arithmetic
// the MP4 and MOV writers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LMP4BoxBuffer {
 public:
  void Put8(uint32_t v) { m_bytes.push_back(uint8_t(v)); }
  void Put16(uint32_t v);
  void Put24(uint32_t v);
  void Put32(uint32_t v);
  void Put64(uint64_t v);
  // Four characters ("avc1"); a null type writes four zero bytes.
  void PutFourCC(const char* type);
  void PutBytes(const void* data, size_t size);
  void PutZeros(size_t count);

  // Starts a box with size 0 and its type; returns its start for EndBox.
  size_t BeginBox(const char* type);
  // Writes the box's size (from its start to the current end).
  void EndBox(size_t start);
  void Patch32(size_t at, uint32_t v);

  size_t GetSize() const { return m_bytes.size(); }
  const uint8_t* GetData() const { return m_bytes.data(); }
  void Reserve(size_t bytes) { m_bytes.reserve(bytes); }
  void Clear() { m_bytes.clear(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// Four-character code as a big-endian number.
constexpr uint32_t LMP4FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Rounding of LMP4Rescale, numbered as libavutil numbers them.
enum LMP4Rounding {
  kLMP4RoundZero = 0,     // towards zero
  kLMP4RoundInf = 1,      // away from zero
  kLMP4RoundDown = 2,     // towards minus infinity
  kLMP4RoundUp = 3,       // towards plus infinity
  kLMP4RoundNearInf = 5,  // to nearest, halfway cases away from zero
};

// a * b / c computed exactly and rounded; INT64_MIN when c <= 0, b < 0 or the
// result does not fit.
int64_t LMP4Rescale(int64_t a, int64_t b, int64_t c, LMP4Rounding rounding);
// a from units of fromNum/fromDen seconds to units of toNum/toDen seconds.
int64_t LMP4RescaleQ(int64_t a, int fromNum, int fromDen, int toNum, int toDen, LMP4Rounding rounding);

// Reduces num/den to the closest fraction with both terms at most max
// (continued fractions); true when the result is exact.
bool LMP4Reduce(int& outNum, int& outDen, int64_t num, int64_t den, int64_t max);
// The fraction closest to d with both terms at most max (0/0 for NaN).
void LMP4DoubleToRational(double d, int max, int& outNum, int& outDen);

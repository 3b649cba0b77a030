// Rows of the colour effects on B,G,R,A pixels (alpha kept): the plain
// rows, which are the reference, and AVX2 rows that give the same bytes.
// LGetColorRows picks the rows this processor runs.
#pragma once

#include <algorithm>
#include <cstdint>

// The sepia of one pixel at intensity k (0 none, 1 full).
inline void LSepiaPixel(int& r, int& g, int& b, double k) {
  const double R = r, G = g, B = b;
  const double r1 = std::min(255.0, 0.311 * R + 0.623 * G + 0.156 * B);
  const double g1 = std::min(255.0, 0.24 * R + 0.56 * G + 0.16 * B);
  const double b1 = std::min(255.0, 0.237 * R + 0.394 * G + 0.079 * B);
  r = int((r1 - R) * k + R);
  g = int((g1 - G) * k + G);
  b = int((b1 - B) * k + B);
}

// The full sepia (intensity 1) in integers: a channel whose weighted sum
// s = wR R + wG G + wB B (weights in thousandths) is not a multiple of 1000
// is min(255, s / 1000), as the double form's (its error, below 1e-12,
// cannot cross an integer that lies at least 0.001 away); at a multiple the
// double form may land just below, so those channels take the double form.
constexpr int kLSepiaWeights[3][3] = {{311, 623, 156}, {240, 560, 160}, {237, 394, 79}};  // red, green, blue out

// t / 65025 for 0 <= t < 2^24 as (t x kLDivide65025Multiplier) >> 40: the
// multiplier is ceil(2^40 / 65025), and its excess e = multiplier x 65025 -
// 2^40 (below 65025 < 2^16) keeps t x e below 2^40, so the quotient is exact.
constexpr uint64_t kLDivide65025Multiplier = 16909061;
constexpr int kLDivide65025Shift = 40;
inline uint32_t LDivide65025(uint32_t t) { return uint32_t((uint64_t(t) * kLDivide65025Multiplier) >> 40); }

struct LColorRows {
  // Grey (76 r + 155 g + 25 b) >> 8 into the three colour bytes.
  void (*grey)(uint8_t* p, int n);
  // Hue weights w[from][to] (Q8): to = min(255, sum over from of w x channel >> 8).
  void (*hue)(uint8_t* p, int n, const uint8_t w[3][3]);
  // LSepiaPixel at intensity k.
  void (*sepia)(uint8_t* p, int n, double k);
  // LSepiaPixel at intensity 1 (the AVX2 row in integers, kLSepiaWeights;
  // the plain row is the double form).
  void (*sepiaFull)(uint8_t* p, int n);
  // Saturation: each colour byte x of a pixel whose channels average
  // m = (b + g + r) / 3 becomes table[m * 256 + x] (the plain row) or
  // min(255, max(0, m + (((x - m) x factorQ20 + 2^19) >> 20))) (the AVX2 row,
  // only for factors whose table LSaturationTableIsLinear approves).
  void (*saturation)(uint8_t* p, int n, const uint8_t* table, int32_t factorQ20);
  // The watermark's prepared pixels o (alpha byte: the frame's share a)
  // over the frame f: o + f x a / 255 per colour byte, alpha 255.
  void (*watermark)(uint8_t* f, const uint8_t* o, int n);
  // The plain overlay blend of 32-bit pixels (colour bytes 0..2, alpha byte
  // 3) at opacity A: e = overlay alpha x A, each colour byte of d becomes
  // (e x o + (65025 - e) x b) / 65025, the alpha byte 255. d may be b or o.
  void (*blend)(uint8_t* d, const uint8_t* b, const uint8_t* o, int n, int A);
  // Premultiplied overlay pixels o over b at full opacity: each colour byte
  // of d becomes min(255, (255 - overlay alpha) x b / 255 + o), the alpha
  // byte 255. d may be b or o.
  void (*over)(uint8_t* d, const uint8_t* b, const uint8_t* o, int n);
};

void LGreyRowBGRAPlain(uint8_t* p, int n);
void LHueRowBGRAPlain(uint8_t* p, int n, const uint8_t w[3][3]);
void LSepiaRowBGRAPlain(uint8_t* p, int n, double k);
void LSepiaFullRowBGRAPlain(uint8_t* p, int n);
void LSaturationRowBGRAPlain(uint8_t* p, int n, const uint8_t* table, int32_t factorQ20);
void LWatermarkRowBGRAPlain(uint8_t* f, const uint8_t* o, int n);
void LBlendRow32Plain(uint8_t* d, const uint8_t* b, const uint8_t* o, int n, int A);
void LOverRow32Plain(uint8_t* d, const uint8_t* b, const uint8_t* o, int n);
void LGreyRowBGRAAVX2(uint8_t* p, int n);
void LOverRow32AVX2(uint8_t* d, const uint8_t* b, const uint8_t* o, int n);
void LBlendRow32AVX2(uint8_t* d, const uint8_t* b, const uint8_t* o, int n, int A);
void LWatermarkRowBGRAAVX2(uint8_t* f, const uint8_t* o, int n);
void LSaturationRowBGRAAVX2(uint8_t* p, int n, const uint8_t* table, int32_t factorQ20);

// True when every entry of a saturation table (256 x 256, [mean][channel])
// equals min(255, max(0, m + (((x - m) x factorQ20 + 2^19) >> 20))).
bool LSaturationTableIsLinear(const uint8_t* table, int32_t factorQ20);
void LSepiaRowBGRAAVX2(uint8_t* p, int n, double k);
void LSepiaFullRowBGRAAVX2(uint8_t* p, int n);
void LHueRowBGRAAVX2(uint8_t* p, int n, const uint8_t w[3][3]);

// The AVX2 rows when the processor has AVX2 (and MOVRA_CPU_FEATURES allows
// it), else the plain rows.
const LColorRows& LGetColorRows();

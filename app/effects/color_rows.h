// Rows of the colour effects on B,G,R,A pixels (alpha kept): the plain
// rows, which are the reference, and AVX2 rows that give the same bytes.
// LGetColorRows picks the rows this processor runs.
#pragma once

#include <cstdint>

struct LColorRows {
  // Grey (76 r + 155 g + 25 b) >> 8 into the three colour bytes.
  void (*grey)(uint8_t* p, int n);
  // Hue weights w[from][to] (Q8): to = min(255, sum over from of w x channel >> 8).
  void (*hue)(uint8_t* p, int n, const uint8_t w[3][3]);
};

void LGreyRowBGRAPlain(uint8_t* p, int n);
void LHueRowBGRAPlain(uint8_t* p, int n, const uint8_t w[3][3]);
void LGreyRowBGRAAVX2(uint8_t* p, int n);
void LHueRowBGRAAVX2(uint8_t* p, int n, const uint8_t w[3][3]);

// The AVX2 rows when the processor has AVX2 (and MOVRA_CPU_FEATURES allows
// it), else the plain rows.
const LColorRows& LGetColorRows();

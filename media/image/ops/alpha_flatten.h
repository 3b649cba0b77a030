// Flattening of a picture with an alpha channel over opaque black, before it
// is converted to a format without alpha (which would otherwise show the
// colours of transparent pixels).
#pragma once

#include <cstdint>

class LImageBuffer;

// One row of count 4-byte pixels with alpha in byte 3, in place: each colour
// byte becomes round(c x a / 255) and alpha 255. The plain reference and its
// SSE2 and AVX2 twins give the same bytes; LFlattenAlphaRow picks one at
// run time.
void LFlattenAlphaRow_C(uint8_t* row, int count);
void LFlattenAlphaRow_SSE2(uint8_t* row, int count);
void LFlattenAlphaRow_AVX2(uint8_t* row, int count);
void LFlattenAlphaRow(uint8_t* row, int count);

// In place: codes 0, 5 and 7 (alpha in byte 3, by the row above) and 3
// (ARGB1555: a pixel with bit 15 clear becomes opaque black). 0 done; 2 for
// other codes or an image without pixels.
int LImageFlattenAlpha(LImageBuffer& image);

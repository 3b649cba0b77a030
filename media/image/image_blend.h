// Centred placement of a B,G,R,A picture over a larger (or equal) one, with
// non-premultiplied alpha blending.
#pragma once

#include <cstdint>

class LImageBuffer;

// floor(x / 255) for x in 0..65535 (exact for every product of two bytes).
constexpr uint8_t LDiv255(unsigned x) { return uint8_t(((x + 1) * 257) >> 16); }

// Blends overlay over base at ((base width - overlay width) >> 1,
// (base height - overlay height) >> 1). Both must be code 0 (B,G,R,A, not
// premultiplied) and the overlay no larger than the base; base pixels
// outside the overlay stay as they were. Per pixel, with a = top alpha and
// b = bottom alpha (0..255):
//   alpha  = round((255 a + (255 - a) b) / 255)
//   colour = round((255 a top + (255 - a) b bottom) / (255 a + (255 - a) b))
// (0 where both alphas are 0): the top layer opaque replaces, transparent
// keeps the bottom.
bool LImageBlendCentered(LImageBuffer& base, const LImageBuffer& overlay);

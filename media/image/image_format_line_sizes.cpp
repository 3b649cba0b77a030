/*
 * Turns a decoder's signed line sizes into the row bytes of an image format; a null array leaves
 * the format unchanged.
 */
#include <cstdlib>

#include "media/image/image_format.h"

void LImageFormatSetFromLineSizes(LImageFormat &format, const int lineSizes[3]) {
  if (!lineSizes) return;
  const LPixelFormat code = format.GetPixelFormat();
  const int width = format.GetWidth();
  const int height = format.GetHeight();
  // The int widens to long long before its sign is dropped, so even the smallest int has a valid
  // absolute value.
  const uint64_t row0 = uint64_t(std::llabs(lineSizes[0]));
  if (LPixelFormatIsPlanar(code)) {
    // Bottom-up pictures have negative line sizes; rows keep their length.
    const uint64_t strides[3] = {row0, uint64_t(std::llabs(lineSizes[1])), uint64_t(std::llabs(lineSizes[2]))};
    format.Set(code, width, height, strides, format.GetIndirect());
  } else {
    const int indirect = format.GetIndirect();
    format.Set(code, width, height, row0);
    format.SetIndirect(indirect);
  }
}

// Packed RGB converters among codes 0 to 6.
#include "media/image/convert/convert.h"

// The row routine must suit both pixel codes: they are only range-checked here, and the routine
// receives just two row pointers and the width in pixels.
bool LConvertPackedPixels(LImageBuffer& destination, const LImageBuffer& source, LPixelRowConverter row) {
  if (!source.IsSameSize(destination)) return false;
  const int s = source.GetPixelFormat(), d = destination.GetPixelFormat();
  if (s < 0 || s > 7 || d < 0 || d > 7) return false;
  LImageBuffer::ConstRowIterator in(source);
  LImageBuffer::RowIterator out(destination);
  const int width = source.GetWidth();
  while (in.IsValid() && out.IsValid()) {
    row(out.GetRow(), in.GetRow(), width);
    in.Next();
    out.Next();
  }
  return true;
}

// Colour bytes keep their order and alpha is added, so one row routine serves codes 1 to 0 and 6
// to 5.
bool LConvertPacked24To32(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedPixels(destination, source, LGetConvertRowKernels().bgrToBGRA);
}

bool LConvertBGRToBGRA(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedPixels(destination, source, LGetConvertRowKernels().bgrToBGRA);
}

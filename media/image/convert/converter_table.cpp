// The converter table and LImageBuffer::ConvertFrom.
#include <atomic>

#include "media/image/convert/converter_templates.h"
#include "media/image/convert/vimage_yuv.h"

namespace {

// Null means that no such converter is installed. It is atomic because one thread may set it while
// others convert.
std::atomic<LImageBufferConverter> g_yuvMatrixConverter{nullptr};

// Fills the diagonal of the table, where source and destination codes are equal.
constexpr LImageBufferConverter kCopy = LImageBufferCopyPixels;

// Picks the cell at compile time. The pairs 1 to 0 and 6 to 5 go from three bytes to four and have
// their own routine; other unequal pairs use the general template.
template <int S, int D>
constexpr LImageBufferConverter Packed() {
  if constexpr (S == D) return kCopy;
  else if constexpr ((S == 1 && D == 0) || (S == 6 && D == 5)) return LConvertPacked24To32;
  else return LConvertPackedEntry<S, D>;
}

template <int S>
constexpr LImageBufferConverter ToYUY2() {
  if constexpr (S == 0) return LConvertBGRAToYUY2;
  else if constexpr (S == 4) return LConvertRGB555ToYUY2;
  else return LConvertPackedToYUY2<S>;
}

// The B,G,R,A <-> I420 cells try the system library's conversion first
// (never available here: vimage_yuv.h), then run our own.
bool CellBGRAToI420Video(LImageBuffer& destination, const LImageBuffer& source) {
  // The second call runs only if the first returns false, so a true from the library must mean
  // that the picture is complete.
  return LVImageConvertBGRAToI420(destination, source) || LConvertBGRAToI420VideoRange(destination, source);
}
bool CellBGRAToI420Full(LImageBuffer& destination, const LImageBuffer& source) {
  // The library function is the same one as in the video cell and gets no range argument; only the
  // formats of the two images can tell it the range.
  return LVImageConvertBGRAToI420(destination, source) || LConvertBGRAToI420FullRange(destination, source);
}
bool CellI420VideoToBGRA(LImageBuffer& destination, const LImageBuffer& source) {
  return LVImageConvertI420ToBGRA(destination, source) || LConvertI420VideoRangeToBGRA(destination, source);
}
bool CellI420FullToBGRA(LImageBuffer& destination, const LImageBuffer& source) {
  return LVImageConvertI420ToBGRA(destination, source) || LConvertI420FullRangeToBGRA(destination, source);
}

template <int S>
constexpr LImageBufferConverter ToI420() {
  if constexpr (S == 0) return CellBGRAToI420Video;
  else return LConvertPackedToI420<S>;
}

// For sources other than code 0 this gives the same function as ToI420, so the range has to come
// from the destination's format and not from the cell.
template <int S>
constexpr LImageBufferConverter ToI420Full() {
  if constexpr (S == 0) return CellBGRAToI420Full;
  else return LConvertPackedToI420<S>;
}

// Expands to 14 cells in the order of destination codes 0 to 13. One cell too few would still
// compile and shift all later rows, so the count must stay equal to kLPixelFormatCount.
#define PACKED_ROW(S)                                                                                          \
  Packed<S, 0>(), Packed<S, 1>(), Packed<S, 2>(), Packed<S, 3>(), Packed<S, 4>(), Packed<S, 5>(), Packed<S, 6>(), \
      nullptr, ToYUY2<S>(), ToI420<S>(), ToI420Full<S>(), nullptr, nullptr, nullptr

}  // namespace

// The row is the source and the column the destination: YUY2 to I420 is cell 8 * 14 + 9 = 121.
// Null means no direct converter, though ConvertFrom may still go through column 0 and row 0.
// Being constinit, the table is ready before any static constructor runs.
constinit const LImageBufferConverter LImageBufferConverterTable[kLPixelFormatCount * kLPixelFormatCount] = {
    // 0 to 6: packed RGB
    PACKED_ROW(0),
    PACKED_ROW(1),
    PACKED_ROW(2),
    PACKED_ROW(3),
    PACKED_ROW(4),
    PACKED_ROW(5),
    PACKED_ROW(6),
    // 7: 32-bit without converters
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kCopy, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    // 8: YUY2
    LConvertYUY2ToPacked<0>, LConvertYUY2ToPacked<1>, LConvertYUY2ToPacked<2>, LConvertYUY2ToPacked<3>,
    LConvertYUY2ToPacked<4>, nullptr, nullptr, nullptr, kCopy, LConvertYUY2ToI420, nullptr, nullptr, nullptr,
    nullptr,
    // 9: I420 video range
    CellI420VideoToBGRA, LConvertI420ToPacked<1, false>, LConvertI420ToPacked<2, false>,
    LConvertI420ToPacked<3, false>, LConvertI420ToPacked<4, false>, nullptr, LConvertI420ToPacked<6, false>, nullptr,
    LConvertI420ToYUY2,
    kCopy, LConvertI420VideoToFullRange, LConvertI420ToNV12, nullptr, nullptr,
    // 10: I420 full range
    CellI420FullToBGRA, LConvertI420ToPacked<1, true>, LConvertI420ToPacked<2, true>,
    LConvertI420ToPacked<3, true>, LConvertI420ToPacked<4, true>, nullptr, LConvertI420ToPacked<6, true>, nullptr,
    nullptr,
    LConvertI420FullToVideoRange, kCopy, nullptr, nullptr, nullptr,
    // 11: NV12
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LConvertNV12ToI420, nullptr,
    kCopy, nullptr, nullptr,
    // 12: 4-bit palettised
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    kCopy, nullptr,
    // 13: 8-bit
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, kCopy,
};

// Gives direct entries only, so null does not mean that ConvertFrom fails for the pair.
LImageBufferConverter LGetImageBufferConverter(int sourceCode, int destinationCode) {
  if (sourceCode < 0 || sourceCode >= kLPixelFormatCount || destinationCode < 0 ||
      destinationCode >= kLPixelFormatCount)
    return nullptr;
  return LImageBufferConverterTable[sourceCode * kLPixelFormatCount + destinationCode];
}

void LImageBufferSetYUVMatrixConverter(LImageBufferConverter converter) {
  // The release pairs with the acquire in ConvertFrom, so whatever the converter needs must be set
  // up before this call. Passing null turns it off.
  g_yuvMatrixConverter.store(converter, std::memory_order_release);
}

// The caller chooses the target by giving the destination a format beforehand; the source's code
// only picks the route.
bool LImageBuffer::ConvertFrom(const LImageBuffer& source) {
  if (!source.IsValid()) return false;
  // Into itself: nothing to do for its own code; any other code would
  // reallocate the pixels it reads.
  if (&source == this) return true;
  // Loaded once into a local, so a change by another thread cannot put null between the test and
  // the call. It runs before the size and code checks and must make its own; false means carry on
  // here.
  const LImageBufferConverter gpu = g_yuvMatrixConverter.load(std::memory_order_acquire);
  if (gpu != nullptr && gpu(*this, source)) return true;
  if (IsOnGPU()) {
    // The format is copied before Reset and put back after it, as the allocation below needs it.
    const LImageFormat kept = GetFormat();
    Reset();
    SetFormat(kept);
  }
  const LImageFormat own = GetFormat();
  // Passing the destination's own strides keeps a padded layout. A destination with only a format
  // gets its pixels here, before the sizes are compared, so it may end up allocated even when the
  // call fails.
  if (!AllocateWithStrides(own, GetStride(), GetStrideU(), GetStrideV()) || !IsValid()) return false;
  if (!source.IsSameSize(*this)) return false;
  const int from = source.GetPixelFormat(), to = GetPixelFormat();
  // Both codes index the table below, so they must be in range first.
  if (from < 0 || from >= kLPixelFormatCount || to < 0 || to >= kLPixelFormatCount) return false;
  if (const LImageBufferConverter direct = LImageBufferConverterTable[from * kLPixelFormatCount + to])
    return direct(*this, source);
  // For YUY2 to full-range I420 these are cells 8 * 14 + 0 = 112 and 0 * 14 + 10 = 10. If either
  // code is B,G,R,A itself, one of the two is the direct cell already found null, and the call
  // fails.
  const LImageBufferConverter first = LImageBufferConverterTable[from * kLPixelFormatCount + kLPixelFormatBGRA32];
  const LImageBufferConverter second = LImageBufferConverterTable[kLPixelFormatBGRA32 * kLPixelFormatCount + to];
  if (first == nullptr || second == nullptr) return false;
  // The pivot image is kept per thread so that a steady stream of frames
  // through two steps allocates nothing after the first frame.
  thread_local LImageBuffer pivot;
  if (!pivot.Allocate(LImageFormat(kLPixelFormatBGRA32, source.GetWidth(), source.GetHeight()))) return false;
  // The second step is skipped if the first fails, so a half-made pivot does not reach the
  // destination.
  return first(pivot, source) && second(*this, pivot);
}

// Converters between B,G,R,A and the YUV codes, the YUV repacks and the
// range conversions.
#include <array>
#include <cstring>

#include "media/image/convert/converter_templates.h"

bool LConvertBGRAToYUY2(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedToYUY2<0>(destination, source);
}

bool LConvertBGRAToI420VideoRange(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedToI420<0>(destination, source);
}

// Shares one template instance with the video range entry, so this call does not choose the range;
// the reverse direction does choose it, by its second template argument.
bool LConvertBGRAToI420FullRange(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedToI420<0>(destination, source);
}

// Converts only the rows from top up to bottom. The destination must already be valid, since an
// invalid one is refused and not allocated. An empty band (top equal to bottom) returns false, so
// a caller that splits a picture must leave such bands out.
bool LConvertBGRAToI420Rows(LImageBuffer& destination, const LImageBuffer& source, int top, int bottom) {
  if (!destination.IsValid() || destination.IsOnGPU() || source.IsOnGPU() || top >= bottom) return false;
  return LConvertPackedToI420Rows<0>(destination, source, top, bottom);
}

bool LConvertI420VideoRangeToBGRA(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertI420ToPacked<0, false>(destination, source);
}

bool LConvertI420FullRangeToBGRA(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertI420ToPacked<0, true>(destination, source);
}

bool LConvertRGB555ToYUY2(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertPackedToYUY2<4>(destination, source);
}

// Needs a destination that is already I420 and of the source's size. Any mismatch returns false
// before a byte is written.
bool LConvertYUY2ToI420(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != kLPixelFormatYUY2 || destination.GetPixelFormat() != kLPixelFormatI420 ||
      !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  const LYUY2ToI420RowPairFn row = LGetConvertRowKernels().yuy2ToI420;
  const int width = source.GetWidth();
  // Two luma rows share one chroma row, which j0 / 2 picks: rows 4 and 5 both feed chroma row 2.
  LForEachRowPair(source.GetHeight(), [&](int j0, int j1) {
    row(s.Row(0, j0), s.Row(0, j1), d.Row(0, j0), d.Row(0, j1), d.Row(1, j0 / 2), d.Row(2, j0 / 2), width);
  });
  return true;
}

// Allocates the destination only when it is not valid. A valid one of another format or size is
// refused, not replaced.
bool LConvertI420ToYUY2(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != kLPixelFormatI420) return false;
  if (!destination.IsValid() && !destination.Allocate(LImageFormat(kLPixelFormatYUY2, source.GetWidth(), source.GetHeight())))
    return false;
  if (destination.GetPixelFormat() != kLPixelFormatYUY2 || !source.IsSameSize(destination)) return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  const LI420ToYUY2RowFn row = LGetConvertRowKernels().i420ToYUY2;
  // YUY2 carries chroma in every row, so I420 chroma rows are used again: for a height of 5, rows
  // 0 to 4 take chroma rows 0, 0, 1, 1, 2.
  for (int j = 0; j < source.GetHeight(); ++j)
    row(s.Row(0, j), s.Row(1, j / 2), s.Row(2, j / 2), d.Row(0, j), source.GetWidth());
  return true;
}

namespace {

using ByteTable = std::array<uint8_t, 256>;

constexpr uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Builds one range table at compile time, in fixed point with 10 fraction bits. Each offset
// includes 512, half a step, so that the shift rounds to the nearest value.
constexpr ByteTable MakeTable(int kind) {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) {
    switch (kind) {
      // 16 gives 512 >> 10 = 0 and 235 gives 261560 >> 10 = 255. Codes beyond those two leave the
      // byte range, hence the clamp: 255 gives 278, which would wrap to 22.
      case 0: t[c] = Clamp((1192 * c - 18560) >> 10); break;           // video to full, luma
      // The midpoint stays in place, so grey gains no tint: 128 gives 131584 >> 10 = 128.
      case 1: t[c] = Clamp((1161 * c - 17024) >> 10); break;           // video to full, chroma
      // Needs no clamp: the results run from 16896 >> 10 = 16 for 0 to 241041 >> 10 = 235 for 255.
      case 2: t[c] = uint8_t((879 * c + 16896) >> 10); break;          // full to video, luma
      // For 0 the formula would give 16000 >> 10 = 15, below the video minimum of 16, so the low
      // end is set by hand. The high end fits: 255 gives 246265 >> 10 = 240.
      default: t[c] = c <= 1 ? 16 : uint8_t((903 * c + 16000) >> 10);  // full to video, chroma
    }
  }
  return t;
}

// constinit makes the compiler reject a table that needs run-time setup, so the tables are ready
// before any static constructor runs.
constinit const ByteTable kVideoToFullLuma = MakeTable(0);
constinit const ByteTable kVideoToFullChroma = MakeTable(1);
constinit const ByteTable kFullToVideoLuma = MakeTable(2);
constinit const ByteTable kFullToVideoChroma = MakeTable(3);

// Shared body of both range conversions: plane 0 goes through the luma table, planes 1 and 2
// through the chroma table. The tables have 256 entries, so any byte is a valid index. The
// destination must already have the expected format and size.
bool ConvertRange(LImageBuffer& destination, const LImageBuffer& source, int sourceCode, int destinationCode,
                  const ByteTable& luma, const ByteTable& chroma) {
  if (source.GetPixelFormat() != sourceCode || destination.GetPixelFormat() != destinationCode ||
      !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  // The chroma width rounds up, so an odd last column keeps its sample: a width of 5 has 3.
  const int width = source.GetWidth(), cw = (width + 1) / 2;
  for (int j = 0; j < source.GetHeight(); ++j) {
    const uint8_t* in = s.Row(0, j);
    uint8_t* out = d.Row(0, j);
    for (int x = 0; x < width; ++x) out[x] = luma[in[x]];
  }
  for (int p = 1; p <= 2; ++p) {
    for (int j = 0; j < source.GetChromaHeight(); ++j) {
      const uint8_t* in = s.Row(p, j);
      uint8_t* out = d.Row(p, j);
      for (int x = 0; x < cw; ++x) out[x] = chroma[in[x]];
    }
  }
  return true;
}

}  // namespace

bool LConvertI420VideoToFullRange(LImageBuffer& destination, const LImageBuffer& source) {
  return ConvertRange(destination, source, kLPixelFormatI420, kLPixelFormatI420Full, kVideoToFullLuma,
                      kVideoToFullChroma);
}

bool LConvertI420FullToVideoRange(LImageBuffer& destination, const LImageBuffer& source) {
  return ConvertRange(destination, source, kLPixelFormatI420Full, kLPixelFormatI420, kFullToVideoLuma,
                      kFullToVideoChroma);
}

namespace {

// The luma plane: one copy when neither side pads its rows.
void CopyLumaPlane(const LImagePlanes& d, const LImagePlanes& s, int width, int height) {
  // A single copy works only if both planes are tightly packed. With a width of 100 and a stride
  // of 112 on one side, it would mix padding into the pixels and shift the later rows.
  if (d.stride[0] == uint64_t(width) && s.stride[0] == uint64_t(width)) {
    std::memcpy(d.plane[0], s.plane[0], size_t(width) * size_t(height));
    return;
  }
  for (int row = 0; row < height; ++row) std::memcpy(d.Row(0, row), s.Row(0, row), size_t(width));
}

}  // namespace

bool LConvertNV12ToI420(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != kLPixelFormatNV12 || !source.IsValid()) return false;
  const int width = source.GetWidth(), height = source.GetHeight();
  // A destination already laid out as I420 of the source's size keeps its
  // layout; otherwise rows of a multiple of 16 bytes.
  if (!(destination.IsValid() && destination.GetPixelFormat() == kLPixelFormatI420 &&
        destination.IsSameSize(source))) {
    LImageFormat format(kLPixelFormatI420, width, height);
    format.AlignStrides(16);
    if (!destination.AllocateWithStrides(format, format.LImageFormat::GetStride(), format.LImageFormat::GetStrideU(),
                                         format.LImageFormat::GetStrideV()))
      return false;
  }
  LImagePlanes s, d;
  // The planes are fetched only now, because an allocation above would leave earlier pointers and
  // strides stale.
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  CopyLumaPlane(d, s, width, height);
  const LSplitUVRowFn split = LGetConvertRowKernels().splitUV;
  const int cw = destination.GetChromaWidth();
  // cw counts U,V pairs: each step reads 2 * cw interleaved bytes and writes cw to each chroma
  // plane.
  for (int j = 0; j < destination.GetChromaHeight(); ++j) split(s.Row(1, j), d.Row(1, j), d.Row(2, j), cw);
  return true;
}

bool LConvertI420ToNV12(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != kLPixelFormatI420 || !source.IsValid()) return false;
  const int width = source.GetWidth(), height = source.GetHeight();
  if (!(destination.IsValid() && destination.GetPixelFormat() == kLPixelFormatNV12 &&
        destination.IsSameSize(source)) &&
      !destination.Allocate(LImageFormat(kLPixelFormatNV12, width, height)))
    return false;
  const uint8_t magenta[4] = {0xFF, 0x00, 0xFF, 0xFF};
  LImagePlanes s, d;
  // The destination is opened first so that it can be painted magenta when the source's planes
  // cannot be had. A false result can therefore leave a changed destination behind.
  if (!LGetImagePlanes(destination, true, d)) return false;
  if (!LGetImagePlanes(source, false, s)) {
    destination.Fill(magenta);
    return false;
  }
  const LMergeUVRowFn merge = LGetConvertRowKernels().mergeUV;
  const int cw = destination.GetChromaWidth();
  // Takes the smaller chroma height, so that neither image is accessed past its last chroma row.
  const int rows = destination.GetChromaHeight() < source.GetChromaHeight() ? destination.GetChromaHeight()
                                                                             : source.GetChromaHeight();
  CopyLumaPlane(d, s, width, height);
  for (int j = 0; j < rows; ++j) merge(s.Row(1, j), s.Row(2, j), d.Row(1, j), cw);
  return true;
}

// Unlike LConvertI420ToNV12, this needs a destination already allocated as NV12 in the source's
// size. The coefficients are fixed to video range.
bool LConvertBGRAToNV12(LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetPixelFormat() != kLPixelFormatBGRA32 || destination.GetPixelFormat() != kLPixelFormatNV12 ||
      !source.IsSameSize(destination))
    return false;
  LImagePlanes s, d;
  if (!LGetImagePlanes(source, false, s) || !LGetImagePlanes(destination, true, d)) return false;
  const LBGRAToNV12RowPairFn row = LGetConvertRowKernels().bgraToNV12;
  const int width = source.GetWidth();
  LForEachRowPair(source.GetHeight(), [&](int j0, int j1) {
    row(s.Row(0, j0), s.Row(0, j1), d.Row(0, j0), d.Row(0, j1), d.Row(1, j0 / 2), width, kLYCbCrVideoRange);
  });
  return true;
}

bool LConvertNV12ToBGRA(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertNV12ToPacked<kLPixelFormatBGRA32>(destination, source);
}

bool LConvertNV12ToBGR24(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertNV12ToPacked<kLPixelFormatBGR24>(destination, source);
}

bool LConvertNV12ToRGB24(LImageBuffer& destination, const LImageBuffer& source) {
  return LConvertNV12ToPacked<kLPixelFormatRGB24>(destination, source);
}

// Returns null for a pair it does not know, so the caller must test the result. The I420 and NV12
// repacks are not offered here, although they exist above.
LImageBufferConverter LGetNV12Converter(int from, int to) {
  if (from == kLPixelFormatBGRA32 && to == kLPixelFormatNV12) return LConvertBGRAToNV12;
  if (from != kLPixelFormatNV12) return nullptr;
  switch (to) {
    case kLPixelFormatBGRA32: return LConvertNV12ToBGRA;
    case kLPixelFormatBGR24: return LConvertNV12ToBGR24;
    case kLPixelFormatRGB24: return LConvertNV12ToRGB24;
    default: return nullptr;
  }
}

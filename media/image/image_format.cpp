/*
 * Works out how the pixels of an image lie in memory from its format code and size: row bytes,
 * chroma plane sizes and total bytes. The constructors and Set overloads store code and size
 * first, because the layout helpers read them from the members; UpdateStrides and SetPlaneLayout,
 * where called, then fill the row and chroma fields. A stored chroma size of 0 means not set, and
 * the chroma getters derive it instead. The GetDefault methods ignore the stored layout, while
 * GetImageSize goes by the stored row bytes. Pixel aspect plays no part in the layout and survives
 * both Set and Reset.
 */
#include "media/image/image_format.h"


namespace {

// Both tables are indexed by the format code, so their order must follow the enum. The 4-bit code
// has 4 bits here but a whole byte in the second table, which makes its aligned rows wider than
// its default rows.
constexpr int kBitsPerPixel[kLPixelFormatCount] = {32, 24, 16, 16, 16, 32, 24, 32, 16, 0, 0, 0, 4, 8};
constexpr int kBytesPerPixel[kLPixelFormatCount] = {4, 3, 2, 2, 2, 4, 3, 4, 2, 0, 0, 0, 1, 1};

// The casts through uint8_t stop a negative char from spreading sign bits over the higher bytes.
// The first character lands in the top byte: 'y420' gives 0x79343230.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

}  // namespace

int LPixelFormatBitsPerPixel(LPixelFormat format) {
  return (format >= 0 && format < kLPixelFormatCount) ? kBitsPerPixel[format] : 0;
}

int LPixelFormatBytesPerPixel(LPixelFormat format) {
  return (format >= 0 && format < kLPixelFormatCount) ? kBytesPerPixel[format] : 0;
}

// Both 24-bit codes share the plain number 24. The 16-bit codes, the palettised and gray codes and
// kLPixelFormatNone fall to the default and ask for 'BGRA'.
uint32_t LPixelFormatGetFourCC(LPixelFormat format) {
  switch (format) {
    case kLPixelFormatBGR24:
    case kLPixelFormatRGB24:
      return 24;
    case kLPixelFormatYUY2:
      return FourCC('y', 'u', 'v', 's');
    case kLPixelFormatI420:
      return FourCC('y', '4', '2', '0');
    case kLPixelFormatI420Full:
      return FourCC('f', '4', '2', '0');
    case kLPixelFormatNV12:
      return FourCC('4', '2', '0', 'v');
    default:
      return FourCC('B', 'G', 'R', 'A');
  }
}

LImageFormat::LImageFormat()
    : m_pixelFormat(kLPixelFormatNone),
      m_width(0),
      m_height(0),
      m_pixelAspect{1, 1},
      m_resolutionX(0),
      m_resolutionY(0),
      m_rowBytes{0, 0, 0},
      m_chromaWidth{0, 0},
      m_chromaHeight{0, 0},
      m_indirect(0) {}

LImageFormat::LImageFormat(int format, int width, int height) : LImageFormat() {
  m_pixelFormat = static_cast<LPixelFormat>(format);
  m_width = width;
  m_height = height;
  UpdateStrides();
}

// Stores the stride as given without calling SetPlaneLayout, so a planar image built here has
// chroma row bytes of 0, unlike one filled by the Set overload with the same arguments.
LImageFormat::LImageFormat(int format, int width, int height, uint64_t stride) : LImageFormat() {
  m_pixelFormat = static_cast<LPixelFormat>(format);
  m_width = width;
  m_height = height;
  m_rowBytes[0] = stride;
}

// Takes the three strides word for word: a 0 stays 0 and is not replaced by a default, and the
// chroma sizes are left to the getters.
LImageFormat::LImageFormat(int format, int width, int height, const uint64_t strides[3], int indirect)
    : LImageFormat() {
  m_pixelFormat = static_cast<LPixelFormat>(format);
  m_width = width;
  m_height = height;
  m_rowBytes[0] = strides[0];
  m_rowBytes[1] = strides[1];
  m_rowBytes[2] = strides[2];
  m_indirect = indirect;
}

void LImageFormat::Set(int format, int width, int height) {
  m_pixelFormat = static_cast<LPixelFormat>(format);
  m_width = width;
  m_height = height;
  // This overload clears the mark, whereas the one with a single stride leaves it as it was.
  m_indirect = 0;
  UpdateStrides();
}

void LImageFormat::Set(int format, int width, int height, uint64_t stride) {
  m_pixelFormat = static_cast<LPixelFormat>(format);
  m_width = width;
  m_height = height;
  // Needed for packed formats, whose first row length SetPlaneLayout leaves untouched.
  m_rowBytes[0] = stride;
  SetPlaneLayout(stride, 0, 0);
}

void LImageFormat::Set(int format, int width, int height, const uint64_t strides[3], int indirect) {
  m_pixelFormat = static_cast<LPixelFormat>(format);
  m_width = width;
  m_height = height;
  m_rowBytes[0] = strides[0];
  SetPlaneLayout(strides[0], strides[1], strides[2]);
  m_indirect = indirect;
}

void LImageFormat::Reset() {
  m_pixelFormat = kLPixelFormatNone;
  m_width = 0;
  m_height = 0;
  m_resolutionX = 0;
  m_resolutionY = 0;
  m_rowBytes[0] = m_rowBytes[1] = m_rowBytes[2] = 0;
  m_chromaWidth[0] = m_chromaWidth[1] = 0;
  m_chromaHeight[0] = m_chromaHeight[1] = 0;
  m_indirect = 0;
}

// Adding 1 in 64 bits before halving rounds odd widths up, 5 to 3, without overflow at the largest
// int. The three getters below follow the same rule.
int LImageFormat::GetChromaWidth() const {
  if (m_chromaWidth[0] != 0) return m_chromaWidth[0];
  return m_width == 0 ? 0 : int((int64_t(m_width) + 1) / 2);
}

int LImageFormat::GetChromaWidthV() const {
  if (m_chromaWidth[1] != 0) return m_chromaWidth[1];
  return m_width == 0 ? 0 : int((int64_t(m_width) + 1) / 2);
}

int LImageFormat::GetChromaHeight() const {
  if (m_chromaHeight[0] != 0) return m_chromaHeight[0];
  return m_height == 0 ? 0 : int((int64_t(m_height) + 1) / 2);
}

int LImageFormat::GetChromaHeightV() const {
  if (m_chromaHeight[1] != 0) return m_chromaHeight[1];
  return m_height == 0 ? 0 : int((int64_t(m_height) + 1) / 2);
}

// For three pixels of 24 bits: 72 bits make 9 bytes, which round up to 12. Planar luma rows are
// one byte per pixel with no padding.
uint64_t LImageFormat::GetDefaultStride() const {
  if (IsPlanar()) return uint64_t(int64_t(m_width));
  // Whole bytes per row, rounded up so that the last pixel of a 4-bit row of
  // odd width has its half byte, then rounded down to a multiple of 4 after
  // adding 3 (a multiple of 4 that holds the row).
  uint64_t bits = uint64_t(int64_t(m_width)) * uint64_t(LPixelFormatBitsPerPixel(m_pixelFormat));
  return (((bits + 7) / 8) + 3) & ~uint64_t(3);
}

uint64_t LImageFormat::GetDefaultStrideU() const {
  if (!IsPlanar() || m_width == 0) return 0;
  // U and V alternate in one row, so a width of 5 needs three pairs, or 6 bytes.
  if (m_pixelFormat == kLPixelFormatNV12) return uint64_t((int64_t(m_width) + 1) & ~int64_t(1));
  return uint64_t((int64_t(m_width) + 1) / 2);
}

uint64_t LImageFormat::GetDefaultStrideV() const {
  if ((m_pixelFormat == kLPixelFormatI420 || m_pixelFormat == kLPixelFormatI420Full) && m_width != 0)
    return uint64_t((int64_t(m_width) + 1) / 2);
  return 0;
}

uint64_t LImageFormat::GetImageSize() const {
  uint64_t lumaRows = uint64_t(int64_t(m_height));
  // The luma plane is counted with an even number of rows. For 5x3 with default strides that is 4
  // x 5 luma bytes plus 2 x 6 chroma bytes, 32 in total.
  if (m_pixelFormat == kLPixelFormatNV12) lumaRows = (lumaRows + 1) & ~uint64_t(1);
  uint64_t chromaRows = uint64_t(int64_t(GetChromaHeight()));
  // Row bytes may come from outside: a size that does not fit in 64 bits is
  // the largest value, never a wrapped small one.
  uint64_t size = 0, u = 0, v = 0;
  if (__builtin_mul_overflow(lumaRows, m_rowBytes[0], &size) || __builtin_mul_overflow(chromaRows, m_rowBytes[1], &u) ||
      __builtin_mul_overflow(chromaRows, m_rowBytes[2], &v) || __builtin_add_overflow(size, u, &size) ||
      __builtin_add_overflow(size, v, &size))
    return UINT64_MAX;
  return size;
}

// A result of 0 therefore means either an empty layout or one too large for 32 bits.
uint32_t LImageFormat::GetImageSize32() const {
  uint64_t size = GetImageSize();
  return size < (uint64_t(1) << 32) ? uint32_t(size) : 0;
}

// Needs no overflow checks for sizes of 0 or more: at most 4 bytes per pixel over two 31-bit
// dimensions stays below 2^64.
uint64_t LImageFormat::GetDefaultImageSize() const {
  uint64_t lumaRows = uint64_t(int64_t(m_height));
  if (m_pixelFormat == kLPixelFormatNV12) lumaRows = (lumaRows + 1) & ~uint64_t(1);
  uint64_t chromaRows = m_height == 0 ? 0 : uint64_t((int64_t(m_height) + 1) / 2);
  return lumaRows * GetDefaultStride() + chromaRows * GetDefaultStrideU() + chromaRows * GetDefaultStrideV();
}

uint32_t LImageFormat::GetDefaultImageSize32() const {
  uint64_t size = GetDefaultImageSize();
  return size < (uint64_t(1) << 32) ? uint32_t(size) : 0;
}

void LImageFormat::UpdateStrides() {
  if (IsPlanar()) {
    SetPlaneLayout(0, 0, 0);
    return;
  }
  m_rowBytes[0] = GetDefaultStride();
  m_rowBytes[1] = m_rowBytes[2] = 0;
  m_chromaWidth[0] = m_chromaWidth[1] = 0;
  m_chromaHeight[0] = m_chromaHeight[1] = 0;
}

// Relies on code, width and height being up to date. Chroma sizes come from the image size,
// whatever strides are passed.
void LImageFormat::SetPlaneLayout(uint64_t stride0, uint64_t stride1, uint64_t stride2) {
  const bool planar = IsPlanar();
  if (m_width == 0 || m_height == 0 || !planar) {
    // A packed row length belongs to the caller and is kept; an empty planar image loses all three
    // row lengths, even explicit ones.
    if (planar) m_rowBytes[0] = 0;
    m_rowBytes[1] = m_rowBytes[2] = 0;
    m_chromaWidth[0] = m_chromaWidth[1] = 0;
    m_chromaHeight[0] = m_chromaHeight[1] = 0;
    return;
  }
  const int cw = int((int64_t(m_width) + 1) / 2);
  const int ch = int((int64_t(m_height) + 1) / 2);
  m_rowBytes[0] = stride0 ? stride0 : uint64_t(int64_t(m_width));
  if (m_pixelFormat == kLPixelFormatNV12) {
    m_chromaWidth[0] = cw;
    m_chromaWidth[1] = 0;
    m_chromaHeight[0] = ch;
    m_chromaHeight[1] = 0;
    m_rowBytes[1] = stride1 ? stride1 : uint64_t((int64_t(m_width) + 1) & ~int64_t(1));
    // NV12 has two planes, so a third stride passed in is dropped.
    m_rowBytes[2] = 0;
  } else {
    m_chromaWidth[0] = m_chromaWidth[1] = cw;
    m_chromaHeight[0] = m_chromaHeight[1] = ch;
    m_rowBytes[1] = stride1 ? stride1 : uint64_t(cw);
    m_rowBytes[2] = stride2 ? stride2 : uint64_t(cw);
  }
}

// Starts again from the unpadded row, so an explicit stride set earlier is lost. The mask works
// for powers of two: 15 bytes aligned to 64 give (15 + 63) & ~63 = 64.
void LImageFormat::AlignStrides(uint64_t alignment) {
  if (alignment == 0) return;
  const uint64_t mask = alignment - 1;
  if (!IsPlanar()) {
    uint64_t bytes = uint64_t(int64_t(m_width)) * uint64_t(LPixelFormatBytesPerPixel(m_pixelFormat));
    m_rowBytes[0] = (bytes + mask) & ~mask;
    return;
  }
  SetPlaneLayout(0, 0, 0);
  // A third row length of 0, as NV12 has, stays 0 under the rounding.
  for (uint64_t& r : m_rowBytes) r = (r + mask) & ~mask;
}

// A rejected aspect leaves the previous one in place, which keeps zero and negative terms out of
// the later divisions.
void LImageFormat::SetPixelAspect(LRational aspect) {
  if (aspect.numerator <= 0 || aspect.denominator <= 0) return;
  aspect.Reduce();
  m_pixelAspect = aspect;
}

// One side grows and the other stays, so no pixels are given up. With 40:33, a width of 720
// becomes 28800 / 33 = 872, the fraction being cut off. If either term is 0 the size is kept.
void LImageFormat::MakeSquarePixels() {
  const int num = m_pixelAspect.numerator;
  const int den = m_pixelAspect.denominator;
  if (num == den) return;
  if (num != 0 && den != 0) {
    // Signed 32-bit products as the format has always computed them; wrap
    // explicitly rather than through undefined overflow.
    if (num > den)
      m_width = int(uint32_t(num) * uint32_t(m_width)) / den;
    else
      m_height = int(uint32_t(den) * uint32_t(m_height)) / num;
  }
  m_pixelAspect = LRational{1, 1};
}

LRational LImageFormat::GetDisplayAspectRatio() const {
  if (m_width == 0 || m_height == 0) return LRational{0, 0};
  LRational result;
  if (m_pixelAspect.numerator != 0 && m_pixelAspect.denominator != 0) {
    // 64-bit products hold two full ints. For 720x576 at 64:45 they are 46080 and 25920, which
    // reduce to 16:9.
    int64_t num = int64_t(m_pixelAspect.numerator) * m_width;
    int64_t den = int64_t(m_pixelAspect.denominator) * m_height;
    LRationalReduceTo(&result, num, den, 2147483647);
  } else {
    result = LRational{m_width, m_height};
  }
  result.Reduce();
  return result;
}

bool LImageFormat::IsSameDisplayAspectRatio(const LImageFormat& a, const LImageFormat& b) {
  LRational ra = a.GetDisplayAspectRatio();
  LRational rb = b.GetDisplayAspectRatio();
  bool zeroA = ra.numerator == 0 && ra.denominator == 0;
  bool zeroB = rb.numerator == 0 && rb.denominator == 0;
  // Has to come before the cross product: with 0:0 on one side both products would be 0 and match
  // whatever the other side holds. Two empty sizes count as the same.
  if (zeroA || zeroB) return zeroA == zeroB;
  return uint32_t(ra.denominator) * uint32_t(rb.numerator) == uint32_t(ra.numerator) * uint32_t(rb.denominator);
}

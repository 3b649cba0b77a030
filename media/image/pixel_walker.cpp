/*
 * Turns an orientation into a start address and two signed byte steps, so that one loop can walk
 * rows or columns in either direction. SetUp works these out; Advance and Back then move m_current
 * by the pixel step and apply m_lineWrap where a line ends, while Seek computes the address afresh
 * from m_start. Tables indexed by format code supply the read and write routines, with magenta
 * reads and empty writes as fallbacks. The walker keeps a raw pointer into the image, so the pixel
 * memory has to outlive it, and a writer needs a successful attach before its first Write.
 */
#include "media/image/pixel_walker.h"

#include <cstdlib>
#include <cstring>

#include "media/image/image_buffer.h"

namespace {

constexpr uint32_t kOpaqueMagenta = 0xFFFF00FFu;

// Widening to 8 bits rounds v x 255 / 31 (or / 63) to nearest, halves up.
constexpr uint32_t Widen5(uint32_t v) { return (v * 255 + 15) / 31; }
// For 11 this gives (2805 + 31) / 63 = 45, where repeating the top bits would give 44.
constexpr uint32_t Widen6(uint32_t v) { return (v * 255 + 31) / 63; }

constexpr uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | (g << 8) | (r << 16) | (a << 24); }

uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Store16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

uint32_t ReadBGRA(const uint8_t* p) { return Pack(p[0], p[1], p[2], p[3]); }
uint32_t ReadBGR(const uint8_t* p) { return Pack(p[0], p[1], p[2], 255); }
uint32_t ReadRGB565(const uint8_t* p) {
  uint32_t w = Load16(p);
  return Pack(Widen5(w & 31), Widen6((w >> 5) & 63), Widen5(w >> 11), 255);
}
uint32_t ReadARGB1555(const uint8_t* p) {
  uint32_t w = Load16(p);
  return Pack(Widen5(w & 31), Widen5((w >> 5) & 31), Widen5((w >> 10) & 31), (w & 0x8000) ? 255 : 0);
}
uint32_t ReadRGB555(const uint8_t* p) {
  uint32_t w = Load16(p);
  return Pack(Widen5(w & 31), Widen5((w >> 5) & 31), Widen5((w >> 10) & 31), 255);
}
uint32_t ReadRGBA(const uint8_t* p) { return Pack(p[2], p[1], p[0], p[3]); }
uint32_t ReadRGB(const uint8_t* p) { return Pack(p[2], p[1], p[0], 255); }
uint32_t ReadMagenta(const uint8_t*) { return kOpaqueMagenta; }
// The grey byte comes back alone in the low byte, with the upper three bytes 0: 200 reads as
// 0x000000C8, not as an opaque grey.
uint32_t ReadGray(const uint8_t* p) { return p[0]; }

constexpr LImagePixelReadRoutine kReadTable[kLPixelFormatCount] = {
    ReadBGRA, ReadBGR, ReadRGB565, ReadARGB1555, ReadRGB555, ReadRGBA, ReadRGB,
    ReadMagenta, ReadMagenta, ReadMagenta, ReadMagenta, ReadMagenta, ReadMagenta, ReadGray};

void WriteNothing(uint8_t*, const uint8_t*) {}
void WriteBGRA(uint8_t* p, const uint8_t* c) { std::memcpy(p, c, 4); }
void WriteBGR(uint8_t* p, const uint8_t* c) {
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
}
// Dropping the low bits undoes the rounded widening of the read: a 5-bit 3 reads as 25, and 25 >>
// 3 is 3 again.
void WriteRGB565(uint8_t* p, const uint8_t* c) {
  Store16(p, uint16_t(((c[2] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[0] >> 3)));
}
// Alpha from 0x80 up sets the top bit, 0x7F and below clears it. Code 4 shares this routine, and
// ReadRGB555 ignores that bit.
void WriteARGB1555(uint8_t* p, const uint8_t* c) {
  Store16(p, uint16_t(((c[3] >> 7) << 15) | ((c[2] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[0] >> 3)));
}
void WriteRGBA(uint8_t* p, const uint8_t* c) {
  p[0] = c[2];
  p[1] = c[1];
  p[2] = c[0];
  p[3] = c[3];
}
void WriteRGB(uint8_t* p, const uint8_t* c) {
  p[0] = c[2];
  p[1] = c[1];
  p[2] = c[0];
}
void WriteGray(uint8_t* p, const uint8_t* c) { p[0] = c[0]; }

// Indexed by code + 1; the first entry serves code -1.
constexpr LImagePixelWriteRoutine kWriteTable[kLPixelFormatCount + 1] = {
    WriteNothing, WriteBGRA,    WriteBGR,     WriteRGB565,  WriteARGB1555, WriteARGB1555, WriteRGBA, WriteRGB,
    WriteNothing, WriteNothing, WriteNothing, WriteNothing, WriteNothing,  WriteNothing,  WriteGray};

constexpr int kWalkerBytesPerPixel[kLPixelFormatCount] = {4, 3, 2, 2, 2, 4, 3, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

LImagePixelReadRoutine LGetPixelReadRoutine(int code) {
  return (code >= 0 && code < kLPixelFormatCount) ? kReadTable[code] : ReadMagenta;
}

LImagePixelWriteRoutine LGetPixelWriteRoutine(int code) {
  return (code >= -1 && code < kLPixelFormatCount) ? kWriteTable[code + 1] : WriteNothing;
}

int LPixelWalkerBytesPerPixel(int code) {
  return (code >= 0 && code < kLPixelFormatCount) ? kWalkerBytesPerPixel[code] : 1;
}

// A count of 0 makes HasMore false and Advance do nothing. ReadMagenta never looks at its pointer,
// so ReadPixel on an emptied walker returns magenta although m_current is null.
void LImagePixelWalker::Empty() {
  m_count = 0;
  m_pixelsPerLine = 0;
  m_lineWrap = 0;
  m_pixelStep = 0;
  m_lineStep = 0;
  m_index = 0;
  m_current = nullptr;
  m_column = 0;
  m_read = ReadMagenta;
  m_start = nullptr;
}

// Emptying first means that a refused call, an unknown orientation included, leaves no pixels to
// visit. The signs of width, height and rowBytes are dropped; direction comes from the orientation
// alone. The row size has to fit in an int.
bool LImagePixelWalker::SetUp(uint8_t* base, int code, int64_t rowBytes, int width, int height, int orientation) {
  Empty();
  if (base == nullptr || rowBytes == 0 || width == 0 || height == 0) return false;
  const int w = std::abs(width);
  const int h = std::abs(height);
  const int r = int(rowBytes < 0 ? -rowBytes : rowBytes);
  const int b = LPixelWalkerBytesPerPixel(code);
  // Offsets and the line wrap span the whole image, which may exceed 2 GB
  // even though each row and step fits in an int.
  const int64_t lastColumn = int64_t(w - 1) * b;
  const int64_t lastRow = int64_t(r) * (h - 1);
  int64_t start = 0;
  switch (orientation) {
    case 0: start = 0; m_pixelStep = b; m_lineStep = r; m_pixelsPerLine = w; break;
    case 1: start = lastColumn; m_pixelStep = r; m_lineStep = -b; m_pixelsPerLine = h; break;
    case 2: start = lastRow + lastColumn; m_pixelStep = -b; m_lineStep = -r; m_pixelsPerLine = w; break;
    case 3: start = lastRow; m_pixelStep = -r; m_lineStep = b; m_pixelsPerLine = h; break;
    case 4: start = 0; m_pixelStep = r; m_lineStep = b; m_pixelsPerLine = h; break;
    case 5: start = lastRow; m_pixelStep = b; m_lineStep = -r; m_pixelsPerLine = w; break;
    case 6: start = lastRow + lastColumn; m_pixelStep = -r; m_lineStep = -b; m_pixelsPerLine = h; break;
    case 7: start = lastColumn; m_pixelStep = -b; m_lineStep = r; m_pixelsPerLine = w; break;
    default: return false;
  }
  m_count = uint32_t(w) * uint32_t(h);
  // The wrap is added after the last pixel step of a line. For a 3 x 2 one-byte image with rows of
  // 4 bytes, orientation 1 starts at offset 2 with steps 4 and -1, so the wrap is -1 - 4 x 2 = -9:
  // offsets run 2, 6, then 6 + 4 - 9 = 1.
  m_lineWrap = int64_t(m_lineStep) - int64_t(m_pixelStep) * m_pixelsPerLine;
  m_start = m_current = base + start;
  m_read = LGetPixelReadRoutine(code);
  return true;
}

bool LImagePixelWalker::Attach(const LImageBuffer& image, int orientation) {
  Empty();
  if (!image.IsValid() || image.GetStride() > 0x7FFFFFFEu) return false;
  const uint8_t* data = image.GetData();
  if (data == nullptr) return false;
  return SetUp(const_cast<uint8_t*>(data), image.GetPixelFormat(), int64_t(image.GetStride()), image.GetWidth(),
               image.GetHeight(), orientation);
}

bool LImagePixelWalker::AttachRect(const LImageBuffer& image, int x, int y, int width, int height,
                                   int orientation) {
  Empty();
  if (!image.IsValid() || image.GetRequiredSize() > 0x7FFFFFFEu) return false;
  // Subtracting the size from the image's extent avoids the int overflow that x + width could
  // cause for a large x.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > image.GetWidth() - width ||
      y > image.GetHeight() - height)
    return false;
  const uint8_t* data = image.GetData();
  if (data == nullptr) return false;
  // The base moves to the rectangle's corner but the stride stays the whole image's, so line steps
  // skip the pixels outside the rectangle.
  uint8_t* base = const_cast<uint8_t*>(data) + uint64_t(x) * LPixelWalkerBytesPerPixel(image.GetPixelFormat()) +
                  uint64_t(y) * image.GetStride();
  return SetUp(base, image.GetPixelFormat(), int64_t(image.GetStride()), width, height, orientation);
}

void LImagePixelWalker::Back() {
  // Stepping back from the first pixel parks the index at 0xFFFFFFFF, which is never below
  // m_count: HasMore turns false, and Advance and further Back calls do nothing until a Seek or a
  // new attach.
  if (m_index == 0) {
    m_index = uint32_t(-1);
    return;
  }
  if (m_index == uint32_t(-1)) return;
  --m_index;
  // At the start of a line the wrap is taken off as well, the reverse of what Advance added.
  if (m_column == 0) {
    m_column = m_pixelsPerLine - 1;
    m_current -= m_lineWrap;
  } else {
    --m_column;
  }
  m_current -= m_pixelStep;
}

// x counts along a line and y counts lines in walking order, not image order: in orientation 1,
// Seek(0, 1) is the top of the second column from the right. The caller keeps both in range.
void LImagePixelWalker::Seek(int x, int y) {
  m_column = x;
  m_current = m_start + int64_t(x) * m_pixelStep + int64_t(y) * m_lineStep;
  m_index = uint32_t(x) + uint32_t(y) * uint32_t(m_pixelsPerLine);
}

uint32_t LImagePixelWalker::ReadMany(uint32_t* values, uint32_t n) {
  uint32_t read = 0;
  while (read < n && HasMore()) {
    values[read++] = ReadPixel();
    Advance();
  }
  return read;
}

// A null writable pointer returns before the walker is emptied, so an earlier attachment stays in
// place. The write routine is replaced only once the walker has attached.
bool LImagePixelWriter::Attach(LImageBuffer& image, int orientation) {
  if (image.GetWritableData() == nullptr || !LImagePixelWalker::Attach(image, orientation)) return false;
  m_write = LGetPixelWriteRoutine(image.GetPixelFormat());
  return true;
}

bool LImagePixelWriter::AttachRect(LImageBuffer& image, int x, int y, int width, int height, int orientation) {
  if (image.GetWritableData() == nullptr || !LImagePixelWalker::AttachRect(image, x, y, width, height, orientation))
    return false;
  m_write = LGetPixelWriteRoutine(image.GetPixelFormat());
  return true;
}

// LImagePixelWalker visits every pixel of an image (or of a rectangle of it)
// in one of eight orientations, reading each as B, G, R, A whatever the pixel
// format; LImagePixelWriter writes with a per-format routine.
#pragma once

#include <cstdint>

class LImageBuffer;

// Reads one pixel as a 32-bit value whose bytes in memory are B, G, R, A.
using LImagePixelReadRoutine = uint32_t (*)(const uint8_t* pixel);
// Writes colour (four bytes B, G, R, A) into one pixel.
using LImagePixelWriteRoutine = void (*)(uint8_t* pixel, const uint8_t* colour);

LImagePixelReadRoutine LGetPixelReadRoutine(int pixelFormat);
LImagePixelWriteRoutine LGetPixelWriteRoutine(int pixelFormat);
// Bytes per pixel as the walker steps: 4,3,2,2,2,4,3,1,1,1,1,1,1,1; others 1.
int LPixelWalkerBytesPerPixel(int pixelFormat);

// Orientations: 0 identity, 1..3 quarter turns, 4..7 transposes and mirrors
// (see the set-up table in pixel_walker.cpp).
class LImagePixelWalker {
 public:
  bool Attach(const LImageBuffer& image, int orientation);
  bool AttachRect(const LImageBuffer& image, int x, int y, int width, int height, int orientation);

  bool HasMore() const { return m_index < m_count; }
  uint32_t ReadPixel() const { return m_read(m_current); }
  void Advance() {
    if (m_index < m_count) {
      m_current += m_pixelStep;
      ++m_column;
      ++m_index;
      if (m_column == m_pixelsPerLine) {
        m_column = 0;
        m_current += m_lineWrap;
      }
    }
  }
  void Back();
  void Seek(int x, int y);
  uint32_t ReadMany(uint32_t* values, uint32_t n);
  uint32_t GetCount() const { return m_count; }
  uint32_t GetIndex() const { return m_index; }

 protected:
  bool SetUp(uint8_t* base, int pixelFormat, int64_t rowBytes, int width, int height, int orientation);
  void Empty();

  uint32_t m_count = 0;
  int m_pixelsPerLine = 0;
  int64_t m_lineWrap = 0;
  int m_pixelStep = 0;
  int m_lineStep = 0;
  uint32_t m_index = 0;
  uint8_t* m_current = nullptr;
  int m_column = 0;
  LImagePixelReadRoutine m_read = nullptr;
  uint8_t* m_start = nullptr;
};

class LImagePixelWriter : public LImagePixelWalker {
 public:
  bool Attach(LImageBuffer& image, int orientation);
  bool AttachRect(LImageBuffer& image, int x, int y, int width, int height, int orientation);
  void Write(const uint8_t* colour) { m_write(m_current, colour); }

 private:
  LImagePixelWriteRoutine m_write = nullptr;
};

/*
 * Converts image buffers to and from packed R,G,B,A bytes, and lets a QPainter draw on a separate
 * pixel format 0 copy of a buffer. The drawing context fills that copy from its target when it is
 * built, the painter writes straight into the copy's memory, and Commit carries the copy back. The
 * target is held by reference and must outlive the context, whose destructor still uses it.
 */
#include "codecs/image/image_system.h"

#include <QImage>
#include <QPainter>
#include <cstring>

#include "core/threads/process_interface.h"
#include "media/image/pixel_walker.h"
#include "platform/sys/imagelibs/imagelibs.h"

bool LImageBufferToSystemImage(const LImageBuffer& image, bool ignoreAlpha, std::vector<uint8_t>& rgba) {
  rgba.clear();
  if (!image.IsValid() || image.GetWidth() < 1 || image.GetHeight() < 1) return false;
  const uint8_t* base = image.GetPixelFormat() == 0 ? image.GetData() : nullptr;
  if (base) {  // B,G,R,A rows: swap red and blue a word at a time
    const int width = image.GetWidth();
    const uint64_t stride = image.GetStride();
    const uint32_t alpha = ignoreAlpha ? 0xFF000000u : 0;
    rgba.resize(uint64_t(width) * image.GetHeight() * 4);
    for (int y = 0; y < image.GetHeight(); y++) {
      const uint8_t* p = base + uint64_t(y) * stride;
      uint8_t* o = rgba.data() + uint64_t(y) * width * 4;
      for (int x = 0; x < width; x++) {
        uint32_t v;
        memcpy(&v, p + x * 4, 4);
        // Green and alpha stay while the other two bytes trade places: 0x80112233, stored as 33 22
        // 11 80, becomes 0x80332211, stored as 11 22 33 80.
        v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16 | alpha;
        memcpy(o + x * 4, &v, 4);
      }
    }
    return true;
  }
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return false;
  rgba.resize(uint64_t(image.GetWidth()) * image.GetHeight() * 4);
  uint8_t* o = rgba.data();
  while (walker.HasMore()) {
    const uint32_t v = walker.ReadPixel();
    walker.Advance();
    o[0] = uint8_t(v >> 16);
    o[1] = uint8_t(v >> 8);
    o[2] = uint8_t(v);
    o[3] = ignoreAlpha ? 255 : uint8_t(v >> 24);
    o += 4;
  }
  return true;
}

int LImageBufferFromSystemImage(LProcessInterface& job, LImageBuffer& out, const LSysImage& image) {
  if (job.IsToStop()) return 1;
  if (image.width < 1 || image.height < 1 || image.rgba.size() < uint64_t(image.width) * image.height * 4) return 2;
  const LImageFormat format(0, image.width, image.height);
  // An existing buffer of the same format and size is refilled without a new allocation. A stop
  // during the rows leaves it partly overwritten.
  if (!(out.IsValid() && out.GetPixelFormat() == 0 && out.IsSameSize(format)) && !out.Allocate(format)) return 2;
  uint8_t* base = out.GetWritableData();
  if (!base) return 2;
  for (int y = 0; y < image.height; y++) {
    if (job.IsToStop()) return 1;
    const uint8_t* p = &image.rgba[uint64_t(y) * image.width * 4];
    uint8_t* o = base + uint64_t(y) * out.GetStride();
    for (int x = 0; x < image.width; x++, p += 4, o += 4) {
      o[0] = p[2];
      o[1] = p[1];
      o[2] = p[0];
      o[3] = p[3];
    }
  }
  return 0;
}

LImageBufferCGContext::LImageBufferCGContext(LImageBuffer& target) : m_target(target) { Build(); }

LImageBufferCGContext::~LImageBufferCGContext() {
  if (m_target.IsValid()) Commit();
  Drop();
  m_working.Reset();
}

void LImageBufferCGContext::Drop() {
  // The order matters: the painter must end before its QImage goes, and the QImage, which does not
  // own its pixels, must go before m_working frees them.
  if (m_painter) m_painter->end();
  m_painter.reset();
  m_image.reset();
}

void LImageBufferCGContext::Build() {
  Drop();
  m_working.Reset();
  if (!m_target.IsValid()) return;
  if (m_target.GetPixelFormat() == 0) {
    if (!m_working.Allocate(m_target.GetFormat()) || !LImageBufferCopyPixels(m_working, m_target)) return;
  } else if (!m_working.Allocate(LImageFormat(0, m_target.GetWidth(), m_target.GetHeight())) ||
             !m_working.ConvertFrom(m_target)) {
    return;
  }
  uint8_t* data = m_working.GetWritableData();
  if (!data || m_working.GetStride() > 0x7FFFFFFF) return;
  // Little-endian B,G,R,A words are the premultiplied 32-bit format of QImage.
  m_image = std::make_unique<QImage>(data, m_working.GetWidth(), m_working.GetHeight(),
                                     qsizetype(m_working.GetStride()), QImage::Format_ARGB32_Premultiplied);
  m_painter = std::make_unique<QPainter>(m_image.get());
  if (!m_painter->isActive()) m_painter.reset();
}

// Writes the whole working copy and not just what was drawn, so changes made to the target since
// the last Build or Refresh are overwritten.
void LImageBufferCGContext::Commit() {
  if (!m_working.IsValid() || !m_target.IsValid()) return;
  if (m_target.GetPixelFormat() == 0 && m_target.IsSameSize(m_working.GetFormat()))
    LImageBufferCopyPixels(m_target, m_working);
  else
    m_target.ConvertFrom(m_working);
}

// A format 0 target of unchanged size is copied in place, which keeps the painter with its pen and
// transform. Otherwise Build makes a new painter, and a pointer taken from GetPainter earlier must
// no longer be used.
void LImageBufferCGContext::Refresh() {
  if (m_working.IsValid() && m_target.IsValid() && m_target.GetPixelFormat() == 0 &&
      m_target.IsSameSize(m_working.GetFormat())) {
    LImageBufferCopyPixels(m_working, m_target);
    return;
  }
  Build();
}

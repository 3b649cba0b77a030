// Pictures between image buffers and the system codec layer's R,G,B,A form,
// and a drawing context (QPainter) over a 32-bit copy of an image buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/image/image_buffer.h"

class LProcessInterface;
class QImage;
class QPainter;
struct LSysImage;

// The buffer as R,G,B,A rows (width x 4 bytes each); alpha 255 everywhere
// when ignoreAlpha. False for an invalid buffer or one without pixels.
bool LImageBufferToSystemImage(const LImageBuffer& image, bool ignoreAlpha, std::vector<uint8_t>& rgba);
// Fills out (pixel format 0, the picture's size) from a decoded picture.
// 0 done, 1 stopped, 2 failed.
int LImageBufferFromSystemImage(LProcessInterface& job, LImageBuffer& out, const LSysImage& image);

// Draws into an image buffer: a B,G,R,A working copy (premultiplied while
// drawn) under a QPainter whose origin is the top-left corner. Commit writes
// the drawing into the target (converted to its pixel format); the context
// stays usable. The destructor commits when the target is still valid.
class LImageBufferCGContext {
 public:
  explicit LImageBufferCGContext(LImageBuffer& target);
  ~LImageBufferCGContext();
  LImageBufferCGContext(const LImageBufferCGContext&) = delete;
  LImageBufferCGContext& operator=(const LImageBufferCGContext&) = delete;

  // Null when no context could be made (drawing then does nothing).
  QPainter* GetPainter() const { return m_painter.get(); }
  void Commit();
  // Takes the target's pixels again (rebuilding when its size or format
  // changed).
  void Refresh();

 private:
  void Build();
  void Drop();

  LImageBuffer& m_target;
  LImageBuffer m_working;
  std::unique_ptr<QImage> m_image;
  std::unique_ptr<QPainter> m_painter;
};

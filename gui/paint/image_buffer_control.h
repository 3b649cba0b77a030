// A paint control that shows one image buffer over its whole area.
#pragma once

#include "gui/paint/paint_control.h"
#include "media/image/image_buffer.h"

class QImage;

class LImageBufferControl : public LPaintControl {
 public:
  // Keeps a copy of source's pixels and repaints; an invalid source clears
  // the control.
  void SetImage(const LImageBuffer& source);
  void OnPaint(LPaintContext& context) override;
  const LImageBuffer& GetImage() const { return m_image; }

 private:
  LImageBuffer m_image;
  LImageBuffer m_converted;
};

// A B,G,R,A buffer with a copy of picture's pixels (premultiplied alpha);
// false for a null picture or when no buffer could be made.
bool LImageBufferFromQImage(const QImage& picture, LImageBuffer& out);

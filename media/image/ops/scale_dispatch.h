// Scaling of one image into another of the same pixel format at the
// destination's size, choosing in this order among the GPU (through the hooks
// of gpu_hooks.h), the B,G,R,A scale (here our own smooth resize), libswscale
// (loaded at run time through the FFmpeg library table), the drawing context
// (QPainter on QImages that wrap the buffers without copying) and the
// program's own smooth resize.
#pragma once

#include <cstdint>

#include "media/image/ops/resample_rows.h"
#include "media/image/ops/resize_i420.h"

class LImageBuffer;
struct SwsContext;

// What one user (a scaling node, a screen source) keeps of its scaling from
// call to call: the libswscale context and the tables and row buffers of our
// own packed and I420 resizes, each made again only when the sizes, the
// format or the filter change. A steady stream of pictures then allocates
// nothing in the scaling.
class LImageScaler {
 public:
  LImageScaler() = default;
  ~LImageScaler();
  LImageScaler(const LImageScaler&) = delete;
  LImageScaler& operator=(const LImageScaler&) = delete;

  // As LSwsScaleImage.
  bool Scale(LImageBuffer& dst, const LImageBuffer& src, int flags);
  LSmoothResizePlan* GetPackedPlan() { return &m_packed; }
  LI420ResizePlan* GetI420Plan() { return &m_planes; }

 private:
  SwsContext* m_context = nullptr;
  void (*m_free)(SwsContext*) = nullptr;
  int m_key[6] = {};
  LSmoothResizePlan m_packed;
  LI420ResizePlan m_planes;
};

// False unless both carry one code, the source is valid and the destination's
// format is valid. GPU when either image is GPU-held; then codes 0..6 through
// LImageScalePackedDraw and 9, 10 through LImageScaleI420Bilinear.
// A scaler, when given, keeps libswscale's context and our own resize's
// tables for the next call.
bool LImageBufferScaleInto(LImageBuffer& dst, const LImageBuffer& src, LImageScaler* scaler = nullptr);

// GPU when either image is GPU-held or the destination is NV12; then codes
// 0..6 through LImageScalePackedSmooth and 9, 10 through LImageScaleI420Bicubic.
void LImageBufferScaleIntoSmooth(LImageBuffer& dst, const LImageBuffer& src, LImageScaler* scaler = nullptr);

// The B,G,R,A scale: our own smooth (Bresenham) resize with its SIMD rows.
// False unless both are code 0; allocates the destination when needed; false
// for pictures 1 pixel wide or high, which the smooth resize refuses. A plan
// keeps the resize's tables for the next call.
bool LVImageScaleBGRA(LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan = nullptr);

// The 4:2:0 scale of the system's image library does not exist here: always
// false ("not available"), so I420 goes to libswscale.
bool LVImageScaleI420(LImageBuffer& dst, const LImageBuffer& src);

// Both code 9 or both code 10: LVImageScaleI420, then for a destination of
// exactly half the size our own 2 x 2 box filter (LImageHalveI420), else
// libswscale with SWS_BILINEAR (2) or SWS_BICUBIC (4); when libswscale cannot
// be loaded, our own I420 smooth resize. Mixed codes go to libswscale alone, which refuses them.
bool LImageScaleI420Bilinear(LImageBuffer& dst, const LImageBuffer& src);
bool LImageScaleI420Bicubic(LImageBuffer& dst, const LImageBuffer& src);

// Both code 0 and LVImageScaleBGRA succeeds: true. Otherwise the destination is
// cleared to transparent black and the source drawn into it, scaled, by the
// drawing context; the result lands in the destination's own pixel format.
// A plan as for LVImageScaleBGRA.
bool LImageScalePackedDraw(LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan = nullptr);

// Both code 0: LImageScalePackedDraw (0 or 2); otherwise LImageResizeByFormat
// with the weight table, and when that fails (a 1-pixel side),
// LImageScalePackedDraw. A plan as for LVImageScaleBGRA.
int LImageScalePackedSmooth(LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan = nullptr);

// libswscale for codes 8 to 11 (same code on both sides): false when the
// destination is invalid, the codes differ or the library is missing.
bool LSwsScaleImage(LImageBuffer& dst, const LImageBuffer& src, int flags);

// The drawing-context step alone (QPainter): false when a buffer cannot be
// wrapped.
bool LImageScaleDrawQt(LImageBuffer& dst, const LImageBuffer& src);

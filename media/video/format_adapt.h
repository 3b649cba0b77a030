// Fitting a chain to the format a sink expects: the source-side adapter
// that a capture puts between its chain and its encoder sink, and its
// push-side twin that a preview or an encoder sink chain puts in front of a
// sink.
#pragma once

#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// Square pixels (unless storageAspect keeps the stored shape), scaled to fit
// the target size with the aspect kept (a side within one pixel of the
// target's takes it), opaque alpha when asked, the target pixel format, and
// centred on the exact target size. A source with an error gives the null
// source. quality goes to the square-pixel and scaling nodes.
LVideoSourcePtr LAdaptVideoSourceToFormat(LVideoSourcePtr source, const LVideoFormat& target, bool quality,
                                          bool addAlphaNode, bool storageAspect);
// A sink that accepts frames of input: square pixels when the display
// aspects differ, fitted from the input size when the sizes differ, converted
// from the input pixel format when those differ. A sink with an error gives
// the error sink with code 2.
LVideoSinkPtr LAdaptVideoSinkToFormat(const LVideoFormat& input, LVideoSinkPtr sink);

// The node that makes every frame fully opaque (alpha 255) in the packed
// formats that carry alpha.
class LVideoSourceOpaqueAlpha : public LVideoSourceFilter {
 public:
  explicit LVideoSourceOpaqueAlpha(const LVideoSourcePtr& upstream) : LVideoSourceFilter(upstream) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
};

// Overlay compositing: one overlay image blended onto a frame (or onto a
// base, the result written to a destination) at a place given by alignment
// and margins or by custom coordinates, with a global opacity and the
// overlay's own alpha. One blend per packed pixel format 0 to 5; every
// member places and clips the same way.
//
// Results: 0 done, 1 stopped by the job context, 2 an invalid frame (or, for
// the job forms, a format outside 0 to 5). The overlay must be laid out in
// the frame's pixel format: an overlay in another format, or one that does
// not lie on the frame at all, blends nothing.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProcessInterface;

struct LImageOverlayPlacement {
  int x = 0, y = 0;          // aligned position (written by the blend)
  int drawX = 0, drawY = 0;  // where drawing starts (written by the blend)
  bool customXUsed = false, customYUsed = false;
  int customX = 0, customY = 0;
  int sourceX = 0, visibleWidth = 0, sourceY = 0, visibleHeight = 0;  // written by the blend
  int marginX = 0, marginY = 0;                                       // percent of the frame width and height
  bool keepPosition = false;                                          // skip the alignment step
  bool premultiplied = false;
  int verticalAlign = 0;    // 0 top, 1 centre, 2 bottom
  int horizontalAlign = 0;  // 0 left, 1 centre, 2 right
  uint64_t reserved = 0;
  const LImageBuffer* image = nullptr;  // not owned
  int alpha = 255;

  LImageOverlayPlacement() = default;
  // The overlay image with "Alpha", "HorizontalAlign", "VerticalAlign",
  // "MarginXPercent", "MarginYPercent" and "OverrideAlign" of section
  // "OverlayEffect".
  explicit LImageOverlayPlacement(const LImageBuffer* overlay) { LoadFromOverlayEffect(overlay); }
  void LoadFromOverlayEffect(const LImageBuffer* overlay);
  // The whole overlay at the frame's top-left corner, opaque: the
  // composite of a picture over a background of its own size.
  void SetFullFrame(const LImageBuffer* overlay);

  // Aligns and clips against a frame of width x height; false when nothing
  // of the overlay lies on it.
  bool Place(int width, int height);
};

// The composite's name for the same record.
using LImageOverlayBlend = LImageOverlayPlacement;

// In place in frame (the result of every blend below is also the frame).
int BlendImageOverlay(LImageOverlayPlacement& placement, LImageBuffer& frame);
int BlendImageOverlayJob(LImageBuffer& frame, LImageOverlayPlacement& placement, LProcessInterface* job);
int BlendOverlayBGRA(LImageOverlayPlacement& placement, LImageBuffer& frame);
int BlendOverlayBGR(LImageOverlayPlacement& placement, LImageBuffer& frame);
int BlendOverlayRGB565(LImageOverlayPlacement& placement, LImageBuffer& frame);
int BlendOverlayARGB1555(LImageOverlayPlacement& placement, LImageBuffer& frame);
int BlendOverlayRGB555(LImageOverlayPlacement& placement, LImageBuffer& frame);
int BlendOverlayRGBA(LImageOverlayPlacement& placement, LImageBuffer& frame);

// The overlay over base, written into destination (which may be base or the
// overlay itself); destination pixels outside the placed rectangle are not
// written. 1 when the job asks to stop first; progress 1.0 when done.
int Composite(LProcessInterface* job, LImageBuffer& destination, const LImageBuffer& base, LImageOverlayBlend& record);

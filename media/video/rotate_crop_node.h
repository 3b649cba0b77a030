// Rotation by a multiple of 90 degrees with a crop rectangle, as a source
// node (conversion and playback of recordings).
#pragma once

#include "media/image/ops/rotate_crop.h"
#include "media/video/video_source.h"

class LVideoSourceRotateCrop : public LVideoSourceFilter {
 public:
  // angle in degrees (reduced to 0..359; only quarter turns turn the
  // picture); crop in the turned picture's coordinates, all 0 for the whole
  // picture. An upstream whose format the turns do not handle is converted
  // first (YUV to I420, others to B,G,R,A).
  LVideoSourceRotateCrop(const LVideoSourcePtr& upstream, int angle, const LRectangle& crop);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

  int GetAngle() const { return m_rotation.angle; }

 private:
  static LVideoSourcePtr PrepareUpstream(const LVideoSourcePtr& upstream);
  // The crop for a picture of width x height (the whole turned picture when
  // no crop was given).
  LRectangle GetCropFor(int width, int height) const;

  LRectangle m_crop;
  LImageRotation m_rotation;
  LImageRotationPlanar m_rotationPlanar;
};

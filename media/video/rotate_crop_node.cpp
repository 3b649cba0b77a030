/*
 * Turns each upstream picture by quarter turns, crops it and hands it on in a newly allocated
 * frame. The constructor converts formats the turns cannot take and announces a size from
 * GetCropFor; ReadFrame asks GetCropFor again with the size that really arrived, so an absent crop
 * follows a change of picture size. The angle is held in two parameter sets, and the picture's
 * code decides between planar and packed.
 */
#include "media/video/rotate_crop_node.h"

#include "core/threads/process_interface.h"
#include "media/image/ops/image_resize.h"
#include "media/video/pixel_format_node.h"

namespace {

bool IsHandled(LPixelFormat code) {
  return LImageRotation::IsPackedFormatSupported(code) || LImageRotation::IsPlanarFormat(code);
}

}  // namespace

LVideoSourcePtr LVideoSourceRotateCrop::PrepareUpstream(const LVideoSourcePtr& upstream) {
  const LPixelFormat code = upstream.GetFormat().GetPixelFormat();
  if (upstream.HasError() || IsHandled(code)) return upstream;
  return CreatePixelFormatSource(upstream, code >= 8 && code <= 11 ? kLPixelFormatI420 : kLPixelFormatBGRA32);
}

LVideoSourceRotateCrop::LVideoSourceRotateCrop(const LVideoSourcePtr& upstream, int angle, const LRectangle& crop)
    : LVideoSourceFilter(PrepareUpstream(upstream)), m_crop(crop) {
  m_rotation.angle = LNormalizeAngle(angle);
  m_rotationPlanar.angle = m_rotation.angle;
  const LRectangle rect = GetCropFor(m_format.GetWidth(), m_format.GetHeight());
  m_format.Set(m_format.GetPixelFormat(), rect.GetWidth(), rect.GetHeight());
  if (!m_format.HasSquarePixels()) m_format.SetSquarePixels();
  m_format.SetHorizontalResolution(0);
  m_format.SetVerticalResolution(0);
}

LRectangle LVideoSourceRotateCrop::GetCropFor(int width, int height) const {
  LRectangle rect = m_crop;
  if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) {
    // Turns by 90 and 270 leave 90 after % 180 and swap the sides: 640x480 gives 480x640, while 0
    // and 180 keep 640x480.
    if (m_rotation.angle % 180 != 0) return LRectangle(0, 0, height, width);
    return LRectangle(0, 0, width, height);
  }
  LNormalizeRectangle(rect);
  return rect;
}

bool LVideoSourceRotateCrop::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (HasError()) return false;
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  // Stands in for a null owner, since the packed branch below calls IsToStop and SetProgress
  // without a check.
  LProcessInterfaceVoid quiet;
  if (owner == nullptr) owner = &quiet;
  const LImageBuffer& image = frame.GetImage();
  const LPixelFormat code = image.GetPixelFormat();
  if (code != m_format.GetPixelFormat()) m_format.Set(code, m_format.GetWidth(), m_format.GetHeight());
  const LRectangle rect = GetCropFor(image.GetWidth(), image.GetHeight());

  LVideoFrame output;
  LImageFormat target = image.GetFormat();
  target.Set(code, rect.GetWidth(), rect.GetHeight());
  target.SetSquarePixels();
  if (!output.Allocate(target, frame.GetTime(), true)) {
    m_error = kVideoErrorOutOfMemory;
    return false;
  }
  output.SetFlags(frame.GetFlags());
  int status;
  if (LImageRotation::IsPlanarFormat(code)) {
    m_rotationPlanar.SetCrop(rect);
    status = LImageRotateCropPlanar(m_rotationPlanar, owner, output.GetImage(), image);
  } else if (LImageRotation::IsPackedFormatSupported(code)) {
    // The packed turns get no owner, so a stop can only be seen before they start; the planar turn
    // is handed the owner itself.
    if (owner->IsToStop()) return false;
    m_rotation.SetCrop(rect);
    status = code == kLPixelFormatBGRA32 ? LImageRotateCropBGRA(m_rotation, output.GetImage(), image)
                                         : LImageRotateByFormat(m_rotation, output.GetImage(), image);
    owner->SetProgress(1.0);
  } else {
    status = 2;
  }
  // Status 1 ends the read without setting m_error; other non-zero values, such as the 2 for an
  // unhandled code, do set it.
  if (status == 1) return false;
  if (status != 0) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  // image refers into frame, so frame is replaced only after the turn has read it.
  frame.TakeFrom(output);
  return true;
}

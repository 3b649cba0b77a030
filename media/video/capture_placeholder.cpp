#include "media/video/capture_placeholder.h"

#include <atomic>

#include "core/threads/process_interface.h"
#include "media/video/format_adapt.h"
#include "media/video/still_image_source.h"

namespace {

std::atomic<LCapturePlaceholderPainter> g_painter{nullptr};

}  // namespace

void LCaptureSetPlaceholderPainter(LCapturePlaceholderPainter painter) { g_painter.store(painter); }

LCapturePlaceholderPainter LCaptureGetPlaceholderPainter() { return g_painter.load(); }

bool LCaptureFitPlaceholder(const LImageBuffer& picture, const LVideoFormat& format, LVideoFrame& frame) {
  if (!picture.IsValid() || !format.IsValid()) return false;
  LVideoSourcePtr still(new LVideoSourceStillImage(picture, kVideoDurationUnknown, true));
  if (still.HasError()) return false;
  LVideoSourcePtr fitted = LAdaptVideoSourceToFormat(still, format, true, false, false);
  LProcessInterfaceVoid job;
  if (!fitted.ReadFrame(&job, frame, 0)) return false;
  // The capture stamps it each time it writes it.
  frame.SetTime(0);
  return frame.IsValid();
}

bool LCaptureMakePlaceholderFrame(const LVideoFormat& format, LVideoFrame& frame) {
  // Loaded once, so the pointer tested for null is the one called, even if another thread installs
  // a different painter in between.
  const LCapturePlaceholderPainter painter = LCaptureGetPlaceholderPainter();
  if (!painter) return false;
  LImageBuffer picture;
  if (!painter(picture)) return false;
  return LCaptureFitPlaceholder(picture, format, frame);
}

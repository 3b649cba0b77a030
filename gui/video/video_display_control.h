// The painted control that shows a live stream of frames: frames come in
// from any thread through the receiver, which keeps only the newest one;
// painting fits it into the control keeping its aspect, centred, with black
// bands around it, and draws it either through the OpenGL presenter of the
// preview renderer (a textured quad drawn off screen, the overlay blended
// over it, read back) or scaled once per new frame on the CPU. Subclasses
// may paint an overlay over the picture; on both paths it is painted with
// QPainter into a control-sized picture.
//
// On the CPU a new B,G,R,A frame whose display rectangle the paint covers
// is scaled straight into the picture being painted (a window's backing
// store, a pixmap or an image) when the painter reaches its pixels through
// a plain translation; the display image is then scaled only when a later
// paint without a new frame needs it. Either way the same bytes land.
#pragma once

#include <QImage>
#include <cstdint>

#include "core/base/rectangle.h"
#include "gui/paint/paint_control.h"
#include "gui/video/video_gl_presenter.h"
#include "media/image/image_buffer.h"
#include "gui/video/display_scale.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/frame_mailbox.h"

// The fitting rule: a w x h picture in a W x H control, aspect kept,
// centred; divisions truncate. Leaves out unchanged when a size is 0.
void LVideoDisplayFitRect(LRectangle& out, int controlWidth, int controlHeight, int imageWidth, int imageHeight);

// Frames come in through the control's own mailbox (Put or PutCopy from any
// thread); puts before the control is created are ignored.
class LVideoDisplayControlBase : public LPaintControl, public LVideoFrameMailbox {
 public:
  LVideoDisplayControlBase();
  ~LVideoDisplayControlBase() override;

  bool Create(LWindow* parent, int id) override;
  void OnSize() override;
  void OnPaint(LPaintContext& context) override;

  // Whether painting may use the OpenGL presenter; on by default. Whether
  // GPU processing is available is asked only by the first paint of a frame
  // (the control on screen): the question makes an OpenGL context, which on
  // a software renderer maps its compiler and driver, and a control that is
  // never seen never pays for it.
  void SetGPUAllowed(bool allowed) { m_gpuAllowed = allowed; }
  // True when the last paint drew the picture through the OpenGL presenter.
  bool LastPaintUsedGPU() const { return m_lastPaintGPU; }
  // True when the last paint scaled the frame straight into the picture it
  // painted (no display image, no copy).
  bool LastPaintScaledInPlace() const { return m_lastPaintInPlace; }
  const LRectangle& GetDisplayRect() const { return m_displayRect; }
  const LImageBuffer& GetCurrentFrame() const { return m_current; }
  // The owner's size change: the rectangle is recomputed at the next paint.
  void MarkGeometryChanged() { m_geometryChanged = true; }
  // Lets the frame and every picture made from it go (a display nobody sees
  // need hold none); paints show no frame until the next one comes.
  void ReleasePictures();

 protected:
  virtual bool DrawFrameOnGPU(const LImageBuffer& frame, const LRectangle& display);
  virtual void ScaleFrame(LImageBuffer& destination, const LImageBuffer& source, int width, int height);
  // Scales source into width x height 4-byte pixels (B,G,R,A, made opaque)
  // at pixels with rows stride bytes apart; false, nothing written, for a
  // frame the display's own scale does not read (not B,G,R,A in memory).
  // ScaleFrame scales through it into the display image; a paint may scale
  // through it straight into the pixels of the picture it paints into.
  virtual bool ScaleFrameToPixels(uint8_t* pixels, size_t stride, const LImageBuffer& source, int width, int height);
  virtual void ComputeDisplayRect(LRectangle& out, int controlWidth, int controlHeight, int imageWidth,
                                  int imageHeight);
  virtual bool HasOverlay() { return false; }
  virtual void PaintOverlay(LPaintContext& context, const LRectangle& display, const LRectangle& area) {
    (void)context, (void)display, (void)area;
  }
  virtual void PaintNoFrame(LPaintContext& context);
  virtual void PaintBorders(LPaintContext& context, const LRectangle& display, const LRectangle& area);
  virtual void InvalidateDisplayRect();
  // Main thread: a new frame waits in the mailbox.
  virtual void OnNewFrame() { InvalidateDisplayRect(); }
  void EvThreadQueuedNotify() override { OnNewFrame(); }

  LVideoGLPresenter m_gl;

 private:
  bool PaintOnGPU(LPaintContext& context, const LRectangle& area);
  void PaintOnCPU(LPaintContext& context, const LRectangle& area);
  // The display image over the current frame (scaled first when it does
  // not hold it), for drawing; null when there is none.
  const QImage& ScaledPicture();

  LImageBuffer m_scaled;
  bool m_scaledCurrent = false;    // m_scaled holds the current frame at the display rectangle's size
  bool m_scaledDirect = false;     // the current frame was scaled straight into a painted picture
  LImageBuffer m_scaledConverted;  // m_scaled as B,G,R,A when it is not
  QImage m_scaledPicture;          // over the pixels of m_scaled or m_scaledConverted
  LRectangle m_displayRect;
  bool m_geometryChanged = true;
  LImageBuffer m_composition;
  LImageBuffer m_converted;
  LImageScaler m_scaler;
  LDisplayScaler m_displayScaler;
  bool m_gpuAllowed = true;
  bool m_glFailed = false;      // the presenter could not be made: the CPU paints
  bool m_uploadPending = true;  // the current frame is not in the presenter's texture yet
  bool m_lastPaintGPU = false;
  bool m_lastPaintInPlace = false;
};

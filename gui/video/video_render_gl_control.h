// The OpenGL preview renderer: a painted control that is at the same time a
// video sink. A recorder writes preview frames into it from its capture
// thread; each frame is copied into the next of four preallocated slots and
// the main thread is woken. Painting (main thread) uploads the newest slot
// into the one texture, draws it as a quad that keeps the picture's display
// aspect, centred on black, into the frame buffer of the renderer's own GL
// context, reads the result back and paints it into the view.
//
// Made on the main thread directly, or from any other thread through a
// proxy sink that has it built on the main thread (CreateOpenGLDisplaySink).
// The last handle to the sink deletes the control on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/threads/queued_notify.h"
#include "gui/paint/paint_control.h"
#include "gui/video/video_gl_presenter.h"
#include "media/video/locked_video_frame.h"
#include "media/video/video_sink.h"

class LVideoRenderWindowWatch;

// The parent-window message ids of a preview control's mouse events (index
// 0 left down, 1 left up, 2 right down or a left click with Control held,
// 3 right up, 4 double click, 5 moved or dragged, 14 after every paint);
// -1 sends nothing.
struct LVideoDisplaySinkCallbackInterWins {
  int ids[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The sink's error byte when the renderer has no GL context or texture.
constexpr uint8_t kVideoRenderErrorNoGL = 6;

class LVideoRenderOpenGLControlHandler : public LPaintControl, public LVideoSinkBase, public LThreadQueuedNotify {
 public:
  // Main thread. Binds to the window's control id, announces B,G,R,A of
  // format's size, allocates the four slots and makes the GL context and
  // texture; without them the error byte is kVideoRenderErrorNoGL and
  // painting shows black.
  LVideoRenderOpenGLControlHandler(LWindow* window, int id, const LVideoDisplaySinkCallbackInterWins& ids,
                                   const LVideoFormat& format);
  ~LVideoRenderOpenGLControlHandler() override;

  [[nodiscard]] bool WriteFrame(const LVideoFrame& frame) override { return WriteFrameToRing(frame); }
  // Any thread: stores the frame in the ring (dropped while not accepting)
  // and wakes the main thread. Always true.
  bool WriteFrameToRing(const LVideoFrame& frame);
  // Main thread: the view paints again when it is visible.
  void RequestRepaint();

  void OnPaint(LPaintContext& context) override;
  void OnSize() override;
  void OnVisibilityChanged(bool shown) override;
  void OnMouseMove(int, int) override { Send(5); }
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int, int) override { Send(1); }
  void OnRButtonUp(int, int) override { Send(3); }
  void OnRButtonDown(int, int) override { Send(2); }
  void OnLButtonDblClk(int, int) override { Send(4); }

  bool IsGLReady() const { return m_glReady; }
  bool IsAccepting() const { return m_accepting.load(std::memory_order_acquire); }
  bool UsesTextureRectangle() const { return m_gl.UsesTextureRectangle(); }
  // Paints that drew a frame through GL so far, and the time of the last.
  uint64_t GetDrawnFrames() const { return m_drawnFrames; }
  int64_t GetLastDrawnTime() const { return m_lastDrawnTime; }
  // The quad of the last paint (view pixels).
  const LGPUFitRect& GetLastQuad() const { return m_lastQuad; }
  LVideoFrameRing& GetRing() { return m_ring; }

 protected:
  void EvThreadQueuedNotify() override { RequestRepaint(); }
  void OnLastRelease() override;

 private:
  void Send(int slot);

  LVideoFrameRing m_ring;
  std::unique_ptr<LVideoRenderWindowWatch> m_windowWatch;
  LVideoDisplaySinkCallbackInterWins m_ids;
  bool m_glReady = false;
  LVideoGLPresenter m_gl;
  std::atomic<bool> m_accepting{true};
  LGPUFitRect m_lastQuad;
  uint64_t m_drawnFrames = 0;
  int64_t m_lastDrawnTime = -1;
};

// On the main thread: a new renderer for the window's control id. On any
// other thread: a proxy sink that has the renderer built on the main thread
// and forwards every frame to it (waiting at most 5000 ms for it once).
LVideoSinkPtr CreateOpenGLDisplaySink(LWindow* window, int id, const LVideoFormat& format,
                                      const LVideoDisplaySinkCallbackInterWins& ids);

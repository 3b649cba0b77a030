// The one OpenGL drawing path of the video views: the preview renderer and
// the video display controls both draw through it. It owns an EGL context
// of its own (sharing objects with the shared GPU device), the texture that
// receives the frames and the texture of an overlay picture. A drawing pass
// clears a frame buffer of the view's size to black, draws the frame as a
// textured quad at its place, draws the overlay (a view-sized picture,
// premultiplied alpha) blended over everything, and reads the result back
// into a B,G,R,A picture that the view paints.
//
// Main thread only (the thread that paints the view).
#pragma once

#include <memory>

#include "media/image/gpu/gl_preview.h"
#include "media/image/image_buffer.h"

class LVideoGLPresenter {
 public:
  LVideoGLPresenter();
  ~LVideoGLPresenter();
  LVideoGLPresenter(const LVideoGLPresenter&) = delete;
  LVideoGLPresenter& operator=(const LVideoGLPresenter&) = delete;

  // Makes the context and the frame texture (once; later calls answer
  // whether they exist). False when GPU use is off or GL fails.
  bool Create();
  // Deletes the textures and the context.
  void Destroy();
  bool IsReady() const { return m_ready; }
  bool UsesTextureRectangle() const { return m_frame.IsRectangle(); }
  // Whether a frame was uploaded (the texture then holds the last one).
  bool HasFrame() const { return m_frame.GetWidth() > 0; }

  // Starts a pass on a frame buffer of width x height cleared to black.
  bool Begin(int width, int height);
  // Inside a pass: loads the frame into the frame texture (other pixel codes
  // and pictures on the GPU are converted into B,G,R,A in memory first).
  bool UploadFrame(const LImageBuffer& frame);
  // Inside a pass: the frame texture's frameWidth x frameHeight picture as
  // the quad at fit (view pixels), opaque.
  void DrawFrame(int frameWidth, int frameHeight, const LGPUFitRect& fit);
  // Inside a pass: overlay (B,G,R,A, premultiplied, the view's size) drawn
  // over the whole view by its alpha. False when it cannot be loaded.
  bool DrawOverlay(const LImageBuffer& overlay);
  // Ends the pass; the picture is read back. False when no pass runs or the
  // read-back fails.
  bool End();
  // The last finished pass's picture (B,G,R,A in memory, top row first).
  const LImageBuffer& GetPicture() const { return m_picture; }

 private:
  LGLContext m_context;
  LGLTexture m_frame;
  LGLTexture m_overlay;
  std::unique_ptr<LGLContext::Scope> m_pass;
  LImageBuffer m_converted;
  LImageBuffer m_picture;
  int m_width = 0;
  int m_height = 0;
  bool m_ready = false;
};

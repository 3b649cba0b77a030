/*
 * Draws a video frame and an optional overlay through OpenGL and hands the result back as a
 * picture in memory. Begin keeps the context current in m_pass until End, so m_pass is also the
 * mark of a running pass that uploading and drawing check. The frame texture outlives the pass, so
 * a later pass can draw it again without an upload.
 */
#include "gui/video/video_gl_presenter.h"

#include "media/image/gpu/gpu_cpu_converters.h"

LVideoGLPresenter::LVideoGLPresenter() = default;

LVideoGLPresenter::~LVideoGLPresenter() { Destroy(); }

bool LVideoGLPresenter::Create() {
  if (m_ready) return true;
  if (!m_context.Create()) return false;
  LGLContext::Scope scope(m_context);
  if (!scope.IsCurrent() || !m_frame.Create(m_context.SupportsTextureRectangle())) {
    m_frame.Delete();
    return false;
  }
  m_ready = true;
  return true;
}

void LVideoGLPresenter::Destroy() {
  // The pass refers to m_context, so it has to end before the context is destroyed.
  m_pass.reset();
  if (m_context.HasContext()) {
    LGLContext::Scope scope(m_context);
    if (scope.IsCurrent()) {
      m_frame.Delete();
      m_overlay.Delete();
    }
  }
  m_context.Destroy();
  m_ready = false;
}

bool LVideoGLPresenter::Begin(int width, int height) {
  // A pass still open is dropped without a read-back.
  m_pass.reset();
  if (!m_ready) return false;
  m_pass = std::make_unique<LGLContext::Scope>(m_context);
  if (!m_pass->IsCurrent() || !m_context.PrepareDraw(width, height)) {
    m_pass.reset();
    return false;
  }
  m_width = width;
  m_height = height;
  return true;
}

bool LVideoGLPresenter::UploadFrame(const LImageBuffer& frame) {
  if (!m_pass || !frame.IsValid()) return false;
  const LImageBuffer* picture = &frame;
  if (frame.IsOnGPU() || frame.GetPixelFormat() != kLPixelFormatBGRA32) {
    const LImageFormat format(kLPixelFormatBGRA32, frame.GetWidth(), frame.GetHeight());
    // A picture already in B,G,R,A only has to come down from the GPU; other codes go through the
    // converter, whose result may also need reading back.
    if (frame.GetPixelFormat() == kLPixelFormatBGRA32) {
      if (!m_converted.CopyFrom(frame) || (m_converted.IsOnGPU() && !m_converted.ReadBackFromGPU())) return false;
    } else {
      m_converted.Release();
      m_converted.SetFormat(format);
      if (!LGPUConvertOnCPU(m_converted, frame) || (m_converted.IsOnGPU() && !m_converted.ReadBackFromGPU()))
        return false;
    }
    picture = &m_converted;
  }
  return m_frame.Upload(*picture);
}

void LVideoGLPresenter::DrawFrame(int frameWidth, int frameHeight, const LGPUFitRect& fit) {
  if (m_pass && m_frame.GetWidth() > 0) LGLDrawFrameQuad(m_frame, frameWidth, frameHeight, fit, m_width, m_height);
}

bool LVideoGLPresenter::DrawOverlay(const LImageBuffer& overlay) {
  if (!m_pass || overlay.GetWidth() != m_width || overlay.GetHeight() != m_height) return false;
  // Made on first use, so views without an overlay never hold this texture.
  if (!m_overlay.GetName() && !m_overlay.Create(m_context.SupportsTextureRectangle())) return false;
  if (!m_overlay.Upload(overlay)) return false;
  LGLDrawOverlayQuad(m_overlay, m_width, m_height);
  return true;
}

bool LVideoGLPresenter::End() {
  if (!m_pass) return false;
  const bool read = m_context.ReadPicture(m_picture);
  m_pass.reset();
  return read;
}

/*
 * Draws picture frames with OpenGL into an offscreen framebuffer and reads the result back into an
 * image buffer. LGLContext owns the device and the framebuffer, LGLTexture holds an uploaded
 * frame, and the quad functions paint the frame and an overlay on it. A pass runs in order:
 * LGLContext::Create, a Scope that is current, PrepareDraw, the quads, then ReadPicture.
 * PrepareDraw, ReadPicture and the texture methods do not make the context current themselves, and
 * they share its bindings and enable flags.
 */
#include "media/image/gpu/gl_preview.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"

namespace {

// Needs a current context. Whole names are compared, so a longer extension name with the same
// beginning does not match. A count left at 0 gives false.
bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
    if (extension && strcmp(extension, name) == 0) return true;
  }
  return false;
}

bool HasTextureRectangle() {
  return HasExtension("GL_EXT_texture_rectangle") || HasExtension("GL_ARB_texture_rectangle");
}

}  // namespace

// ---------------------------------------------------------------------------

void LGLTexture::Init() {
  m_name = 0;
  m_rectangle = false;
  m_width = m_height = 0;
}

bool LGLTexture::Create(bool allowRectangle) {
  Delete();
  // Old errors are dropped here so that the checks below see only those raised by this call.
  LGLClearErrors();
  if (allowRectangle && HasTextureRectangle()) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE);
    glGenTextures(1, &m_name);
    glBindTexture(GL_TEXTURE_RECTANGLE, m_name);
    if (m_name && LGLNoError()) {
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      m_rectangle = true;
      return true;
    }
    // Undoes the failed rectangle attempt before falling back to a 2D texture. An error left
    // pending would make the final check reject a good 2D texture.
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    if (m_name) glDeleteTextures(1, &m_name);
    m_name = 0;
    LGLClearErrors();
  }
  glEnable(GL_TEXTURE_2D);
  glGenTextures(1, &m_name);
  glBindTexture(GL_TEXTURE_2D, m_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (m_name && LGLNoError()) {
    m_rectangle = false;
    return true;
  }
  if (m_name) glDeleteTextures(1, &m_name);
  Init();
  return false;
}

bool LGLTexture::Upload(const LImageBuffer& image) {
  if (!m_name || !image.IsValid() || image.GetPixelFormat() != kLPixelFormatBGRA32) return false;
  const uint8_t* pixels = image.GetData();
  if (!pixels) return false;
  const uint64_t w = uint64_t(image.GetWidth()), h = uint64_t(image.GetHeight());
  const GLenum target = m_rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
  glBindTexture(target, m_name);
  // GL counts the row length in pixels and the stride is in bytes: 2624 bytes are 656 pixels, even
  // if the picture is only 640 wide. Without this, padded rows would come out slanted.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.GetStride() / 4));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The storage is made again only when the frame size changes; later
  // frames of the same size replace the pixels in place.
  const uint64_t side = LGLTexturePowerOfTwoSide(w, h);
  // A rectangle texture matches the frame exactly. A 2D texture is a square of the computed side,
  // with the frame in its first corner, and DrawTexturedQuad limits its coordinates to that
  // corner.
  const uint64_t tw = m_rectangle ? w : side, th = m_rectangle ? h : side;
  if (tw != m_width || th != m_height) {
    // The null pointer only reserves storage; the call below fills in the frame's part.
    glTexImage2D(target, 0, GL_RGBA, GLsizei(tw), GLsizei(th), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    m_width = tw;
    m_height = th;
  }
  glTexSubImage2D(target, 0, 0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!LGLNoError()) {
    LGLClearErrors();
    m_width = m_height = 0;  // the storage is made again next time
    return false;
  }
  return true;
}

// Must be paired with Unbind: a rectangle target left enabled takes precedence over a 2D texture
// in the fixed pipeline.
void LGLTexture::Bind() {
  if (m_rectangle) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, m_name);
  } else {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_name);
  }
}

void LGLTexture::Unbind() {
  if (m_rectangle) {
    glDisable(GL_TEXTURE_RECTANGLE);
    glEnable(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
}

// The context that made the texture must be current. Init clears the name, so a second call frees
// nothing.
void LGLTexture::Delete() {
  if (m_name) glDeleteTextures(1, &m_name);
  Init();
}

// ---------------------------------------------------------------------------

LGLContext::LGLContext() = default;

LGLContext::~LGLContext() { Destroy(); }

bool LGLContext::HasContext() const { return m_device && m_device->HasContext(); }

// Returns at once if a context exists. Each failure after the device is made drops it again, so
// HasContext stays false and a later call starts afresh.
bool LGLContext::Create() {
  if (HasContext()) return true;
  if (!LGPUProcessingAvailable()) return false;
  m_device = std::make_unique<LGPUDeviceGL>();
  if (!m_device->EnsureContext()) {
    m_device.reset();
    return false;
  }
  LGPUDeviceGLScope scope(m_device.get());
  if (!scope.IsCurrent()) {
    m_device.reset();
    return false;
  }
  // Also true when only non-power-of-two textures are supported, so it does not prove that the
  // rectangle target exists.
  m_textureRectangle = HasTextureRectangle() || HasExtension("GL_ARB_texture_non_power_of_two");
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 0);
  glEnable(GL_BLEND);
  // LGLDrawOverlayQuad sets this same blend function again when it finishes; change both together.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glDisable(GL_LIGHTING);
  LGLClearErrors();
  return true;
}

// Needs the context current. Zeroing the names and size makes the next PrepareDraw build a new
// framebuffer.
void LGLContext::DeleteFramebuffer() {
  if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
  if (m_colour) glDeleteRenderbuffers(1, &m_colour);
  if (m_depth) glDeleteRenderbuffers(1, &m_depth);
  m_framebuffer = m_colour = m_depth = 0;
  m_width = m_height = 0;
}

void LGLContext::Destroy() {
  if (!m_device) return;
  {
    // The GL objects can be deleted only while their context is current, so this comes before the
    // device is dropped. If the context cannot be made current, the names are merely forgotten
    // below.
    LGPUDeviceGLScope scope(m_device.get());
    if (scope.IsCurrent()) DeleteFramebuffer();
  }
  m_device.reset();  // tears the context down
  m_framebuffer = m_colour = m_depth = 0;
  m_width = m_height = 0;
}

// Without a device there is no inner scope, and IsCurrent answers false, so callers must check it
// before any GL call.
LGLContext::Scope::Scope(LGLContext& context)
    : m_scope(context.m_device ? std::make_unique<LGPUDeviceGLScope>(context.m_device.get()) : nullptr) {}

LGLContext::Scope::~Scope() = default;

bool LGLContext::Scope::IsCurrent() const { return m_scope && m_scope->IsCurrent(); }

bool LGLContext::PrepareDraw(int width, int height) {
  if (!HasContext() || width <= 0 || height <= 0) return false;
  if (width > m_device->GetMaxTextureSize() || height > m_device->GetMaxTextureSize()) return false;
  // The framebuffer is kept between frames and rebuilt only when the view size changes.
  if (!m_framebuffer || width != m_width || height != m_height) {
    DeleteFramebuffer();
    LGLClearErrors();
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colour);
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    // The size is recorded only after this check passes, so a failed build is tried again on the
    // next call.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || !LGLNoError()) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      DeleteFramebuffer();
      LGLClearErrors();
      return false;
    }
    m_width = width;
    m_height = height;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  }
  LGLSetViewport(width, height);
  // Opaque black: the picture read back is painted as opaque pixels.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

// Reuses the picture's memory if it is a CPU image of the right format and size, otherwise
// allocates. Once past the framebuffer check, it unbinds the framebuffer on success and failure
// alike, so each new drawing needs PrepareDraw. On failure the picture is released, and its
// earlier contents are lost.
bool LGLContext::ReadPicture(LImageBuffer& picture) {
  if (!m_framebuffer) return false;
  const LImageFormat format(kLPixelFormatBGRA32, m_width, m_height);
  const bool fits = picture.IsValid() && !picture.IsOnGPU() && picture.GetPixelFormat() == kLPixelFormatBGRA32 &&
                    picture.GetWidth() == m_width && picture.GetHeight() == m_height;
  bool ok = fits || picture.Allocate(format);
  uint8_t* data = ok ? picture.GetWritableData() : nullptr;
  if (data) {
    const uint64_t stride = picture.GetStride();
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(stride / 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, data);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ok = LGLNoError();
    // GL's first row is the bottom of the view.
    std::vector<uint8_t> spare(stride);
    // Swaps rows from the outside in: with a height of 5, rows 0 and 4, then 1 and 3, while row 2
    // stays. A failed read skips the loop.
    for (int top = 0, bottom = m_height - 1; ok && top < bottom; ++top, --bottom) {
      uint8_t* a = data + uint64_t(top) * stride;
      uint8_t* b = data + uint64_t(bottom) * stride;
      memcpy(spare.data(), a, stride);
      memcpy(a, b, stride);
      memcpy(b, spare.data(), stride);
    }
  } else {
    ok = false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  LGLClearErrors();
  if (!ok) picture.Release();
  return ok;
}

bool LGLSetViewport(int width, int height) {
  // A height of 0 becomes 1 to avoid dividing by zero below; if both sizes are 0, nothing is
  // changed.
  if (height == 0) {
    if (width == 0) return false;
    height = 1;
  }
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A 45 degree vertical field of view, near 1, far 1000.
  const double top = std::tan(45.0 * M_PI / 360.0);
  const double right = top * double(width) / double(height);
  glFrustum(-right, right, -top, top, 1.0, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return true;
}

namespace {

// One textured quad at fit (view pixels, origin top left) showing the
// texture's frameWidth x frameHeight corner, through a pushed orthographic
// projection.
void DrawTexturedQuad(LGLTexture& texture, int frameWidth, int frameHeight, const LGPUFitRect& fit, int viewWidth,
                      int viewHeight) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Puts y = 0 at the top, so the first uploaded row lands at the top of the view; ReadPicture's
  // row swap then makes it the first row again. The modelview matrix is not reset here and must
  // still be the identity from LGLSetViewport.
  glOrtho(0, viewWidth, viewHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  // Rectangle textures are addressed in texels, so the frame size serves as it is; 2D textures
  // need coordinates from 0 to 1.
  double s = frameWidth, t = frameHeight;
  if (!texture.IsRectangle())
    LGLTextureFrameCoordinates(frameWidth, frameHeight, texture.GetWidth(), texture.GetHeight(), s, t);
  glBegin(GL_QUADS);
  glTexCoord2d(0, 0);
  glVertex2f(fit.x, fit.y);
  glTexCoord2d(s, 0);
  glVertex2f(fit.x + fit.width, fit.y);
  glTexCoord2d(s, t);
  glVertex2f(fit.x + fit.width, fit.y + fit.height);
  glTexCoord2d(0, t);
  glVertex2f(fit.x, fit.y + fit.height);
  glEnd();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

void LGLDrawFrameQuad(LGLTexture& texture, int frameWidth, int frameHeight, const LGPUFitRect& fit, int viewWidth,
                      int viewHeight) {
  // GL_MODULATE multiplies the texture by the current colour, so white is needed to leave the
  // picture unchanged.
  glColor4f(1, 1, 1, 1);
  texture.Bind();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // A live picture is opaque, whatever its alpha bytes hold (screen grabs
  // of some servers leave them 0): the quad replaces what is under it.
  // Its alpha is not written either: the view stays opaque.
  const GLboolean blending = glIsEnabled(GL_BLEND);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  DrawTexturedQuad(texture, frameWidth, frameHeight, fit, viewWidth, viewHeight);
  // glClear obeys the colour mask too: with alpha still masked, the next PrepareDraw could not
  // reset it to opaque.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (blending) glEnable(GL_BLEND);
  texture.Unbind();
}

void LGLDrawOverlayQuad(LGLTexture& texture, int viewWidth, int viewHeight) {
  glColor4f(1, 1, 1, 1);
  texture.Bind();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // Over the frame at the same depth: the depth test would refuse it.
  const GLboolean blending = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // The factor GL_ONE expects colours already multiplied by alpha: half-transparent white is
  // stored as 128, 128, 128, 128. Over a value of 100 that gives 128 + 100 * 127 / 255, about 178.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  LGPUFitRect whole;
  whole.width = float(viewWidth);
  whole.height = float(viewHeight);
  // The view size is passed as the frame size too, so the overlay must have been uploaded at
  // exactly the view's size.
  DrawTexturedQuad(texture, viewWidth, viewHeight, whole, viewWidth, viewHeight);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (!blending) glDisable(GL_BLEND);
  if (depth) glEnable(GL_DEPTH_TEST);
  texture.Unbind();
}

// The OpenGL pieces of the live preview renderer: a context of its own
// (LGLContext: an EGL context of the GPU layer that shares objects with the
// shared device, drawing into a frame buffer of the view's size whose
// pixels are read back for the view to paint, since the surfaceless display
// has no window surfaces) and the one texture that receives each frame
// (LGLTexture: a rectangle texture where the renderer offers one, else a
// power-of-two 2D texture). Drawing is the fixed-function pipeline of the
// compatibility profile: an orthographic projection with the origin at the
// top left and one textured quad.
//
// Every call that touches GL runs inside LGLContext::Scope.
#pragma once

#include <cstdint>
#include <memory>

#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_display.h"
#include "media/image/image_buffer.h"

class LGPUDeviceGLScope;

class LGLTexture {
 public:
  LGLTexture() = default;
  LGLTexture(const LGLTexture&) = delete;
  LGLTexture& operator=(const LGLTexture&) = delete;

  // All fields zero (no GL).
  void Init();
  // Deletes a held texture, then makes a rectangle texture when
  // allowRectangle and the context takes one, else a 2D texture with linear
  // filters clamped at the edges. False when neither can be made.
  bool Create(bool allowRectangle);
  // Loads a B,G,R,A picture (rows as stored): a rectangle texture takes its
  // size, a 2D texture the smallest power-of-two square that holds it with
  // the picture in its top-left corner. False for other pixel codes or a
  // GL error.
  bool Upload(const LImageBuffer& image);
  void Bind();
  void Unbind();
  // Deletes the texture; all fields become 0.
  void Delete();

  unsigned GetName() const { return m_name; }
  bool IsRectangle() const { return m_rectangle; }
  uint64_t GetWidth() const { return m_width; }
  uint64_t GetHeight() const { return m_height; }

 private:
  unsigned m_name = 0;
  bool m_rectangle = false;
  uint64_t m_width = 0;
  uint64_t m_height = 0;
};

class LGLContext {
 public:
  LGLContext();
  ~LGLContext();
  LGLContext(const LGLContext&) = delete;
  LGLContext& operator=(const LGLContext&) = delete;

  // Makes the context (once; later calls answer whether it exists), probes
  // the texture-rectangle extensions and sets the drawing state: depth test
  // and blending on, clear colour transparent black. False when GPU use is
  // off or no context can be made.
  bool Create();
  // Deletes the frame buffer and the context.
  void Destroy();
  bool HasContext() const;
  bool SupportsTextureRectangle() const { return m_textureRectangle; }
  // The device whose context this is (for a scope).
  LGPUDeviceGL* GetDevice() { return m_device.get(); }

  // Makes the context current for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(LGLContext& context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool IsCurrent() const;

   private:
    std::unique_ptr<LGPUDeviceGLScope> m_scope;
  };

  // Inside a scope: binds a frame buffer of width x height (colour and
  // depth; remade when the size changed) and clears it to opaque black.
  bool PrepareDraw(int width, int height);
  // Inside a scope, after PrepareDraw: the frame buffer's pixels into picture
  // (B,G,R,A, width x height, top row first), then the frame buffer is
  // unbound. False when nothing could be read.
  bool ReadPicture(LImageBuffer& picture);
  int GetSurfaceWidth() const { return m_width; }
  int GetSurfaceHeight() const { return m_height; }

 private:
  void DeleteFramebuffer();

  std::unique_ptr<LGPUDeviceGL> m_device;
  bool m_textureRectangle = false;
  unsigned m_framebuffer = 0;
  unsigned m_colour = 0;
  unsigned m_depth = 0;
  int m_width = 0;
  int m_height = 0;
};

// Inside a scope: the viewport covers width x height with a 45 degree
// perspective (near 1, far 1000) and an identity model-view. A height of 0
// becomes 1, unless the width is 0 too: then nothing changes (false).
bool LGLSetViewport(int width, int height);

// Inside a scope, after PrepareDraw: draws the bound texture's frame of
// frameWidth x frameHeight as one quad at fit (view pixels, origin top left)
// in a view of viewWidth x viewHeight, opaque white modulation, through an
// orthographic projection that is pushed and popped around the quad. The
// texture coordinates are the frame's corner: in texels for a rectangle
// texture, normalised for a 2D one.
void LGLDrawFrameQuad(LGLTexture& texture, int frameWidth, int frameHeight, const LGPUFitRect& fit, int viewWidth,
                      int viewHeight);
// Inside a scope, after the frame: draws the bound texture's picture of
// viewWidth x viewHeight (B,G,R,A with premultiplied alpha, as painters
// leave it) over the whole view, blended by its alpha: transparent pixels
// leave the frame as it is.
void LGLDrawOverlayQuad(LGLTexture& texture, int viewWidth, int viewHeight);

#include "media/image/gpu/gpu_display.h"

#include "media/image/gpu/gpu_cpu_converters.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_texture.h"

LGPUFitRect LGPUDisplayAspectFit(int frameWidth, int frameHeight, double pixelAspect, int viewWidth, int viewHeight) {
  LGPUFitRect fit;
  if (frameWidth <= 0 || frameHeight <= 0 || viewWidth <= 0 || viewHeight <= 0 || !(pixelAspect > 0)) return fit;
  const float w = float(viewWidth), h = float(viewHeight);
  const float picture = float(frameWidth * pixelAspect / frameHeight);
  const float view = w / h;
  fit.width = w;
  fit.height = h;
  if (picture > view)
    fit.height = h * (view / picture);
  else if (picture < view)
    fit.width = w * (picture / view);
  fit.x = (w - fit.width) / 2;
  fit.y = (h - fit.height) / 2;
  return fit;
}

uint64_t LGLTexturePowerOfTwoSide(uint64_t width, uint64_t height) {
  const uint64_t side = width > height ? width : height;
  if (side == 0) return 0;
  uint64_t s = 1;
  while (s < side) s <<= 1;
  return s;
}

void LGLTextureFrameCoordinates(int frameWidth, int frameHeight, uint64_t textureWidth, uint64_t textureHeight,
                                double& s, double& t) {
  s = textureWidth ? double(frameWidth) / double(textureWidth) : 0;
  t = textureHeight ? double(frameHeight) / double(textureHeight) : 0;
}

bool LGPUDisplay::BeginDraw(int width, int height) {
  m_drawing = false;
  if (width <= 0 || height <= 0 || !LGPUProcessingAvailable()) return false;
  const LImageFormat format(kLPixelFormatBGRA32, width, height);
  if (!m_surface.IsOnGPU() || m_surface.GetWidth() != width || m_surface.GetHeight() != height) {
    m_surface.Release();
    if (!LGPUAllocateOnGPUDevice(m_surface, LGPUDeviceRef(), format, false)) return false;
  }
  m_drawing = true;
  return Clear(0, 0, 0, 255);
}

bool LGPUDisplay::Clear(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  if (!m_drawing) return false;
  const uint8_t colour[4] = {blue, green, red, alpha};
  // A GPU image is cleared on the GPU; the fill falls back to memory only
  // when the GPU refuses, which ends the pass's use of the surface.
  if (m_surface.Fill(colour) != 0 || !m_surface.IsOnGPU()) {
    m_drawing = false;
    return false;
  }
  return true;
}

bool LGPUDisplay::DrawImage(const LImageBuffer& image, const LRectangle& source, const LRectangle& destination,
                            bool blend) {
  if (!m_drawing || !image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0 || source.IsEmpty() ||
      destination.IsEmpty())
    return false;
  const LImageBuffer* picture = &image;
  if (image.GetPixelFormat() != kLPixelFormatBGRA32) {
    m_converted.SetFormat(LImageFormat(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight()));
    if (!LGPUConvertOnCPU(m_converted, image)) return false;
    picture = &m_converted;
  }
  const double iw = image.GetWidth(), ih = image.GetHeight();
  const double sw = m_surface.GetWidth(), sh = m_surface.GetHeight();
  const LGPURect texture{source.left / iw, source.top / ih, source.right / iw, source.bottom / ih};
  // Normalised device coordinates of the surface, y up the picture.
  const LGPURect position{2 * destination.left / sw - 1, 1 - 2 * destination.top / sh, 2 * destination.right / sw - 1,
                          1 - 2 * destination.bottom / sh};
  return LGPUDrawImageInto(m_surface, *picture, texture, position, blend);
}

bool LGPUDisplay::EndDraw() {
  if (!m_drawing) return false;
  m_drawing = false;
  if (!LImageBufferReadBackFromGPU(m_picture, m_surface)) {
    m_picture.Release();
    return false;
  }
  return true;
}

void LGPUDisplay::Release() {
  m_drawing = false;
  m_surface.Release();
  m_converted.Release();
  m_picture.Release();
}

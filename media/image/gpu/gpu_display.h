// The GPU presenter of a video display: a drawing pass paints pictures as
// textured quads into a frame buffer of the view's size on the shared
// device (an EGL context without a window surface), and the end of the pass
// reads the result back into a B,G,R,A picture that the view paints.
//
// Also the placement arithmetic of the OpenGL preview: the display-aspect
// fit of a frame in a view (in float pixels) and the size and coordinates
// of a power-of-two texture.
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"
#include "media/image/image_buffer.h"

// Where a frame of display aspect frameWidth * pixelAspect : frameHeight
// shows in a view of viewWidth x viewHeight, centred: x, y, width, height
// in view pixels (not rounded). All zero when a size is not positive.
struct LGPUFitRect {
  float x = 0, y = 0, width = 0, height = 0;
};
LGPUFitRect LGPUDisplayAspectFit(int frameWidth, int frameHeight, double pixelAspect, int viewWidth, int viewHeight);

// The side of the square 2D texture that holds width x height: the smallest
// power of two not below either (0 when both are 0).
uint64_t LGLTexturePowerOfTwoSide(uint64_t width, uint64_t height);
// The texture coordinates that reach the frame's far corner in a texture of
// textureWidth x textureHeight (1, 1 for a texture of the frame's size).
void LGLTextureFrameCoordinates(int frameWidth, int frameHeight, uint64_t textureWidth, uint64_t textureHeight,
                                double& s, double& t);

class LGPUDisplay {
 public:
  LGPUDisplay() = default;
  LGPUDisplay(const LGPUDisplay&) = delete;
  LGPUDisplay& operator=(const LGPUDisplay&) = delete;

  // Starts a drawing pass on a surface of width x height, cleared to opaque
  // black. False when GPU processing is off or the surface cannot be made.
  bool BeginDraw(int width, int height);
  bool IsDrawing() const { return m_drawing; }
  // Clears the whole surface (only inside a pass; false outside one).
  bool Clear(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  // Draws the source rectangle of image (pixels, top row first) into the
  // destination rectangle of the surface, replacing what was there; with
  // blend, by the image's alpha. Images of other codes than B,G,R,A are
  // converted first. Only inside a pass.
  bool DrawImage(const LImageBuffer& image, const LRectangle& source, const LRectangle& destination,
                 bool blend = false);
  // Ends the pass and reads the surface back into the picture. False when
  // no pass runs or the read-back fails (the picture is then empty).
  bool EndDraw();

  // The last finished pass's picture: B,G,R,A in memory.
  const LImageBuffer& GetPicture() const { return m_picture; }
  // Drops the surface and the picture.
  void Release();

 private:
  LImageBuffer m_surface;
  LImageBuffer m_converted;
  LImageBuffer m_picture;
  bool m_drawing = false;
};

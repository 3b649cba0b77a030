/*
 * Scales, letterboxes and overlays images with GPU programs. Shrinking uses a cubic filter along
 * one axis at a time, width first into a temporary image and then height, while plain passes
 * handle axes that do not shrink. The aspect-keeping functions compute a rectangle inside the
 * target box and draw the picture into it. Most work goes through the shared program runner, but
 * LGPUDrawImageInto issues its own GL calls inside a device scope. The image functions check their
 * input first and report failure by returning false.
 */
#include "media/image/gpu/gpu_resize.h"

#include "media/image/gpu/color_matrix.h"
#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_cpu_converters.h"
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/image_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

void LFitSizeKeepAspect(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight, int& outWidth,
                        int& outHeight)
{
  if (sourceWidth == 0 || sourceHeight == 0 || boxWidth == 0 || boxHeight == 0) {
    outWidth = outHeight = 0;
    return;
  }
  const double r = double(sourceWidth) / double(sourceHeight);
  // A source wider than the box fills its width, else it fills the height; the other side is
  // rounded, and at least 1. 1920x1080 in 800x800 gives 800x450, and 4000x1 in 100x100 gives 100x1
  // instead of a height of 0.
  if (r >= double(boxWidth) / double(boxHeight)) {
    outWidth = boxWidth;
    outHeight = std::max(1, int(boxWidth / r + 0.5));
  } else {
    outHeight = boxHeight;
    outWidth = std::max(1, int(r * boxHeight + 0.5));
  }
}

int LGPUCubicTapPairs(int sourceSize, int destinationSize)
{
  if (sourceSize <= 0 || destinationSize <= 0)
    return 0;
  // The kernel spans two source texels per unit of reduction, and each tap covers two texels. 1920
  // to 640 gives e = 3, g = 6 and 3 pairs; enlarging gives e = 1 and 1 pair.
  const double e = std::max(1.0, double(sourceSize) / destinationSize);
  const int g = int(2 * e);
  return std::min(g / 2, kGPUFilterMaxTaps);
}

// Writes one vector per pair of neighbouring texels, with the offset in component 0 or 1 by
// direction and the joint weight in component 2. The weights are not normalised; the returned sum
// lets CubicPass do that. For 1280 to 640 the two pairs lie about 0.707 texels either side of the
// centre, each with weight 1.09375, and the sum is 2.1875.
double LGPUCubicTaps(float block[kGPUFilterVectors][4], int sourceSize, int destinationSize, bool horizontal)
{
  for (int i = 0; i < kGPUFilterMaxTaps; ++i)
    block[kGPUFilterFirstTap + i][0] = block[kGPUFilterFirstTap + i][1] = block[kGPUFilterFirstTap + i][2] =
        block[kGPUFilterFirstTap + i][3] = 0.0f;
  // Sizes that cannot be scaled get one tap of weight 1 at offset 0, which passes the texel
  // through.
  if (sourceSize <= 0 || destinationSize <= 0) {
    block[kGPUFilterFirstTap][2] = 1.0f;
    return 1.0;
  }
  const double S = sourceSize;
  // The factor is at least 1, so enlarging does not make the kernel narrower than one texel on
  // each side.
  const double e = std::max(1.0, S / destinationSize);
  const double f = e;
  const int g = int(2 * e);
  const double h = std::min(g, 55) / 2.0;
  // The inner lobe of the Catmull-Rom cubic, stretched by the reduction factor: 1 at the centre,
  // falling to 0 at a distance of f texels (1.5 - 2.5 + 1 = 0).
  auto weight = [f](double x) {
    const double t = std::fabs(x) / f;
    return t >= 1.0 ? 0.0 : 1.5 * t * t * t - 2.5 * t * t + 1.0;
  };
  double sum = 0;
  const int pairs = std::min(g / 2, kGPUFilterMaxTaps);
  for (int i = 0; i < pairs; ++i) {
    // Texel positions relative to the centre of the kernel. With h = 2 the first pair is -1.5 and
    // -0.5, the second 0.5 and 1.5.
    const double x1 = 2.0 * i + 0.5 - h;
    const double x2 = x1 + 1.0;
    const double w1 = weight(x1), w2 = weight(x2);
    const double W = w1 + w2;
    double offset = 0;
    // The offset lies between the two texels in proportion to their weights, so one linearly
    // filtered read returns both correctly mixed. It is divided by S because texture coordinates
    // run from 0 to 1. Where W is almost 0 the division would blow up, so the offset stays 0; such
    // a tap hardly counts anyway.
    if (std::fabs(W) > 1.0 / (1 << 23))
      offset = x1 / S + (w2 / W) / S;
    float* tap = block[kGPUFilterFirstTap + i];
    tap[horizontal ? 0 : 1] = float(offset);
    tap[2] = float(W);
    sum += W;
  }
  return sum;
}

bool LGPUCanHoldPixelFormat(int code)
{
  return LGPUProcessingAvailable() && (code == kLPixelFormatBGRA32 || code == kLPixelFormatI420 ||
                                       code == kLPixelFormatNV12);
}

bool LGPUSupportsNV12()
{
  return true;
}

// Gives the place of the picture in a box whose edges lie at -1 and 1, with the picture centred.
LGPURect LGPUFitPosition(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight)
{
  LGPURect position{-1, 1, 1, -1};
  // Cross products compare the two aspect ratios without division; 64 bits keep the product of two
  // int sizes from overflowing.
  const int64_t p = int64_t(boxWidth) * sourceHeight;
  const int64_t q = int64_t(sourceWidth) * boxHeight;
  if (p < q) {
    // The source is wider than the box, so it keeps the full width. 1920x1080 in 800x800 gives p =
    // 864000, q = 1536000 and t = 0.5625, which is 450 of the 800 rows, the height
    // LFitSizeKeepAspect finds.
    const double t = double(p) / double(q);
    position.top = t;
    position.bottom = -t;
  } else if (q != 0) {
    // Here p is at least q, so for positive sizes the divisor is not 0. Equal aspect ratios give t
    // = 1, the whole box.
    const double t = double(q) / double(p);
    position.left = -t;
    position.right = t;
  }
  return position;
}

namespace {

bool IsResizeCode(int code)
{
  return code == kLPixelFormatBGRA32 || code == kLPixelFormatNV12;
}

// One cubic pass from input into destination of format; the filter runs
// along one axis from sourceSize to destinationSize.
bool CubicPass(LImageBuffer& destination, const LImageBuffer& input, const LImageFormat& format, int sourceSize,
               int destinationSize, bool horizontal, float passFlag, const LGPUQuad* quad)
{
  float block[kGPUFilterVectors][4];
  // LGPUCubicTaps writes the tap vectors alone; the leading ones need defined values too, as
  // vector 2 is filled just for NV12 input.
  memset(block, 0, sizeof(block));
  const double sum = LGPUCubicTaps(block, sourceSize, destinationSize, horizontal);
  // The sum becomes a divisor below, so a filter whose weights cancel out cannot be used.
  if (sum == 0)
    return false;
  block[0][0] = float(input.GetWidth());
  block[0][1] = float(input.GetHeight());
  block[0][2] = float(1.0 / sum);
  block[1][0] = 1.0f / input.GetWidth();
  block[1][1] = 1.0f / input.GetHeight();
  block[1][2] = passFlag;
  if (input.GetPixelFormat() == kLPixelFormatNV12) {
    // The chroma plane has half the size, rounded up, so that odd sizes keep their last column and
    // row: a width of 1281 gives 641.
    const int cw = (input.GetWidth() + 1) / 2, ch = (input.GetHeight() + 1) / 2;
    block[2][0] = float(cw);
    block[2][1] = float(ch);
    block[2][2] = 1.0f / cw;
    block[2][3] = 1.0f / ch;
  }
  LColorMatrix matrix;
  matrix.AddVectors(&block[0][0], sizeof(block));
  if (quad)
    return LGPURunProgramQuad(LGPUCubicFilterSet(), matrix, destination, input, *quad, format);
  return LGPURunProgramOnImage(LGPUCubicFilterSet(), matrix, destination, input, format);
}

// Resamples both axes in a single pass whose only parameters are the input's width and height.
// LGPUResize uses it for axes that grow or stay the same.
bool PlainPass(LImageBuffer& destination, const LImageBuffer& input, const LImageFormat& format,
               const LGPUQuad* quad)
{
  LColorMatrix matrix;
  matrix.AddRow(float(input.GetWidth()), float(input.GetHeight()), 0, 0);
  if (quad)
    return LGPURunProgramQuad(LGPUPlainScaleSet(), matrix, destination, input, *quad, format);
  return LGPURunProgramOnImage(LGPUPlainScaleSet(), matrix, destination, input, format);
}

LGPUDeviceRef DeviceOf(const LImageBuffer& first, const LImageBuffer& second)
{
  LGPUDeviceRef ref;
  LGPUDeviceRef::FromImages(ref, first, second);
  return ref;
}

}  // namespace

bool LGPUResize(LImageBuffer& destination, const LImageBuffer& source, int width, int height)
{
  // The destination is reallocated before the source is read, so the two must be different images.
  if (!LGPUProcessingAvailable() || !source.IsValid() || !IsResizeCode(source.GetPixelFormat()) || width <= 0 ||
      height <= 0 || &destination == &source)
    return false;
  const int code = source.GetPixelFormat();
  LImageFormat target(code, width, height);
  if (!LGPUAllocateOnGPUDevice(destination, DeviceOf(source, destination), target, false))
    return false;
  // Equal sizes need no filter, so the pixels are copied unchanged.
  if (width == source.GetWidth() && height == source.GetHeight())
    return destination.CopyOnGPU(source);
  if (width < source.GetWidth() || height < source.GetHeight()) {
    LImageBuffer temporary;
    // The middle image has the new width and the old height. 1920x1080 to 640x360 goes through
    // 640x1080, so that each cubic pass filters along one axis.
    const LImageFormat middle(code, width, source.GetHeight());
    const bool first = width < source.GetWidth()
                           ? CubicPass(temporary, source, middle, source.GetWidth(), width, true, 0.0f, nullptr)
                           : PlainPass(temporary, source, middle, nullptr);
    if (!first)
      return false;
    // The temporary still has the source's height here, so this asks whether the height shrinks.
    // If it does not, a plain pass finishes the job.
    if (height < temporary.GetHeight())
      return CubicPass(destination, temporary, target, temporary.GetHeight(), height, false, 0.0f, nullptr);
    return PlainPass(destination, temporary, target, nullptr);
  }
  return PlainPass(destination, source, target, nullptr);
}

bool LGPUResizePlain(LImageBuffer& destination, const LImageBuffer& source, int width, int height)
{
  if (!LGPUProcessingAvailable() || !source.IsValid() || width <= 0 || height <= 0 || &destination == &source)
    return false;
  const int sourceCode = source.GetPixelFormat();
  if (sourceCode != kLPixelFormatBGRA32 && sourceCode != kLPixelFormatI420 && sourceCode != kLPixelFormatNV12)
    return false;
  // The destination's present format is kept when it can be rendered to here; otherwise the
  // source's is taken, with NV12 in place of I420.
  int code = destination.GetPixelFormat();
  if (code != kLPixelFormatBGRA32 && code != kLPixelFormatNV12)
    code = sourceCode == kLPixelFormatI420 ? kLPixelFormatNV12 : sourceCode;
  // No colour conversion here: RGB stays RGB, YUV stays YUV.
  if ((code == kLPixelFormatBGRA32) != (sourceCode == kLPixelFormatBGRA32))
    return false;
  // The programs are chosen by the source's format, since they must read its planes; the output
  // format is passed separately.
  return LGPURunProgramPlain(LGPUProgramSetForCode(sourceCode), destination, source,
                             LImageFormat(code, width, height));
}

bool LGPUResizeKeepAspect(LImageBuffer& destination, const LImageBuffer& source, int width, int height)
{
  if (!LGPUProcessingAvailable() || !source.IsValid() || source.GetWidth() < 1 || source.GetHeight() < 1 ||
      width <= 0 || height <= 0 || !IsResizeCode(source.GetPixelFormat()) || &destination == &source)
    return false;
  const int code = source.GetPixelFormat();
  int w = 0, h = 0;
  LFitSizeKeepAspect(source.GetWidth(), source.GetHeight(), width, height, w, h);
  w = std::max(w, 1);
  h = std::max(h, 1);
  // The target has the size of the whole box, not of the fitted picture; the quad below places the
  // picture inside it.
  const LImageFormat target(code, width, height);
  LGPUDeviceRef ref;
  LGPUDeviceRef::FromImages(ref, destination, source);
  if (!LGPUAllocateOnGPUDevice(destination, ref, target))
    return false;
  const LGPUQuad quad =
      LGPUQuad::FromRects(LGPURect{0, 0, 1, 1}, LGPUFitPosition(source.GetWidth(), source.GetHeight(), width, height));
  // When the fitted size is not smaller on either axis, one plain pass scales and places the
  // picture at once.
  if (w >= source.GetWidth() && h >= source.GetHeight())
    return PlainPass(destination, source, target, &quad);
  LImageBuffer temporary;
  // This pass covers the full middle image; placing the picture in the box is left to the last
  // pass. 1920x1080 in an 800x800 box goes through 800x1080.
  const LImageFormat middle(code, w, source.GetHeight());
  const bool first = w < source.GetWidth()
                         ? CubicPass(temporary, source, middle, source.GetWidth(), w, true, 1.0f, nullptr)
                         : PlainPass(temporary, source, middle, nullptr);
  if (!first)
    return false;
  if (source.GetHeight() < height)
    return PlainPass(destination, temporary, target, &quad);
  return CubicPass(destination, temporary, target, source.GetHeight(), height, false, 0.0f, &quad);
}

// Fits the picture into the box with a single draw, so unlike LGPUResizeKeepAspect it needs no
// temporary image and applies no cubic filter. It also accepts I420 sources.
bool LGPULetterbox(LImageBuffer& destination, const LImageBuffer& source, int width, int height)
{
  if (!LGPUProcessingAvailable() || !source.IsValid() || width <= 0 || height <= 0 || &destination == &source)
    return false;
  const int sourceCode = source.GetPixelFormat();
  if (sourceCode != kLPixelFormatBGRA32 && sourceCode != kLPixelFormatI420 && sourceCode != kLPixelFormatNV12)
    return false;
  int code = destination.GetPixelFormat();
  if (code != kLPixelFormatBGRA32 && code != kLPixelFormatNV12)
    code = sourceCode == kLPixelFormatI420 ? kLPixelFormatNV12 : sourceCode;
  // RGB and YUV are not mixed: a B,G,R,A source with an NV12 destination returns false.
  if ((code == kLPixelFormatBGRA32) != (sourceCode == kLPixelFormatBGRA32))
    return false;
  const LImageFormat target(code, width, height);
  LGPUDeviceRef ref;
  LGPUDeviceRef::FromImages(ref, destination, source);
  if (!LGPUAllocateOnGPUDevice(destination, ref, target))
    return false;
  const LGPUQuad quad =
      LGPUQuad::FromRects(LGPURect{0, 0, 1, 1}, LGPUFitPosition(source.GetWidth(), source.GetHeight(), width, height));
  return LGPUDrawImageQuad(destination, source, quad, target);
}

bool LGPUBlendOverlay(LImageBuffer& destination, const LImageBuffer& overlay, const LGPURect& textureRect,
                      const LGPURect& positionRect)
{
  if (!LGPUProcessingAvailable() || !destination.IsValid() || !overlay.IsValid() || &destination == &overlay)
    return false;
  if (destination.GetPixelFormat() != kLPixelFormatBGRA32) {
    LImageBuffer converted(LImageFormat(kLPixelFormatBGRA32, destination.GetWidth(), destination.GetHeight()), false);
    if (!LGPUConvertOnCPU(converted, destination))
      return false;
    // The caller's image changes its format to B,G,R,A here and keeps it, even if a later step
    // fails.
    destination.TakeFrom(converted);
  }
  // Declared outside the branch because source may point to it until the draw is done. The overlay
  // is const, so its conversion needs an image of its own.
  LImageBuffer convertedOverlay;
  const LImageBuffer* source = &overlay;
  if (overlay.GetPixelFormat() != kLPixelFormatBGRA32) {
    convertedOverlay.SetFormat(LImageFormat(kLPixelFormatBGRA32, overlay.GetWidth(), overlay.GetHeight()));
    if (!LGPUConvertOnCPU(convertedOverlay, overlay))
      return false;
    source = &convertedOverlay;
  }
  return LGPUDrawImageInto(destination, *source, textureRect, positionRect, true);
}

bool LGPUDrawImageInto(LImageBuffer& destination, const LImageBuffer& picture, const LGPURect& textureRect,
                       const LGPURect& positionRect, bool blend)
{
  // The destination needs a valid format but not valid pixels, because its GPU storage can be
  // allocated below.
  if (!LGPUProcessingAvailable() || !destination.IsFormatValid() ||
      destination.GetPixelFormat() != kLPixelFormatBGRA32 || !picture.IsValid() ||
      picture.GetPixelFormat() != kLPixelFormatBGRA32 || &destination == &picture)
    return false;
  const LImageBuffer* source = &picture;
  LGPUDeviceRef ref;
  LGPUDeviceRef::FromImages(ref, destination, picture);
  LGPUDeviceGL* device = ref.Get();
  if (!device->EnsureContext())
    return false;
  if (!destination.IsOnGPU() && !LGPUAllocateOnGPUDevice(destination, ref, destination.GetFormat()))
    return false;
  LGPUImageStore* target = LGPUGetImageStore(destination);
  if (!target)
    return false;

  // The GL calls below need the device's context to be current, which this scope provides until
  // the function returns.
  LGPUDeviceGLScope scope(device);
  if (!scope.IsCurrent())
    return false;
  // Old errors are dropped, so that the LGLNoError at the end judges this draw alone.
  LGLClearErrors();
  LGPUProgramSet& set = LGPUDrawSetBGRA();
  if (!set.LoadPrograms() || !set.GetProgram(0)->IsValid())
    return false;
  LGPUProgram& program = *set.GetProgram(0);
  // From here on failures are carried in ok instead of returning early, because EndRender has to
  // follow a successful BeginRender.
  if (!target->BeginRender(0, true))
    return false;
  std::unique_ptr<LGPUImageStore> temporary;
  LGPUImageStore* image = LGPUGetImageStore(*source);
  // A picture without GPU storage is uploaded into a temporary store that lives for this draw.
  if (!image) {
    temporary.reset(LGPUImageStoreNewFromImage(device, *source));
    image = temporary.get();
  }
  bool ok = image != nullptr;
  if (ok) {
    image->SetUnitBase(0);
    program.MarkTextureUnit(0);
    device->ResetMatrices();
    device->UseProgram(program);
    // Without this sampler the program could not read the picture, so nothing is drawn.
    ok = program.GetUniformLocation("texUnit0") != -1;
  }
  if (ok) {
    if (blend) {
      glEnable(GL_BLEND);
      // Colour is mixed by the overlay's alpha, but alpha has its own factors: 0.5 over an opaque
      // pixel gives 0.5 + 1 * 0.5 = 1, so opaque stays opaque. Using the colour factors for alpha
      // would give 0.75.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
      // Without blending the colours are replaced, while the mask keeps the destination's alpha.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    // Without the vertical flip of the runner: texture rows swapped and
    // positions negated give the same orientation.
    const LGPURect t{textureRect.left, textureRect.bottom, textureRect.right, textureRect.top};
    // A position with top 0.5 and bottom -0.25 becomes top 0.25 and bottom -0.5.
    const LGPURect p{positionRect.left, -positionRect.bottom, positionRect.right, -positionRect.top};
    device->DrawQuad(t, p);
    // The mask is context state and would otherwise stop later draws from writing alpha.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    device->DisableBlending();
    image->UnbindTextures(0);
  }
  // Released while the scope still holds the context, which deleting its textures requires.
  temporary.reset();
  target->EndRender();
  return ok && LGLNoError();
}

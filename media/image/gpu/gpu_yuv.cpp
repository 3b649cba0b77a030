/*
 * Converts pictures between pixel formats with colour-matrix programs on the GPU, helped by CPU
 * converters for formats the programs do not read or write. LImageBufferConvertYUVWithMatrix
 * chooses a route from the two pixel codes, so a caller states the wanted result by setting the
 * destination's format first. A route is a single draw, a GPU copy, or two steps joined by a
 * temporary of the source's size. Source and destination must be different buffers, and false
 * means that no route exists or that a step failed.
 */
#include "media/image/gpu/gpu_yuv.h"

#include "media/image/gpu/color_matrix.h"
#include "media/image/gpu/gpu_cpu_converters.h"
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/image_buffer.h"

#include <cstdlib>

LGPURect LFitQuad(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight)
{
  return LGPUFitPosition(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
}

namespace {

const LGPURect kWholeTexture{0, 0, 1, 1};
// Clip coordinates run from -1 to 1 on both axes, so this rectangle fills the target and stretches
// the source if the sizes differ.
const LGPURect kWholeDestination{-1, 1, 1, -1};

// Runs two converters in a row through a picture of the source's size, so a change of size is left
// to the second step. If the first fails, the destination has not been touched.
bool ConvertThroughTemporary(int temporaryCode, LImageBuffer& destination, const LImageBuffer& source,
                             bool (*first)(LImageBuffer&, const LImageBuffer&),
                             bool (*second)(LImageBuffer&, const LImageBuffer&))
{
  LImageBuffer temporary;
  // Sets just the format. The first converter reads the wanted code from it and provides the
  // pixels, in memory or on the GPU.
  temporary.SetFormat(LImageFormat(temporaryCode, source.GetWidth(), source.GetHeight()));
  if (!first(temporary, source))
    return false;
  return second(destination, temporary);
}

bool GPUCopy(LImageBuffer& destination, const LImageBuffer& source)
{
  return destination.CopyOnGPU(source);
}

}  // namespace

// The result takes the source's size, whatever size the destination had before.
bool LImageBufferConvertNV12ToBGRAOnGPU(LImageBuffer& destination, const LImageBuffer& source)
{
  if (!source.IsValid() || source.GetPixelFormat() != kLPixelFormatNV12 || &destination == &source)
    return false;
  const LImageFormat format(kLPixelFormatBGRA32, source.GetWidth(), source.GetHeight());
  LColorMatrix matrix;
  LColorMatrixAddYUVToRGBRows(matrix);
  const LGPUQuad quad = LGPUQuad::FromRects(
      kWholeTexture, LFitQuad(source.GetWidth(), source.GetHeight(), source.GetWidth(), source.GetHeight()));
  return LGPURunProgramQuad(LGPUNV12ToRGBSet(), matrix, destination, source, quad, format);
}

// A destination with a valid format keeps its size and gets the NV12 code. Otherwise the size
// follows the source rounded up to even numbers, as two rows and two columns share one chroma
// pair: 33 x 17 becomes 34 x 18.
bool LImageBufferConvertBGRAToNV12OnGPU(LImageBuffer& destination, const LImageBuffer& source)
{
  if (!source.IsValid() || source.GetPixelFormat() != kLPixelFormatBGRA32 || &destination == &source)
    return false;
  LImageFormat format;
  if (destination.GetFormat().IsValid()) {
    format = destination.GetFormat();
    format.Set(kLPixelFormatNV12, destination.GetWidth(), destination.GetHeight());
  } else {
    const int w = source.GetWidth(), h = source.GetHeight();
    format = LImageFormat(kLPixelFormatNV12, w + (w & 1), h + (h & 1));
  }
  LGPURect position = kWholeDestination;
  // A difference of one pixel, as left by rounding up to even, is stretched over the whole
  // destination. Fitting 33 x 17 into 34 x 18 by aspect would leave a thin bar at an edge. From
  // two pixels on, the aspect is kept.
  if (std::abs(source.GetWidth() - format.GetWidth()) >= 2 || std::abs(source.GetHeight() - format.GetHeight()) >= 2)
    position = LFitQuad(source.GetWidth(), source.GetHeight(), format.GetWidth(), format.GetHeight());
  LColorMatrix matrix;
  LColorMatrixAddRGBToYUVRows(matrix);
  const LGPUQuad quad = LGPUQuad::FromRects(kWholeTexture, position);
  return LGPURunProgramQuad(LGPURGBToNV12Set(), matrix, destination, source, quad, format);
}

bool LImageBufferConvertI420ToBGRAOnGPU(LImageBuffer& destination, const LImageBuffer& source)
{
  if (!source.IsValid() || source.GetPixelFormat() != kLPixelFormatI420 || &destination == &source)
    return false;
  LColorMatrix matrix;
  LColorMatrixAddYUVToRGBRows(matrix);
  if (destination.GetFormat().IsValid()) {
    LImageFormat format = destination.GetFormat();
    format.Set(kLPixelFormatBGRA32, destination.GetWidth(), destination.GetHeight());
    // The same one-pixel tolerance as in the conversion to NV12: larger differences are fitted by
    // aspect, smaller ones fill the destination.
    if (std::abs(source.GetWidth() - format.GetWidth()) > 1 || std::abs(source.GetHeight() - format.GetHeight()) > 1) {
      const LGPUQuad quad = LGPUQuad::FromRects(
          kWholeTexture, LFitQuad(source.GetWidth(), source.GetHeight(), format.GetWidth(), format.GetHeight()));
      return LGPURunProgramQuad(LGPUI420ToRGBSet(), matrix, destination, source, quad, format);
    }
    return LGPURunProgramOnImage(LGPUI420ToRGBSet(), matrix, destination, source, format);
  }
  const LImageFormat format(kLPixelFormatBGRA32, source.GetWidth(), source.GetHeight());
  return LGPURunProgramOnImage(LGPUI420ToRGBSet(), matrix, destination, source, format);
}

bool LImageBufferConvertYUVWithMatrix(LImageBuffer& destination, const LImageBuffer& source)
{
  if (&destination == &source)
    return false;
  const int sourceCode = source.GetPixelFormat();
  const int destinationCode = destination.GetPixelFormat();
  // A destination that is not valid yet does not count against the GPU route, since it has no
  // pixels in memory to replace.
  const bool bothOnGPU = source.IsOnGPU() && (destination.IsOnGPU() || !destination.IsValid());
  // With NV12 on neither side, the GPU route is taken just when it needs no transfer. For other
  // pairs false sends the caller on to its own converters.
  if (sourceCode != kLPixelFormatNV12 && destinationCode != kLPixelFormatNV12 && !bothOnGPU)
    return false;

  if (destinationCode == kLPixelFormatNV12) {
    switch (sourceCode) {
      case kLPixelFormatBGRA32:
        return LImageBufferConvertBGRAToNV12OnGPU(destination, source);
      case kLPixelFormatBGR24:
        return ConvertThroughTemporary(kLPixelFormatBGRA32, destination, source, LGPUConvertBGRToBGRAOnCPU,
                                       LImageBufferConvertBGRAToNV12OnGPU);
      case kLPixelFormatRGB565:
      case kLPixelFormatARGB1555:
      case kLPixelFormatRGB555:
      case kLPixelFormatRGBA32:
      case kLPixelFormatRGB24:
      case kLPixelFormatOther32:
        // These codes are first turned into B,G,R,A on the CPU, because the NV12 program set here
        // takes that code as its source.
        return ConvertThroughTemporary(kLPixelFormatBGRA32, destination, source, LGPUConvertOnCPU,
                                       LImageBufferConvertBGRAToNV12OnGPU);
      case kLPixelFormatYUY2:
      case kLPixelFormatI420Full:
        // The second step is this function again. It then sees an I420 source with an NV12
        // destination and ends in the case below, so the recursion goes one level deep.
        return ConvertThroughTemporary(kLPixelFormatI420, destination, source, LGPUConvertOnCPU,
                                       LImageBufferConvertYUVWithMatrix);
      case kLPixelFormatI420: {
        LImageFormat format = destination.GetFormat();
        if (!format.IsValid())
          format = LImageFormat(kLPixelFormatNV12, source.GetWidth(), source.GetHeight());
        const LGPUQuad quad = LGPUQuad::FromRects(
            kWholeTexture, LFitQuad(source.GetWidth(), source.GetHeight(), format.GetWidth(), format.GetHeight()));
        // Both sides hold Y, Cb and Cr already, so the planes are drawn without a colour matrix.
        // An existing destination keeps its size and the picture is fitted into it by aspect.
        return LGPUDrawImageQuad(destination, source, quad, format);
      }
      case kLPixelFormatNV12:
        return GPUCopy(destination, source);
      default:
        return false;
    }
  }

  if (destinationCode == kLPixelFormatBGRA32) {
    switch (sourceCode) {
      case kLPixelFormatBGRA32:
        return GPUCopy(destination, source);
      case kLPixelFormatI420:
        return LImageBufferConvertI420ToBGRAOnGPU(destination, source);
      case kLPixelFormatNV12:
        return LImageBufferConvertNV12ToBGRAOnGPU(destination, source);
      default:
        return false;
    }
  }

  if (sourceCode == kLPixelFormatNV12) {
    switch (destinationCode) {
      case kLPixelFormatYUY2:
      case kLPixelFormatI420:
      case kLPixelFormatI420Full:
      case kLPixelFormatPal4:
      case kLPixelFormatGray8: {
        LImageBuffer temporary;
        temporary.SetFormat(LImageFormat(kLPixelFormatI420, source.GetWidth(), source.GetHeight()));
        // The interleaved chroma is split on the CPU first, because the other codes of this group
        // are then reached from I420.
        if (!LGPUConvertNV12ToI420OnCPU(temporary, source))
          return false;
        if (destinationCode == kLPixelFormatI420) {
          // Hands over the temporary's store together with its format, so the destination ends
          // with the source's size and not the one it had.
          destination.TakeFrom(temporary);
          return true;
        }
        return LGPUConvertOnCPU(destination, temporary);
      }
      case kLPixelFormatBGR24:
      case kLPixelFormatRGB565:
      case kLPixelFormatARGB1555:
      case kLPixelFormatRGB555:
      case kLPixelFormatRGBA32:
      case kLPixelFormatRGB24:
      case kLPixelFormatOther32:
        return ConvertThroughTemporary(kLPixelFormatBGRA32, destination, source, LImageBufferConvertNV12ToBGRAOnGPU,
                                       LGPUConvertOnCPU);
      default:
        return false;
    }
  }
  // Reached when both pictures are on the GPU but the pair is not served here, such as a B,G,R,A
  // source with an I420 destination.
  return false;
}

// The program runner: renders one or more input images through a program
// set into a destination image held on the GPU, one pass per destination
// plane; and the GPU clear. Every function answers false without a message
// when GPU processing is off or a GL step fails; callers then take their
// CPU paths.
#pragma once

#include "media/image/gpu/color_matrix.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_program_set.h"

#include <cstdint>
#include <vector>

class LImageBuffer;
class LImageFormat;

// Four vertices of (x, y, 0, 1, u, v): (left, top), (left, bottom),
// (right, top), (right, bottom) of a position rectangle (normalised device
// coordinates, the whole destination being (-1, 1, 1, -1), y up the picture)
// and a texture rectangle (the whole source (0, 0, 1, 1), top = first row).
struct LGPUQuad
{
  float vertices[4][6] = {};

  static LGPUQuad FromRects(const LGPURect& textureRect, const LGPURect& positionRect);
  // The rectangles of the first and the last vertex.
  void GetRects(LGPURect& textureRect, LGPURect& positionRect) const;
};

bool LGPURunProgram(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                    const std::vector<const LImageBuffer*>& inputs, bool samplerArray,
                    const LImageFormat& destinationFormat, const LGPUQuad* quad, const float* mvp);

bool LGPURunProgramOnImage(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                           const LImageBuffer& input, const LImageFormat& format);
bool LGPURunProgramOnImageAuto(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                               const LImageBuffer& input);
bool LGPURunProgramInPlace(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& image,
                           const LImageFormat& format);
bool LGPURunProgramInPlaceAuto(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& image);
bool LGPURunProgramPlain(LGPUProgramSet& set, LImageBuffer& destination, const LImageBuffer& input,
                         const LImageFormat& format);
bool LGPURunProgramPlainInPlace(LGPUProgramSet& set, LImageBuffer& image);
bool LGPUDrawImage(LImageBuffer& destination, const LImageBuffer& input, const LGPURect& textureRect,
                   const LGPURect& positionRect, const LImageFormat& format);
bool LGPUDrawImageQuad(LImageBuffer& destination, const LImageBuffer& input, const LGPUQuad& quad,
                       const LImageFormat& format);
bool LGPURunProgramRects(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                         const LImageBuffer& input, const LGPURect& textureRect, const LGPURect& positionRect,
                         const LImageFormat& format);
bool LGPURunProgramQuad(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                        const LImageBuffer& input, const LGPUQuad& quad, const LImageFormat& format);
bool LGPUDrawImageTransformed(LImageBuffer& destination, const LImageBuffer& input, const LGPURect& textureRect,
                              const LGPURect& positionRect, const float mvp[16], const LImageFormat& format);
bool LGPURunProgramTransformed(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                               const LImageBuffer& input, const LGPURect& textureRect,
                               const LGPURect& positionRect, const float mvp[16], const LImageFormat& format);

// Clears a picture on the GPU (placing it there first when it is in
// memory); channels are 16-bit (the 8-bit value in the high byte), alpha
// 8-bit. YUV pictures get the BT.601 video-range colour.
bool LImageBufferClearGPU(LImageBuffer& image, uint16_t red, uint16_t green, uint16_t blue, uint8_t alpha);

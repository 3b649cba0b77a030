// Scaling, letterboxing and overlay blending of pictures on the GPU. Every
// operation answers false when the GPU cannot do it; callers then use the
// CPU scalers.
#pragma once

#include "media/image/gpu/gpu_device.h"

class LImageBuffer;

// Fits a source into a box keeping its aspect ratio; any zero input gives
// 0 x 0.
void LFitSizeKeepAspect(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight, int& outWidth,
                        int& outHeight);

// Number of float vectors of the filter uniform block and where the taps
// start in it.
constexpr int kGPUFilterVectors = 30;
constexpr int kGPUFilterFirstTap = 3;
constexpr int kGPUFilterMaxTaps = 27;

// Fills the 27 tap vectors of block (30 x 4 floats) for one pass of the
// cubic reduction filter from sourceSize to destinationSize; returns the sum
// of the weights (0: unusable).
double LGPUCubicTaps(float block[kGPUFilterVectors][4], int sourceSize, int destinationSize, bool horizontal);
// Number of tap pairs the filter uses for a reduction.
int LGPUCubicTapPairs(int sourceSize, int destinationSize);

// Exact resize with the cubic reduction filter (sources of codes 0 and 11;
// the destination keeps the source's code).
bool LGPUResize(LImageBuffer& destination, const LImageBuffer& source, int width, int height);
// Resize by one textured draw (sources 0, 9, 11; an I420 source gives NV12).
bool LGPUResizePlain(LImageBuffer& destination, const LImageBuffer& source, int width, int height);
// Fit inside width x height keeping the aspect, centred with bars, cubic
// filter when reducing (codes 0 and 11). The bars keep what the destination
// held.
bool LGPUResizeKeepAspect(LImageBuffer& destination, const LImageBuffer& source, int width, int height);
// The same fit by one textured draw.
bool LGPULetterbox(LImageBuffer& destination, const LImageBuffer& source, int width, int height);
// Blends a B,G,R,A overlay (source alpha) onto the destination. textureRect
// is in the overlay's texture coordinates (top = first row), positionRect in
// normalised device coordinates of the destination (y up the picture).
bool LGPUBlendOverlay(LImageBuffer& destination, const LImageBuffer& overlay, const LGPURect& textureRect,
                      const LGPURect& positionRect);
// Draws a B,G,R,A image into a B,G,R,A destination (made a GPU image when
// it is not one) at positionRect, with the rectangles of LGPUBlendOverlay;
// blend false replaces the colour of the covered pixels and keeps their
// alpha (pictures without alpha, such as screen grabs, stay opaque over an
// opaque destination).
bool LGPUDrawImageInto(LImageBuffer& destination, const LImageBuffer& picture, const LGPURect& textureRect,
                       const LGPURect& positionRect, bool blend);
// GPU processing is available and the code is 0, 9 or 11.
bool LGPUCanHoldPixelFormat(int code);
bool LGPUSupportsNV12();

// The letterbox quad's position rectangle for a source in a box.
LGPURect LGPUFitPosition(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight);

// The program's own resizing of packed images, chosen by the source's pixel
// format code 0 to 5: the smooth (Bresenham) resize and the nearest-neighbour
// resize of a source rectangle; and the quarter-turn rotation by format.
//
// Results are status codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "media/image/ops/resample_rows.h"
#include "media/image/ops/resample_steps.h"

class LImageBuffer;
class LProcessInterface;
struct LImageRotation;

// Source rectangle of the nearest-neighbour resize, in source pixels.
struct LImageResizeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Smooth resize on raw rows (same pixel kind on both sides): 0 done, 2 when any
// size is below 2 or a pointer is missing. With a plan its tables and rows
// are kept for the next call; without, they are made for this one.
int LImageResizeSmoothRows(LPackedKind kind, const uint8_t* table, uint8_t* dst, int64_t dstStride, int dstWidth,
                           int dstHeight, const uint8_t* src, int64_t srcStride, int srcWidth, int srcHeight,
                           LSmoothResizePlan* plan = nullptr);

// The same resize writing only destination rows [top, bottom) (cut to the
// picture): each row gets exactly the bytes the whole resize gives it, so a
// caller may bring a kept picture up to date row by row. Destination row y
// reads source rows GetRow(y).index and, when it blends, the one below.
int LImageResizeSmoothRowRange(LPackedKind kind, const uint8_t* table, uint8_t* dst, int64_t dstStride, int dstWidth,
                               int dstHeight, const uint8_t* src, int64_t srcStride, int srcWidth, int srcHeight,
                               int top, int bottom, LSmoothResizePlan* plan = nullptr);

// Smooth resize by the source's code 0..5: 0 without any work when either image
// is invalid; 2 without any work for another code, or when the destination's
// code differs from the source's. A plan as for LImageResizeSmoothRows.
int LImageResizeByFormat(LImageBuffer& dst, const LImageBuffer& src, const uint8_t* table,
                         LSmoothResizePlan* plan = nullptr);

// Members (0 done, 2 failed: invalid images, a size of 1, a code mismatch).
int LImageResizeSmoothBGRA(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src,
                           LSmoothResizePlan* plan = nullptr);
int LImageResizeSmoothBGR(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeSmoothRGB565(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeSmoothARGB1555(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeSmoothRGB555(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeSmoothRGBA(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src);

// Nearest-neighbour resize of a source rectangle: 1 when the job asks to stop
// before the work, else the member's status, then SetProgress(1.0); 2 for a
// code outside 0..5.
int LImageResizeNearestByFormat(LImageBuffer& dst, const LImageBuffer& src, const LImageResizeRect& rect,
                                LProcessInterface* job);

// Members: 0 done (also when the rows run out of the source), 2 failed.
int LImageResizeNearest(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src, int bytesPerPixel);
int LImageResizeNearestBGRA(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeNearestBGR(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeNearestRGB565(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeNearestARGB1555(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeNearestRGB555(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src);
int LImageResizeNearestRGBA(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src);

// The whole source under a do-nothing job context.
int LImageResizeNearestWhole(LImageBuffer& dst, const LImageBuffer& src);
// For a source code above 6 nothing is done (2); otherwise LImageResizeNearestWhole.
int LImageResizeNearestPacked(LImageBuffer& dst, const LImageBuffer& src);

// Both B,G,R,A: the B,G,R,A scale of the scaling dispatch (0 when it
// succeeds); otherwise, or when that fails, LImageResizeByFormat. A plan as
// for LImageResizeSmoothRows.
int LImageResize(void* unused, LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan = nullptr);

// Quarter-turn rotation by format: for source and destination both of the
// member's code and a destination with a valid format, LImageRotateCropPacked
// with the code's pixel size; any other combination gives 2.
int LImageRotateByFormat(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);
int LImageRotateRGBA(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);
int LImageRotateBGR(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);
int LImageRotateRGB565(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);
int LImageRotateARGB1555(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);
int LImageRotateRGB555(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src);

// Placement of one picture inside another of the same pixel format at an
// offset, with the rest of the destination filled with black: the rectangle
// copy of the centring and letterboxing steps.
#pragma once

class LImageBuffer;

// Puts src into dst with src's top-left corner at (x, y); either offset may
// be negative (only the part of src that lies inside dst is copied). With
// fill, every destination pixel outside the placed picture becomes black:
// zero bytes for the packed codes 0 to 7, Y 16 and chroma 128 for I420
// video range (9) and NV12 (11), Y 0 and chroma 128 for I420 full range (10).
// Chroma offsets are the luma offsets halved (toward minus infinity).
// 0 done; 2 when the codes differ, an image has no pixels, or the code is
// YUY2 (8) or palettised (12, 13).
int LImageCopyRectPlaced(LImageBuffer& dst, const LImageBuffer& src, int x, int y, bool fill);

// The arithmetic of the image viewer: the size a viewer opens at, the part of
// the image a view of some size shows at a zoom, how that part is kept on the
// image, which scroll bars it needs, panning and the wheel's zoom steps.
// Plain values in device pixels; no window is involved.
#pragma once

#include "core/base/rectangle.h"

struct LImageViewInitialSize {
  double scale = 1;  // view pixels per image pixel, at most 1
  int width = 0;     // window content size, pixels
  int height = 0;
};

// The size of a viewer for an image of imageWidth x imageHeight on a screen
// of screenWidth x screenHeight pixels: the image fitted into 80 % of the
// screen (never enlarged), at least 20 x 10 character cells.
LImageViewInitialSize LImageViewComputeInitialSize(int screenWidth, int screenHeight, int imageWidth, int imageHeight,
                                                   float charWidth, float charHeight);

// The state of the view over the image: what LImageViewPanel keeps.
struct LImageViewState {
  int imageWidth = 0;
  int imageHeight = 0;
  int originX = 0;  // the image pixel at the view's top-left corner
  int originY = 0;
  double zoom = 0;  // view pixels per image pixel; 0 or less: fit
  bool keepCentre = false;
  int centreX = 0;  // image pixels
  int centreY = 0;

  // The zoom that fits the image into a view of that size, at most 5.
  double GetFitZoom(int viewWidth, int viewHeight) const;
  double GetZoom(int viewWidth, int viewHeight) const {
    return zoom > 0 ? zoom : GetFitZoom(viewWidth, viewHeight);
  }
  // The image rectangle a view of viewWidth x viewHeight pixels shows.
  LRectangle GetVisibleRect(int viewWidth, int viewHeight) const;
  // Moves the rectangle (same size) onto the image: around the centre point
  // when keepCentre is set, then centred on an image smaller than it or
  // snapped to the nearer image edge.
  LRectangle ClampVisibleRect(const LRectangle& rect) const;
};

struct LImageView {
  LRectangle visible;  // image pixels
  bool horizontalBar = false;
  bool verticalBar = false;
  int viewWidth = 0;  // the image control's size once the bars are placed
  int viewHeight = 0;
};

// The view of a width x height area with scroll bars of the given thickness
// where the image does not fit; sets the origin and the centre from it and
// clears keepCentre.
LImageView LImageViewCompute(LImageViewState& state, int width, int height, int scrollerThickness);

// Moves the image by (dx, dy) view pixels: dragging right shows more of the
// image's left side.
void LImageViewPan(LImageViewState& state, int dx, int dy, int viewWidth, int viewHeight);

// The zoom control's next value in percent after a wheel delta in zoom mode.
int LImageViewWheelZoom(int current, int pendingDelta, int divisor, int minimum, int maximum);

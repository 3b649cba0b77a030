/*
 * Works out which part of an image a scrolling, zooming view shows. The state keeps an origin in
 * image pixels; LImageViewCompute turns it into a visible rectangle for the given view size,
 * clamps that to the image, decides on the scroll bars and writes the corrected origin back.
 * Panning changes only the origin and leaves clamping to the next LImageViewCompute.
 */
#include "gui/viewer/image_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The image is shrunk to fit 80 percent of the screen but never enlarged. A 3000 x 1000 image on a
// 1920 x 1080 screen has 1536 x 864 available, so the scale is 0.512 and the size 1536 x 512.
LImageViewInitialSize LImageViewComputeInitialSize(int screenWidth, int screenHeight, int imageWidth, int imageHeight,
                                                   float charWidth, float charHeight) {
  LImageViewInitialSize size;
  const int availableWidth = int(screenWidth * 0.8);
  const int availableHeight = int(screenHeight * 0.8);
  size.scale = 1;
  if (imageWidth > 0) size.scale = std::min(size.scale, double(availableWidth) / imageWidth);
  if (imageHeight > 0) size.scale = std::min(size.scale, double(availableHeight) / imageHeight);
  // A product that lands on a whole number within rounding stays that number.
  auto scaled = [&](int side) { return int(std::ceil(side * size.scale - 1e-9)); };
  // The minimum of 20 by 10 characters is applied after scaling, so a small or empty image still
  // gets a usable size while scale stays as it was.
  size.width = std::max(scaled(imageWidth), int(std::lround(20 * charWidth)));
  size.height = std::max(scaled(imageHeight), int(std::lround(10 * charHeight)));
  return size;
}

namespace {

// One axis of ClampVisibleRect: [low, high) of length size over [0, image).
void ClampAxis(int32_t& low, int32_t& high, int size, int image, bool centreWhenEqual) {
  if (low >= 0 && high <= image) return;
  // With size 1000, an image of 600 gives low -200 and high 800, an equal margin on both sides.
  // With an image of 2000, low -50 snaps to 0 and low 1500 to 1000.
  if (image < size || (centreWhenEqual && image == size))
    low = -(size - image) / 2;
  else if (std::abs(low) < std::abs(high - image))
    low = 0;
  else
    low = image - size;
  high = low + size;
}

}  // namespace

double LImageViewState::GetFitZoom(int viewWidth, int viewHeight) const {
  // An empty image has no fit, and this keeps the divisions below from dividing by zero.
  if (imageWidth <= 0 || imageHeight <= 0) return 1;
  return std::min(std::min(5.0, double(viewWidth) / imageWidth), std::min(5.0, double(viewHeight) / imageHeight));
}

LRectangle LImageViewState::GetVisibleRect(int viewWidth, int viewHeight) const {
  const double z = GetZoom(viewWidth, viewHeight);
  if (z <= 0) return LRectangle(originX, originY, originX, originY);
  return LRectangle(originX, originY, originX + int(viewWidth / z), originY + int(viewHeight / z));
}

LRectangle LImageViewState::ClampVisibleRect(const LRectangle& in) const {
  LRectangle r = in;
  const int width = r.GetWidth(), height = r.GetHeight();
  if (keepCentre) {
    // Keeps the middle of the view in place when its size in image pixels changes; the clamping
    // below may still move it at an edge.
    r.left = centreX - width / 2;
    r.top = centreY - height / 2;
  }
  r.right = r.left + width;
  r.bottom = r.top + height;
  // Horizontally an image narrower than the view is centred, otherwise the
  // view snaps to the image edge it is nearer to; vertically the same,
  // except that an image exactly as tall is centred.
  ClampAxis(r.left, r.right, width, imageWidth, false);
  ClampAxis(r.top, r.bottom, height, imageHeight, true);
  return r;
}

// A bar takes room from the other axis and can make the second bar necessary. At zoom 1 from
// origin 0, a 1000 x 700 image in 1000 x 650 needs the vertical bar; with thickness 15 only 985
// columns remain, so the horizontal one follows and the view ends as 985 x 635.
LImageView LImageViewCompute(LImageViewState& state, int width, int height, int thickness) {
  LImageView view;
  auto compute = [&](int w, int h) {
    view.viewWidth = std::max(0, w);
    view.viewHeight = std::max(0, h);
    view.visible = state.ClampVisibleRect(state.GetVisibleRect(view.viewWidth, view.viewHeight));
  };
  auto needsHorizontal = [&] { return view.visible.left > 0 || view.visible.right < state.imageWidth; };
  auto needsVertical = [&] { return view.visible.top > 0 || view.visible.bottom < state.imageHeight; };
  compute(width, height);
  view.horizontalBar = needsHorizontal();
  view.verticalBar = needsVertical();
  if (view.horizontalBar && view.verticalBar) {
    compute(width - thickness, height - thickness);
  } else if (view.horizontalBar) {
    compute(width, height - thickness);
    if (needsVertical()) {
      view.verticalBar = true;
      compute(width - thickness, height - thickness);
    }
  } else if (view.verticalBar) {
    compute(width - thickness, height);
    if (needsHorizontal()) {
      view.horizontalBar = true;
      compute(width - thickness, height - thickness);
    }
  }
  // Storing the clamped origin keeps panning past an edge from piling up. keepCentre holds for one
  // call only.
  state.originX = view.visible.left;
  state.originY = view.visible.top;
  state.centreX = (view.visible.left + view.visible.right) / 2;
  state.centreY = (view.visible.top + view.visible.bottom) / 2;
  state.keepCentre = false;
  return view;
}

void LImageViewPan(LImageViewState& state, int dx, int dy, int viewWidth, int viewHeight) {
  const double z = state.GetZoom(viewWidth, viewHeight);
  if (z <= 0) return;
  // The origin moves against the drag, so the image follows the pointer. The cast drops fractions:
  // at zoom 4 a drag of 3 moves nothing.
  state.originX -= int(dx / z);
  state.originY -= int(dy / z);
}

int LImageViewWheelZoom(int current, int pendingDelta, int divisor, int minimum, int maximum) {
  // A delta of 240 with divisor 120 adds 2. A zero divisor adds the delta itself, and minimum must
  // not exceed maximum for the clamp.
  const int value = current + (divisor != 0 ? pendingDelta / divisor : pendingDelta);
  return std::clamp(value, minimum, maximum);
}

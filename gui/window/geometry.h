// Points, pixels and screens.
//
// A window's pixel values are points times the backing scale of its screen
// (never below 1), rounded half up unless a rule says truncated. The screen
// pixel space starts at the top left corner of the primary screen; a screen
// right of the primary continues after the primary's pixel width, one below
// it after the primary's pixel height, each in its own scale.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/window/window_types.h"

class LWindow;
class LCocoaWindowImpl;

// One screen as the conversions see it: frame and visible frame in points
// (top left origin, y down) and the backing scale.
struct LScreenInfo {
  LPointRect frame;
  LPointRect visible;
  double scale = 1;
};

// The screens, primary first.
std::vector<LScreenInfo> LGetScreens();

double LGetBackingScaleForView(LViewRef view);
// The pixel value of points: (int)(points * scale + 0.5).
int LPointsToPixelsRounded(double points, double scale);

// Points rectangle -> screen pixels. screenIndex -1: the screen whose frame
// holds the rectangle's origin, else the primary. Empty without screens.
LPixelRect LScreenRectToPixels(const std::vector<LScreenInfo>& screens, const LPointRect& rect, int screenIndex);
// Screen pixels -> points; *screenIndex receives the screen chosen (-1 none).
LPointRect LPixelsToScreenRect(const std::vector<LScreenInfo>& screens, const LPixelRect& rect, int* screenIndex);
// The same over the screens of the running application.
LPixelRect LScreenRectToPixels(const LPointRect& rect, int screenIndex = -1);
LPointRect LPixelsToScreenRect(const LPixelRect& rect, int* screenIndex);
// The visible rectangle of the screen holding a view's window, screen pixels.
LPixelRect LGetWindowScreenVisibleRect(LViewRef view);
// The whole rectangle of that screen, screen pixels; empty without screens.
LPixelRect LGetWindowScreenRect(LViewRef view);
// The pixel size of the screen that shows the window; 0, 0 without one.
void LGetWindowScreenSize(LWindowHandle window, int& width, int& height);
// The 1-based number of the screen that shows the view's window (the
// primary when it shows on none); 0 without screens.
int LGetWindowScreenNumber(LViewRef view);

// The height of a window's title bar in pixels (0 for embedded panels).
int32_t LGetWindowTitleBarHeight(LViewRef view);
// The height of a window's visible toolbar in pixels (no toolbars yet: 0).
int32_t LGetWindowToolbarHeightInPixels(LViewRef view);

// Size limits and resize handler of a window.
class LResizable {
 public:
  virtual ~LResizable() = default;
  virtual bool OnSize(int32_t width, int32_t height) = 0;

  void SetMinSize(int32_t width, int32_t height);
  void GetMinSize(int32_t* width, int32_t* height) const;
  bool ShouldZoom(LCocoaWindowImpl* nativeWindow);
  void OnMiniaturize(LCocoaWindowImpl* nativeWindow);
  // After every resize: sends the sizing message with the edge code.
  void OnWindowResized(LCocoaWindowImpl* nativeWindow, const LPointRect& previousFrame);

  LWindow* window = nullptr;
  int32_t lastWidth = 0;
  int32_t lastHeight = 0;
  int32_t sizingMessage = -1;
  int32_t zoomCommand = -1;
  int32_t unzoomCommand = -1;
  int32_t minimizeCommand = -1;
  int32_t minWidth = 0;
  int32_t minHeight = 0;
};

// The edge code of a resize from previous to current (points, y down):
// 0 none, 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom,
// 7 bottom-left, 8 bottom-right.
int LResizeEdgeCode(const LPointRect& previous, const LPointRect& current);

bool LFitWindowToScreen(LResizable& handler, LWindow& window);
// Places the status bar (control 800) along the bottom edge and takes its
// height off *height.
void LayoutBottomBar(LViewRef view, int* width, int* height);
// The bottom bar's height in pixels: (int)(30 * scale) while the window has
// a control 800, else 0.
int LGetBottomBarHeight(const LWindow& window);
constexpr int32_t kLStatusBarControlId = 800;

/*
 * Converts between screen points, where each screen has its own scale, and one shared space of
 * whole pixels, and builds window placing, sizing and placement storage on top. LGetScreens takes
 * a fresh snapshot with the primary screen first, and the origin rules depend on that order.
 * LWindow's methods take and give pixels and turn them into points for the native window. The
 * resize handler runs the other way: the native window reports a resize, the owner may correct it
 * through a message, then the frame is fitted to the screen and OnSize gets the new size.
 */
#include "gui/window/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/settings/settings.h"
#include "core/base/string_long.h"
#include "gui/window/command.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"

namespace {

// Right and bottom edges are outside, so a point on the border of two adjoining screens belongs to
// one of them: with frames from 0 to 1440 and 1440 to 3360, x = 1440 is on the second.
bool Contains(const LPointRect& frame, double x, double y) {
  return x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
}

bool ContainsRect(const LPointRect& frame, const LPointRect& rect) {
  return rect.x >= frame.x && rect.y >= frame.y && rect.x + rect.width <= frame.x + frame.width &&
         rect.y + rect.height <= frame.y + frame.height;
}

double Overlap(const LPointRect& a, const LPointRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  // Both sides are tested before multiplying, since two negative extents would give a positive
  // area for rectangles that do not touch.
  return w > 0 && h > 0 ? w * h : 0;
}

// floor instead of a bare cast rounds negative coordinates to the nearest too: -2.7 gives -3,
// where a cast after adding 0.5 gives -2.
int Px(double points, double scale) { return static_cast<int>(std::floor(points * scale + 0.5)); }

// Where a screen's points start and where they land in the pixel space: a
// screen right of the primary continues after the primary's pixel width,
// one below it after its pixel height; the others share the primary's origin.
struct ScreenOrigin {
  double pointsX = 0;
  double pointsY = 0;
  int pixelsX = 0;
  int pixelsY = 0;
};

// With a primary 1440 points wide at scale 2 and a second screen at x = 1440 and scale 1, pointsX
// is 1440 and pixelsX 2880, so x = 1540 becomes 100 + 2880 = 2980. The right side is tested first,
// so a screen both right of and below the primary gets only the horizontal shift. index must be
// valid for screens.
ScreenOrigin OriginOf(const std::vector<LScreenInfo>& screens, int index) {
  ScreenOrigin origin;
  if (index == 0) return origin;
  const LPointRect& primary = screens[0].frame;
  const LPointRect& s = screens[static_cast<size_t>(index)].frame;
  if (s.x >= primary.x + primary.width) {
    origin.pointsX = primary.x + primary.width;
    origin.pixelsX = Px(primary.width, screens[0].scale);
  } else if (s.y >= primary.y + primary.height) {
    origin.pointsY = primary.y + primary.height;
    origin.pixelsY = Px(primary.height, screens[0].scale);
  }
  return origin;
}

LPixelRect ToPixels(const std::vector<LScreenInfo>& screens, const LPointRect& r, int index) {
  const double scale = screens[static_cast<size_t>(index)].scale;
  const ScreenOrigin origin = OriginOf(screens, index);
  const int left = Px(r.x - origin.pointsX, scale) + origin.pixelsX;
  const int top = Px(r.y - origin.pointsY, scale) + origin.pixelsY;
  // Width and height are rounded apart from the corner, so a size does not change with the
  // position: x = 10.25 and width 10.25 at scale 2 give left 21 and width 21, although the right
  // edge alone would round to 41.
  return {left, top, left + Px(r.width, scale), top + Px(r.height, scale)};
}

// The inverse of ToPixels but without rounding, so the result may have fractions; callers round
// where they need whole points.
LPointRect FromPixels(const std::vector<LScreenInfo>& screens, const LPixelRect& r, int index) {
  const double scale = screens[static_cast<size_t>(index)].scale;
  const ScreenOrigin origin = OriginOf(screens, index);
  return {(r.left - origin.pixelsX) / scale + origin.pointsX, (r.top - origin.pixelsY) / scale + origin.pointsY,
          (r.right - r.left) / scale, (r.bottom - r.top) / scale};
}

LCocoaWindowImpl* NativeOf(LViewRef view) { return view ? dynamic_cast<LCocoaWindowImpl*>(view->window()) : nullptr; }

}  // namespace

std::vector<LScreenInfo> LGetScreens() {
  std::vector<LScreenInfo> screens;
  if (!qGuiApp) return screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  auto add = [&](QScreen* screen) {
    const QRect f = screen->geometry();
    const QRect v = screen->availableGeometry();
    screens.push_back({{static_cast<double>(f.x()), static_cast<double>(f.y()), static_cast<double>(f.width()),
                        static_cast<double>(f.height())},
                       {static_cast<double>(v.x()), static_cast<double>(v.y()), static_cast<double>(v.width()),
                        static_cast<double>(v.height())},
                       std::max(1.0, screen->devicePixelRatio())});
  };
  // The primary goes first whatever its place in Qt's list, because OriginOf treats index 0 as the
  // primary.
  if (primary) add(primary);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) add(screen);
  }
  return screens;
}

double LGetBackingScaleForView(LViewRef view) {
  // Stays 0 when neither a window on a screen nor a primary screen exists; the final max then
  // gives 1, so callers can divide by the result.
  double scale = 0;
  if (view && view->window() && view->window()->screen()) {
    scale = view->window()->devicePixelRatioF();
  } else if (qGuiApp && QGuiApplication::primaryScreen()) {
    scale = QGuiApplication::primaryScreen()->devicePixelRatio();
  }
  return std::max(1.0, scale);
}

// The cast drops the fraction after a half is added, so this rounds to the nearest for lengths
// from 0 upwards: 10.25 points at scale 2 give 21. Screen coordinates, which may be negative, go
// through Px.
int LPointsToPixelsRounded(double points, double scale) { return static_cast<int>(points * scale + 0.5); }

LPixelRect LScreenRectToPixels(const std::vector<LScreenInfo>& screens, const LPointRect& rect, int screenIndex) {
  if (screens.empty()) return {};
  int index = screenIndex;
  // An index outside the list, such as -1, asks for a search by the rectangle's top left corner; a
  // corner on no screen counts as the primary's.
  if (index < 0 || index >= static_cast<int>(screens.size())) {
    index = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
      if (Contains(screens[i].frame, rect.x, rect.y)) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  return ToPixels(screens, rect, index);
}

LPointRect LPixelsToScreenRect(const std::vector<LScreenInfo>& screens, const LPixelRect& rect, int* screenIndex) {
  if (screenIndex) *screenIndex = -1;
  if (screens.empty()) return {};
  int chosen = -1;
  // The same pixels mean different points on each screen, so each candidate converts with its own
  // scale and origin and must contain the result. With a 1440 x 900 primary at scale 2 and a
  // screen at scale 1 to its right, left 2980 reads as 1490 on the primary, which is outside, and
  // as 1540 on the second. The first screen that fits wins.
  if (ContainsRect(screens[0].frame, FromPixels(screens, rect, 0))) chosen = 0;
  for (size_t i = 1; chosen < 0 && i < screens.size(); ++i) {
    if (ContainsRect(screens[i].frame, FromPixels(screens, rect, static_cast<int>(i)))) chosen = static_cast<int>(i);
  }
  if (chosen < 0) {
    // Starts below 0 so that the first screen is taken even with no overlap at all; chosen is thus
    // valid for the conversion at the end. Ties keep the earlier screen.
    double best = -1;
    for (size_t i = 0; i < screens.size(); ++i) {
      const double overlap = Overlap(screens[i].frame, FromPixels(screens, rect, static_cast<int>(i)));
      if (overlap > best) {
        best = overlap;
        chosen = static_cast<int>(i);
      }
    }
  }
  if (screenIndex) *screenIndex = chosen;
  return FromPixels(screens, rect, chosen);
}

LPixelRect LScreenRectToPixels(const LPointRect& rect, int screenIndex) {
  return LScreenRectToPixels(LGetScreens(), rect, screenIndex);
}

LPointRect LPixelsToScreenRect(const LPixelRect& rect, int* screenIndex) {
  return LPixelsToScreenRect(LGetScreens(), rect, screenIndex);
}

namespace {

// The index of the screen whose frame holds the centre of the view's window;
// the primary (0) when none does or there is no window.
int WindowScreenIndex(const std::vector<LScreenInfo>& screens, LViewRef view) {
  int index = 0;
  if (view && view->window()) {
    const QPoint centre = view->window()->geometry().center();
    for (size_t i = 0; i < screens.size(); ++i) {
      if (Contains(screens[i].frame, centre.x(), centre.y())) index = static_cast<int>(i);
    }
  }
  return index;
}

}  // namespace

LPixelRect LGetWindowScreenVisibleRect(LViewRef view) {
  const std::vector<LScreenInfo> screens = LGetScreens();
  if (screens.empty()) return {};
  const int index = WindowScreenIndex(screens, view);
  return LScreenRectToPixels(screens, screens[static_cast<size_t>(index)].visible, index);
}

LPixelRect LGetWindowScreenRect(LViewRef view) {
  const std::vector<LScreenInfo> screens = LGetScreens();
  if (screens.empty()) return {};
  const int index = WindowScreenIndex(screens, view);
  return LScreenRectToPixels(screens, screens[static_cast<size_t>(index)].frame, index);
}

void LGetWindowScreenSize(LWindowHandle window, int& width, int& height) {
  width = height = 0;
  if (!window) return;
  const LPixelRect rect = LGetWindowScreenRect(window);
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
}

int LGetWindowScreenNumber(LViewRef view) {
  const std::vector<LScreenInfo> screens = LGetScreens();
  if (screens.empty()) return 0;
  return WindowScreenIndex(screens, view) + 1;
}

int32_t LGetWindowTitleBarHeight(LViewRef view) {
  LWindow* window = LWindowFromHandle(view);
  LCocoaWindowImpl* native = NativeOf(view);
  if (!window || !native || !window->HasNativeWindow()) return 0;
  const double scale = LGetBackingScaleForView(view);
  // The decoration the window system put above the client area.
  const int decoration = native->geometry().y() - native->windowSystemFrame().y();
  return static_cast<int32_t>(scale * decoration + 0.5);
}

int32_t LGetWindowToolbarHeightInPixels(LViewRef view) {
  (void)view;
  // Callers still count the toolbar: GetSize and RestorePlacement add it and SavePlacement
  // subtracts it, so a value other than 0 takes effect in all three.
  return 0;
}

int LGetBottomBarHeight(const LWindow& window) {
  // The bar exists only as the control with this id; without it nothing is reserved. With it the
  // height is 30 points, which is 45 pixels at scale 1.5.
  if (!window.GetControlView(kLStatusBarControlId)) return 0;
  return static_cast<int>(30 * window.GetBackingScale());
}

// --- LWindow geometry ---

double LWindow::GetBackingScale() const { return LGetBackingScaleForView(m_contentView); }

void LWindow::PixelsToPoints(double x, double y, double* px, double* py) const {
  const double scale = GetBackingScale();
  *px = x / scale;
  *py = y / scale;
}

void LWindow::PointsToPixels(double x, double y, int* px, int* py) const {
  const double scale = GetBackingScale();
  *px = LPointsToPixelsRounded(x, scale);
  *py = LPointsToPixelsRounded(y, scale);
}

void LWindow::GetSize(int* width, int* height) const {
  *width = 0;
  *height = 0;
  if (!m_contentView) return;
  const LPointRect frame = LGetViewFramePoints(m_contentView);
  const double scale = GetBackingScale();
  *width = LPointsToPixelsRounded(frame.width, scale);
  *height = LPointsToPixelsRounded(frame.height, scale) + LGetWindowToolbarHeightInPixels(m_contentView);
}

void LWindow::GetSizeWithoutBottomBar(int* width, int* height) const {
  GetSize(width, height);
  *height -= LGetBottomBarHeight(*this);
}

void LWindow::GetWindowSize(int* width, int* height) const {
  *width = 0;
  *height = 0;
  const double scale = GetBackingScale();
  // A window inside a native window it does not own reports its content view's size instead, with
  // fractions cut off and not rounded.
  if (m_ownsNativeWindow && m_nativeWindow) {
    *width = LPointsToPixelsRounded(m_nativeWindow->width(), scale);
    *height = LPointsToPixelsRounded(m_nativeWindow->height(), scale);
    return;
  }
  if (!m_contentView) return;
  const LPointRect frame = LGetViewFramePoints(m_contentView);
  *width = static_cast<int>(frame.width * scale);
  *height = static_cast<int>(frame.height * scale);
}

void LWindow::GetMinSize(int* width, int* height) const {
  *width = 0;
  *height = 0;
  if (!m_nativeWindow) return;
  const double scale = GetBackingScale();
  *width = LPointsToPixelsRounded(m_nativeWindow->minimumWidth(), scale);
  *height = LPointsToPixelsRounded(m_nativeWindow->minimumHeight(), scale);
}

void LWindow::SetMinSize(int width, int height) {
  if (!m_nativeWindow) return;
  const double scale = GetBackingScale();
  // Rounded up, so the minimum never falls below the pixels asked for: 101 pixels at scale 2
  // become 51 points, which is 102 pixels.
  m_nativeWindow->setMinimumSize(static_cast<int>(std::ceil(width / scale)),
                                 static_cast<int>(std::ceil(height / scale)));
}

void LWindow::GetScreenPosition(int* x, int* y) const {
  *x = 0;
  *y = 0;
  if (m_ownsNativeWindow && m_nativeWindow) {
    const QRect g = m_nativeWindow->geometry();
    // geometry() leaves out the title bar and borders, so this is the client area's corner;
    // SavePlacement replaces it by the frame's corner for a window placed by its frame.
    const LPixelRect r =
        LScreenRectToPixels(LPointRect{static_cast<double>(g.x()), static_cast<double>(g.y()),
                                       static_cast<double>(g.width()), static_cast<double>(g.height())});
    *x = r.left;
    *y = r.top;
    return;
  }
  GetViewScreenPosition(m_contentView, x, y);
}

void LWindow::GetViewScreenPosition(LViewRef view, int* x, int* y) const {
  *x = 0;
  *y = 0;
  if (!view) return;
  const QPoint global = view->mapToGlobal(QPoint(0, 0));
  const LPixelRect r =
      LScreenRectToPixels(LPointRect{static_cast<double>(global.x()), static_cast<double>(global.y()), 1, 1});
  *x = r.left;
  *y = r.top;
}

void LWindow::GetWindowScreenRect(LPixelRect* rect) const {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  GetScreenPosition(&x, &y);
  GetWindowSize(&w, &h);
  *rect = {x, y, x + w, y + h};
}

// point goes in as pixels within the view and comes out as screen pixels, changed in place; a null
// view leaves it as it was.
void LWindow::ViewPointToScreen(LViewRef view, int point[2]) const {
  if (!view) return;
  const double scale = LGetBackingScaleForView(view);
  const QPointF global = view->mapToGlobal(QPointF(point[0] / scale, point[1] / scale));
  const LPixelRect r = LScreenRectToPixels(LPointRect{global.x(), global.y(), 0, 0});
  point[0] = r.left;
  point[1] = r.top;
}

void LWindow::ScreenPointToView(LViewRef view, int point[2]) const {
  if (!view) return;
  // The reverse lookup works by containment and overlap, so the point is given one pixel of size
  // to have an area to compare.
  const LPointRect r = LPixelsToScreenRect(LPixelRect{point[0], point[1], point[0] + 1, point[1] + 1}, nullptr);
  const QPointF local = view->mapFromGlobal(QPointF(r.x, r.y));
  const double scale = LGetBackingScaleForView(view);
  point[0] = static_cast<int>(std::floor(local.x() * scale + 0.5));
  point[1] = static_cast<int>(std::floor(local.y() * scale + 0.5));
}

void LWindow::SetPosition(int x, int y) {
  if (!m_nativeWindow) return;
  const LPointRect r = LPixelsToScreenRect(LPixelRect{x, y, x + 1, y + 1}, nullptr);
  m_nativeWindow->setFrameRect(QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                                     m_nativeWindow->width(), m_nativeWindow->height()));
}

void LWindow::MoveWindow(int x, int y, int width, int height, bool keepOnScreen) {
  if (!m_nativeWindow) return;
  m_placementState = 3;
  int screenIndex = -1;
  LPointRect r = LPixelsToScreenRect(LPixelRect{x, y, x + width, y + height}, &screenIndex);
  // Without screens the conversion gives an empty rectangle, which must not reach the native
  // window as a frame.
  if (r.IsEmpty()) return;
  const std::vector<LScreenInfo> screens = LGetScreens();
  if (keepOnScreen && screenIndex >= 0) {
    const LPointRect& s = screens[static_cast<size_t>(screenIndex)].frame;
    if (!ContainsRect(s, r)) {
      // The size is cut first, so that the upper limits below are not under the lower ones, which
      // std::clamp requires. On a screen from 0 to 1440, x = 1400 with width 200 moves to 1240.
      r.width = std::min(r.width, s.width);
      r.height = std::min(r.height, s.height);
      r.x = std::clamp(r.x, s.x, s.x + s.width - r.width);
      r.y = std::clamp(r.y, s.y, s.y + s.height - r.height);
    }
  }
  m_nativeWindow->setFrameRect(QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                                     std::max(1, static_cast<int>(std::lround(r.width))),
                                     std::max(1, static_cast<int>(std::lround(r.height)))));
}

void LWindow::ResizeWindow(int width, int height, bool animate) {
  (void)animate;
  if (!m_nativeWindow) return;
  if (IsFullScreen()) ToggleFullScreen();
  const double scale = GetBackingScale();
  const QRect g = m_nativeWindow->geometry();
  // A size of 0 counts as 1 pixel and the result is at least 1 point, so the window never gets an
  // empty frame.
  const QRect frame(g.x(), g.y(), std::max(1, static_cast<int>(std::lround((width ? width : 1) / scale))),
                    std::max(1, static_cast<int>(std::lround((height ? height : 1) / scale))));
  // While the switch is under way the frame goes to the manager instead of the window.
  if (m_windowManager && m_windowManager->isWindowTogglingFullScreen()) {
    m_windowManager->setWindowFrameOnExitingFullScreen(frame);
    return;
  }
  m_nativeWindow->setFrameRect(frame);
}

void LWindow::SetClientSize(int width, int height) {
  // The native window belongs to someone else here, so only the content view is resized, keeping
  // its corner.
  if (!m_ownsNativeWindow && m_contentView) {
    const double scale = GetBackingScale();
    LPointRect frame = LGetViewFramePoints(m_contentView);
    frame.width = width / scale;
    frame.height = height / scale;
    LSetViewFramePoints(m_contentView, frame);
    return;
  }
  ResizeWindow(width, height, false);
}

void LWindow::CenterOnParent() {
  if (!m_nativeWindow) return;
  LViewRef target = LGetCommandTargetView(m_contentView);
  QWidget* parent = target ? target->window() : nullptr;
  if (!parent || parent == m_nativeWindow) {
    CenterOnScreen();
    return;
  }
  if (parent->isMinimized()) LBringWindowToFront(target);
  m_placementState = 1;
  const QRect p = parent->geometry();
  const QRect g = m_nativeWindow->geometry();
  float x = static_cast<float>(p.x()) + static_cast<float>(p.width()) / 2 - static_cast<float>(g.width()) / 2;
  float y = static_cast<float>(p.y()) + static_cast<float>(p.height()) / 2 - static_cast<float>(g.height()) / 2;
  if (QScreen* screen = m_nativeWindow->screen()) {
    const QRect v = screen->availableGeometry();
    // max is applied last, so a window wider than the screen keeps its left edge visible: with
    // 1000 points available from 0 and a width of 1200, min gives at most -200 and max brings it
    // back to 0.
    x = std::max(static_cast<float>(v.x()), std::min(x, static_cast<float>(v.x() + v.width() - g.width())));
    y = std::max(static_cast<float>(v.y()), std::min(y, static_cast<float>(v.y() + v.height() - g.height())));
  }
  m_nativeWindow->setFrameRect(
      QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), g.width(), g.height()));
}

void LWindow::CenterOnScreen() {
  if (!m_nativeWindow) return;
  m_placementState = 2;
  const QRect g = m_nativeWindow->geometry();
  QRect v;
  if (QScreen* screen = m_nativeWindow->screen()) v = screen->availableGeometry();
  const float x = static_cast<float>(v.x()) + static_cast<float>(v.width()) / 2 - static_cast<float>(g.width()) / 2;
  const float y = static_cast<float>(v.y()) + static_cast<float>(v.height()) / 2 - static_cast<float>(g.height()) / 2;
  m_nativeWindow->setFrameRect(
      QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), g.width(), g.height()));
}

void LWindow::SetViewFrame(LViewRef view, int x, int y, int width, int height) const {
  if (!view) return;
  const double scale = GetBackingScale();
  LSetViewFramePoints(view, {x / scale, y / scale, width / scale, height / scale});
}

// --- placement ---

void LWindow::SavePlacement(const char* section) {
  if (!m_contentView || !section) return;
  const bool maximized = IsResizable() && m_nativeWindow && m_nativeWindow->isMaximized();
  bool saved = LUserSettingSetString(section, "Maximized", maximized ? "1" : "0");
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  GetScreenPosition(&x, &y);
  if (m_placedByFrame && m_ownsNativeWindow && m_nativeWindow && m_nativeWindow->isWindow()) {
    // The frame's corner, as restoring a hidden window places the frame:
    // the window opens where it was, not lower by its title bar at every
    // start. The toolkit keeps the frame's place while it is minimised.
    const QPoint corner = m_nativeWindow->frameGeometry().topLeft();
    const LPixelRect r = LScreenRectToPixels(LPointRect{double(corner.x()), double(corner.y()), 1, 1});
    x = r.left;
    y = r.top;
  }
  GetWindowSize(&width, &height);
  // The stored height is the window's height without the toolbar and the
  // bottom bar; restoring adds both back, so the height round-trips.
  height -= LGetWindowToolbarHeightInPixels(m_contentView) + LGetBottomBarHeight(*this);
  // The call stands before && saved, so the remaining values are still written after one has
  // failed, and a single failure leaves saved false.
  saved = LUserSettingSetInt(section, "X", x) && saved;
  saved = LUserSettingSetInt(section, "Y", y) && saved;
  saved = LUserSettingSetInt(section, "Width", width) && saved;
  saved = LUserSettingSetInt(section, "Height", height) && saved;
  if (!saved) fprintf(stderr, "The window placement of %s cannot be saved: %s\n", section, LSettingGetLastError());
}

void LWindow::RestorePlacement(const char* section, int defaultWidth, int defaultHeight, int minimumWidth,
                               int minimumHeight, bool maximizedByDefault) {
  if (!IsWindow() || !section) return;
  const LPixelRect area = LGetWindowScreenVisibleRect(m_contentView);
  const int availableWidth = area.right - area.left;
  const int availableHeight = area.bottom - area.top;
  // The minimum is cut down to the screen, which keeps the limits of each clamp in order on a
  // screen smaller than the minimum.
  const int minWidth = std::min(minimumWidth, availableWidth);
  const int minHeight = std::min(minimumHeight, availableHeight);
  const int width =
      std::clamp(LUserSettingGetInt(section, "Width", defaultWidth), minWidth, std::max(minWidth, availableWidth));
  int height = std::clamp(LUserSettingGetInt(section, "Height", defaultHeight), minHeight,
                          std::max(minHeight, availableHeight)) +
               LGetWindowToolbarHeightInPixels(m_contentView);
  char maximized[260] = {};
  _LUserSettingGetString(section, "Maximized", "", maximized);
  // Stored text that does not start with 0 means maximized, and empty text falls to the default.
  // The method ends here in that case, without reading a position.
  if ((maximized[0] != 0 && maximized[0] != '0') || (maximized[0] == 0 && maximizedByDefault)) {
    if (m_nativeWindow) m_nativeWindow->showMaximized();
    return;
  }
  // Adds the bar that SavePlacement took off, then limits the total again: a stored 600 with a
  // 30-pixel bar becomes 630, or 620 where only 620 pixels are available.
  height = std::clamp(height + LGetBottomBarHeight(*this), minHeight, std::max(minHeight, availableHeight));
  // A position saved on a larger screen is pulled back: X = 1800 with width 800 in an area from 0
  // to 1440 becomes 640.
  const int x = std::clamp(LUserSettingGetInt(section, "X", 200), area.left, std::max(area.left, area.right - width));
  const int y = std::clamp(LUserSettingGetInt(section, "Y", 200), area.top, std::max(area.top, area.bottom - height));
  // A hidden window gets its frame's corner there when it comes up, a shown
  // one its client area: saving keeps to the same corner.
  m_placedByFrame = !(m_nativeWindow && m_nativeWindow->isVisible() && !m_nativeWindow->isMinimized());
  MoveWindow(x, y, width, height, false);
  if (m_ready) Show(true);
}

void LWindow::SetResizableHandler(LResizable* handler) {
  if (!m_windowManager) return;
  if (handler) handler->window = this;
  m_windowManager->setResizableHandler(handler);
}

// --- resize handler ---

void LResizable::SetMinSize(int32_t width, int32_t height) {
  // Kept even without a window, so GetMinSize answers in the pixels asked for and not in the
  // rounded points the native window holds.
  minWidth = width;
  minHeight = height;
  if (window) window->SetMinSize(width, height);
}

void LResizable::GetMinSize(int32_t* width, int32_t* height) const {
  *width = minWidth;
  *height = minHeight;
}

// Answers false only when a command was sent to the window in place of the zoom; another native
// window, a window that fails IsWindow or a command id below 1 gives true.
bool LResizable::ShouldZoom(LCocoaWindowImpl* nativeWindow) {
  if (!window || window->GetNativeWindow() != nativeWindow || !window->IsWindow()) return true;
  const int32_t command = nativeWindow->isMaximized() ? unzoomCommand : zoomCommand;
  if (command < 1) return true;
  window->SendCommand(static_cast<uint32_t>(command));
  return false;
}

void LResizable::OnMiniaturize(LCocoaWindowImpl* nativeWindow) {
  if (window && window->GetNativeWindow() == nativeWindow && minimizeCommand > 0) {
    window->SendCommand(static_cast<uint32_t>(minimizeCommand));
  }
}

// Tells by exact comparison which edge or corner moved. From 400 x 300 at 0,0, growing to 500 x
// 300 answers 2, growing to 500 x 400 with the top left corner held answers 8, and with the bottom
// right corner held 4.
int LResizeEdgeCode(const LPointRect& previous, const LPointRect& current) {
  // The table reads frames with the origin at the bottom left (y up).
  struct Frame {
    double x, y, w, h;
  };
  // y becomes the negated bottom edge and y + h the negated top edge: a frame at 0,0 with height
  // 300 has y = -300 and y + h = 0.
  const Frame p{previous.x, -(previous.y + previous.height), previous.width, previous.height};
  const Frame c{current.x, -(current.y + current.height), current.width, current.height};
  const bool originsEqual = p.x == c.x && p.y == c.y;
  // Width is tested before height, so an unchanged frame answers 3 and a pure move 6.
  if (p.w == c.w) return originsEqual ? 3 : 6;
  if (p.h == c.h) return originsEqual ? 2 : 1;
  if (p.x != c.x && p.y != c.y) return 7;
  if (p.x + p.w != c.x + c.w && p.y != c.y) return 8;
  if (p.x != c.x) return (p.y + p.h != c.y + c.h) ? 4 : 0;
  if (p.x + p.w != c.x + c.w && p.y + p.h != c.y + c.h) return 5;
  return 0;
}

void LResizable::OnWindowResized(LCocoaWindowImpl* nativeWindow, const LPointRect& previousFrame) {
  if (!window || !window->IsWindow() || window->GetNativeWindow() != nativeWindow) return;
  if (sizingMessage >= 0) {
    const QRect g = nativeWindow->geometry();
    const LPointRect current{static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                             static_cast<double>(g.height())};
    const int edge = LResizeEdgeCode(previousFrame, current);
    LPixelRect rect = LScreenRectToPixels(current);
    // The receiver may change rect through the pointer. The copy shows whether it did, and an
    // untouched rectangle leaves the native window alone instead of setting a frame rounded there
    // and back.
    const LPixelRect sent = rect;
    LSendMessage(window->GetHandle(), sizingMessage, edge, reinterpret_cast<intptr_t>(&rect));
    if (rect.left != sent.left || rect.top != sent.top || rect.right != sent.right || rect.bottom != sent.bottom) {
      const LPointRect changed = LPixelsToScreenRect(rect, nullptr);
      nativeWindow->setFrameRect(
          QRect(static_cast<int>(std::lround(changed.x)), static_cast<int>(std::lround(changed.y)),
                static_cast<int>(std::lround(changed.width)), static_cast<int>(std::lround(changed.height))));
    }
  }
  int width = 0;
  int height = 0;
  // Read after a possible correction by the owner. A size equal to the last one handled skips the
  // fit and OnSize, and only the repaint remains.
  window->GetWindowSize(&width, &height);
  if (width != lastWidth || height != lastHeight) {
    LFitWindowToScreen(*this, *window);
    lastWidth = width;
    lastHeight = height;
  }
  window->Invalidate();
}

bool LFitWindowToScreen(LResizable& handler, LWindow& window) {
  LCocoaWindowImpl* native = window.GetNativeWindow();
  if (!window.IsReady() || !window.IsWindow() || !native || !native->screen()) return false;
  const QRect v = native->screen()->availableGeometry();
  QRect g = native->geometry();
  // Keep the frame within the screen, moving edges inwards.
  if (g.width() > v.width()) g.setWidth(v.width());
  if (g.height() > v.height()) g.setHeight(v.height());
  // The size already fits, so moving the right or bottom edge in and then the left or top one
  // cannot push the opposite side out again.
  if (g.right() > v.right()) g.moveRight(v.right());
  if (g.bottom() > v.bottom()) g.moveBottom(v.bottom());
  if (g.left() < v.left()) g.moveLeft(v.left());
  if (g.top() < v.top()) g.moveTop(v.top());
  if (g != native->geometry()) native->setFrameRect(g);
  int width = 0;
  int height = 0;
  window.GetSize(&width, &height);
  // Modal children are switched off just while OnSize runs; the two calls must stay paired around
  // it.
  window.SetModalChildrenAllowed(false);
  const bool result = handler.OnSize(width, height);
  window.SetModalChildrenAllowed(true);
  return result;
}

// Reserves the status bar's strip at the bottom and takes it off height; without that control both
// values stay as they are. At scale 2, with contents 1200 pixels high, the bar is 60 high at y =
// 1140. The bar takes its width from the caller's width, which is not changed.
void LayoutBottomBar(LViewRef view, int* width, int* height) {
  LWindow* window = LWindowFromHandle(LGetContentViewOf(view));
  if (!window || !window->GetControlView(kLStatusBarControlId)) return;
  const int bar = LGetBottomBarHeight(*window);
  int contentWidth = 0;
  int contentHeight = 0;
  window->GetSize(&contentWidth, &contentHeight);
  window->MoveControl(kLStatusBarControlId, 0, contentHeight - bar, *width, bar);
  *height -= bar;
}

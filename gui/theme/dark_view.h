// The dark flag of a view and the protocol through which views enter the
// dark theme.
//
// A view's flag is its "movraDark" property (the window classes set the same
// property when a window turns dark or light). A view class with a dark look
// of its own implements LDarkThemeView; Qt's own widget kinds get theirs from
// the proxy style (dark_style.h) and their dark palettes from here.
#pragma once

#include <QRectF>
#include <cstdint>

#include "core/base/rectangle.h"
#include "gui/paint/colour.h"

class LWindow;
class QPainter;
class QWidget;

class LDarkThemeView {
 public:
  virtual ~LDarkThemeView() = default;
  // Applies or removes the class's dark look; called once per change of the
  // view's flag.
  virtual void enableDarkThemeForView(bool on) { (void)on; }
  // Paints the view in device pixels; the default draws nothing.
  virtual void drawRectDarkTheme(const LRectangle& rect, QPainter& context) {
    (void)rect;
    (void)context;
  }
};

// The view's flag, and the flag together with the global setting (what the
// drawing asks).
bool LViewIsDarkThemeEnabled(const QWidget* view);
bool LViewDrawsDark(const QWidget* view);

// Turns the view's flag on or off. A view placed in a window whose content
// view has no dark background never turns dark. Nothing happens when the flag
// already has the value.
void LViewEnableDarkTheme(QWidget* view, bool on);
// A view whose flag was never set, inside a window whose content view has
// the dark background, takes the flag unless a view between them has it
// turned off: what a dark window holds is dark however it was made. True when
// the view turned dark.
bool LViewInheritDarkTheme(QWidget* view);
// For each child in order: its flag, then its own children, at any depth. The
// view itself is left as it is.
void LEnableDarkThemeRecursive(QWidget* view, bool on);

// The rectangle in points as a pixel rectangle at the backing scale, each edge
// truncated towards zero.
LRectangle LDarkThemePixelRect(const QRectF& rect, double scale);
// Calls the view's drawRectDarkTheme with the pixel rectangle, on the painter
// scaled to pixels when the scale is above 1.
void LViewDrawRectDarkTheme(QWidget* view, QPainter& painter, const QRectF& rect);
// The same at a given backing scale.
void LDrawRectDarkThemeAtScale(LDarkThemeView& view, QPainter& painter, const QRectF& rect, double scale);

// Turns the dark theme on for the control of the id when the window uses the
// dark theme; false when it did not (light window or no such control).
bool LEnableControlDarkTheme(LWindow* window, int32_t id);
// The rich text view: no window test.
void LEnableViewDarkTheme(QWidget* view);
// A static text of a dark window: dark flag, then its text and background.
void LSetStaticTextDarkColors(LWindow* window, int32_t id, const LGuiColor& text, const LGuiColor& background);
void LSetStaticTextViewDarkColors(QWidget* view, const LGuiColor& text, const LGuiColor& background);

// The style's side of the flag: applies the look of the view's current flag
// once (a window's property walk sets the flag without this protocol), and
// applies it again after the global setting changed.
void LDarkThemeApplyLook(QWidget* view);
void LDarkThemeRefreshLook(QWidget* view);

// The character width in pixels of the window holding the view (the view's
// font's average character width when no window holds it).
float LDarkThemeCharWidth(const QWidget* view);
float LDarkThemeCharHeight(const QWidget* view);

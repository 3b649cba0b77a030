// The dark looks of the control kinds, painted in device pixels with the
// drawing helpers: buttons of every kind, pull-down lists, combo boxes, scroll
// bars, sliders, steppers, group boxes, separators and list header cells.
// Each takes the control's rectangle and state; the proxy style feeds them
// from Qt's style options and tests call them on images.
#pragma once

#include <QImage>
#include <QRectF>

#include "core/base/rectangle.h"
#include "gui/paint/colour.h"

class LGuiFont;
class LGuiCocoaImage;
class QPainter;

// Images of the dark looks by resource id (check mark 307, mixed mark 308,
// radio dot 309, help symbol 313, stepper arrows 304 down and 305 up, slider
// knob 310, drop-down arrow 311), loaded on first need and kept.
const LGuiCocoaImage& LDarkThemeImage(int id);
// Puts a picture in place of an image (tests show the mark's rectangle with a
// solid one).
void LDarkThemeReplaceImage(int id, const QImage& image);

struct LDarkControlState {
  bool enabled = true;
  bool hover = false;
  bool pressed = false;
};

// The three vertical gradient pairs of button faces.
struct LDarkGradient {
  LGuiColor top;
  LGuiColor bottom;
};
LDarkGradient LDarkRestGradient();
LDarkGradient LDarkHoverGradient();
LDarkGradient LDarkPressedGradient();
// Rest; when enabled, pressed wins over hover.
LDarkGradient LDarkFaceGradient(const LDarkControlState& state);

// (75,75,75) at alpha 150 over the rectangle.
void LDarkPaintDisabledVeil(QPainter& context, const LRectangle& rect, float radius = 0);
// White or (160,160,160), with a (48,48,48) shadow one pixel right and down.
void LDarkPaintTitle(QPainter& context, const LRectangle& rect, const char* text, bool enabled, int horizontal,
                     int vertical, const LGuiFont* font);

// Check box: checkState 0 off, 1 mixed, 2 on; a box that does not allow the
// mixed state shows no mark while mixed.
struct LDarkCheckBoxGeometry {
  LRectangle box;
  LRectangle mark;
  LRectangle title;
};
LDarkCheckBoxGeometry LDarkCheckBoxLayout(const LRectangle& rect, float charW);
void LDarkPaintCheckBox(QPainter& context, const LRectangle& rect, float charW, int checkState, bool allowsMixed,
                        const LDarkControlState& state, const char* title, const LGuiFont* font);

// Radio button; the circle sits from the rectangle's top-left corner.
LRectangle LDarkRadioCircle(const LRectangle& rect, float charW, float charH);
void LDarkPaintRadioButton(QPainter& context, const LRectangle& rect, float charW, float charH, bool on,
                           const LDarkControlState& state, const char* title, const LGuiFont* font);

void LDarkPaintDisclosure(QPainter& context, const LRectangle& rect, double scale, bool open, bool hover);
void LDarkPaintPushButton(QPainter& context, const LRectangle& rect, const LDarkControlState& state, const char* title,
                          const LGuiFont* font);

// Image buttons and buttons that stay down.
struct LDarkCoolButton {
  bool isDefault = false;  // the Return-key button paints blue
  bool checkButton = false;
  bool on = false;  // a check button that is on paints pressed
  bool dropDown = false;
  int imagePosition = 0;  // 0 no image, 1 image only, 2 left, 3 right, 4 below, 5 above, 6 overlaps
  int alignment = 1;      // 0 left, 1 centre, 2 right
  double pointSize = 13;
  double scale = 1;
  QImage image;
};
// The margin between the face's edge and its content.
int LDarkCoolButtonMargin(const LRectangle& rect, const LDarkCoolButton& button, bool hasTitle);
void LDarkPaintCoolButton(QPainter& context, const LRectangle& rect, const LDarkCoolButton& button,
                          const LDarkControlState& state, const char* title, const LGuiFont* font);
void LDarkPaintHelpButton(QPainter& context, const LRectangle& rect, float charW, const LDarkControlState& state);

void LDarkPaintPullDown(QPainter& context, const LRectangle& rect, float charW, const LDarkControlState& state,
                        const char* text, const LGuiFont* font);
// titleRect in pixels, or null while the combo is edited.
void LDarkPaintComboBox(QPainter& context, const LRectangle& rect, double scale, const LDarkControlState& state,
                        const LRectangle* titleRect, const char* text, const LGuiFont* font);
// Whether a press at x (view points) from the left of a combo of that width
// hits its arrow area.
bool LDarkComboBoxPressHitsArrow(double x, double width);
// The focus ring of an edited combo box: line width 5 x scale in the focus
// colour at alpha 0.6 along the rectangle.
void LDarkPaintFocusRing(QPainter& context, const LRectangle& rect, double scale);

// Scroll bar; knob null when the bar is disabled or has no knob.
LRectangle LDarkScrollKnobRect(const LRectangle& bar, const LRectangle& knob, float charW);
void LDarkPaintScrollBar(QPainter& context, const LRectangle& rect, float charW, bool enabled, const LRectangle* knob);

// Slider bar and knob in view points.
void LDarkPaintSliderBar(QPainter& context, const QRectF& rect, bool hueFilling, const QColor* start, const QColor* end,
                         bool enabled);
QRectF LDarkSliderKnobRect(const QRectF& given);
void LDarkPaintSliderKnob(QPainter& context, const QRectF& given, bool enabled);
// 8-bit channels of a hue, saturation and lightness in 0..1.
LGuiColor LHslToRgb(double hue, double saturation, double lightness);

struct LDarkStepperGeometry {
  LRectangle body;
  LRectangle upper;
  LRectangle lower;
  int radius = 0;
  LRectangle upArrow;
  LRectangle downArrow;
};
LDarkStepperGeometry LDarkStepperLayout(const LRectangle& rect, float charW);
void LDarkPaintStepper(QPainter& context, const LRectangle& rect, float charW, bool enabled, bool hoverUp,
                       bool hoverDown, bool pressedUp, bool pressedDown);

// Group box: the frame's top is below the title's height plus one.
int LDarkGroupBoxTitleHeight(const char* title, const LGuiFont* font);
void LDarkPaintGroupBox(QPainter& context, const LRectangle& rect, float charW, const char* title, const LGuiFont* font,
                        bool enabled);
void LDarkPaintSeparator(QPainter& context, const LRectangle& rect, bool enabled);

// List header cell: interior, white title moved down by one, frame; sort 0
// none, 1 ascending (apex up), 2 descending.
void LDarkPaintHeaderCell(QPainter& context, const QRectF& frame, const char* title, const LGuiFont* font, int sort);

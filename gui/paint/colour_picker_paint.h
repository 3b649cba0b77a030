// Drawing and mouse rules of the colour picker's painted controls: the
// picker box (a square colour field with a value strip), the colour swatch
// (plain, or split into New and Current) and the gradient track bar. The
// controls (colour_picker_controls.h) keep this state and call these with
// their size and the window's character-cell width.
#pragma once

#include <vector>

#include "gui/paint/colour_edit_model.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_context.h"

// n character widths in pixels, as the controls convert them.
inline int LCharUnitsToPixels(double units, double charWidth) { return int(units * charWidth + 0.5); }

// The dark window background the picker controls paint on.
LGuiColor LGetDarkThemeBackgroundColor();

struct LColorPickerBoxState {
  int mode = kLColorModeHue;
  LGuiColor colour;
  int hue = 0, saturation = 0, value = 0;  // degrees, percent, percent
  int side = 0;
  bool capturing = false;
  int originX = 0, originY = 0;  // of the drawn content, set by each paint
  int dragTarget = -1;           // -1 none, 0 the square, 1 the strip
  LGuiCocoaImage pointer;        // resource 341; may stay empty

  void SetFromColour(const LGuiColor& c);
  // The bytes the field and the strip show in the present mode.
  int HueByte() const;
  int SaturationByte() const;
  int ValueByte() const;
  void GetFieldBytes(int& horizontal, int& vertical) const;
  int GetStripByte() const;
  // Row of the strip marker.
  int GetStripRow() const;
};

void LColorPickerBoxPaint(LPaintContext& context, LColorPickerBoxState& state, int width, int height, double charWidth);

// A drag step at (x, y) of the control with the left button down: the
// message for the parent (1: square x, y; 2: strip y) or 0 for none.
struct LColorPickerBoxMessage {
  int message = 0;
  int a = 0, b = 0;
};
LColorPickerBoxMessage LColorPickerBoxDrag(LColorPickerBoxState& state, int x, int y, double charWidth);

void LColorSwatchPaint(LPaintContext& context, const LColorSwatchState& state, int width, int height, double charWidth,
                       double backingScale);
// The colour of the New and Current labels over a colour: per channel 255
// where the channel is at most 128, else 0.
LGuiColorAlpha LColorSwatchLabelColour(const LGuiColorAlpha& under);

struct LColorTrackBarState {
  float minimum = 0, maximum = 100, value = 0;
  int changeCommand = 0;
  std::vector<LGuiColorAlpha> stopColours;
  std::vector<float> stopPositions;

  // Appends a stop (alpha forced to 255).
  void AddColorStop(const LGuiColorAlpha& colour, float position);
  // The value under x for a control of width pixels; false when the control
  // has no width or no range.
  bool ValueAt(int x, int width, float& out) const;
};

void LColorTrackBarPaint(LPaintContext& context, const LColorTrackBarState& state, int width, int height,
                         double charWidth, bool darkTheme);

// Two floats are the same value within single-precision epsilon.
inline bool LFloatSame(float a, float b) { return a - b <= 1.1920929e-7f && b - a <= 1.1920929e-7f; }

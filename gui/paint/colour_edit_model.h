// The editing state behind the Edit Colors dialog: the colour being edited
// and the one it replaces, its hue, saturation and value as the sliders show
// them, the picker mode, the twelve palette swatches kept in the settings
// store, and every change the dialog's inputs make. The dialog binds it to
// its controls.
#pragma once

#include <functional>
#include <string>

#include "gui/paint/colour.h"

enum LColorPickerMode {
  kLColorModeHue = 2002,
  kLColorModeSaturation = 2008,
  kLColorModeValue = 2014,
  kLColorModeRed = 2020,
  kLColorModeGreen = 2026,
  kLColorModeBlue = 2032
};

enum { kLColorSwatchCount = 12 };

// A swatch: a stored colour of the palette, or in split form the New colour
// beside the Current one.
struct LColorSwatchState {
  LGuiColorAlpha colour = LGuiColorAlpha::FromBytes(255, 255, 255);
  bool filled = false;
  bool selected = false;
  bool split = false;
  LGuiColorAlpha secondColour = LGuiColorAlpha::FromBytes(255, 255, 255);
};

class LColorEditModel {
 public:
  explicit LColorEditModel(const LGuiColor& initial);

  // Swatches from section "ColorPalette"; the first missing one becomes the
  // target (-1 when all twelve exist).
  void LoadPalette();
  // Hue, saturation and value (whole degrees and percent) from the colour.
  void UpdateHSVFromColor();
  // The colour from hue, saturation and value (alpha kept).
  void UpdateRGBFromHSV();
  void SetHSV(int hue, int saturation, int value);
  void SetRGB(int red, int green, int blue);

  // A drag in the picker box of side pixels: message 1 (a = x, b = y) in
  // the square, message 2 (a = y) on the strip. False when nothing changed
  // (side 0, another message).
  bool ApplyPickerMessage(int message, int a, int b, int side);
  // False (colour unchanged) with *bad set at the first invalid character.
  bool ApplyHexText(const char* text, char* bad);
  std::string GetHexText() const;

  // Index of a filled swatch holding colour (equal channels and alpha, or
  // both fully transparent); -1 for none.
  int FindSwatch(const LGuiColorAlpha& colour) const;
  // A released swatch: loads its colour unless it is already the target
  // (swatch 0 always reloads), and makes it the selected target.
  void ClickSwatch(int index);
  enum SetToSwatchResult { kSwatchStored, kSwatchAlreadyThere, kSwatchNoneEmpty };
  // Stores the colour in the target swatch; *found gets the swatch that
  // already holds it.
  SetToSwatchResult SetToSwatch(int* found);
  // Writes the four keys of the swatch and fills it.
  void SetSwatch(int index, const LGuiColorAlpha& colour);
  // What OK does with the palette. askReplace(doNotAsk&) answers true for
  // "Replace Swatch" and sets doNotAsk from the check box.
  void StoreOnOK(const std::function<bool(bool& doNotAsk)>& askReplace);

  LGuiColorAlpha currentColour;
  LGuiColorAlpha newColour;
  int hue = 0;         // 0..360
  int saturation = 0;  // 0..100
  int value = 0;       // 0..100
  int mode = kLColorModeHue;
  LColorSwatchState swatches[kLColorSwatchCount];
  int targetSwatch = 0;
  bool opacityEnabled = false;
  bool swatchSet = false;
};

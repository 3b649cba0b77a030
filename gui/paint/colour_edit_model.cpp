/*
 * Keeps one edited colour in two forms, RGB with alpha in newColour and whole-number hue,
 * saturation and value, and rebuilds one whenever the other is set. Picker drags, hex text and
 * swatch clicks end in SetHSV, SetRGB or UpdateHSVFromColor, so the two forms move together. The
 * palette is read from the settings store at construction and written back through SetSwatch,
 * which updates store and memory together. targetSwatch and swatchSet carry the user's choice of
 * swatch from ClickSwatch and SetToSwatch through to StoreOnOK.
 */
#include "gui/paint/colour_edit_model.h"

#include <cmath>
#include <cstdio>

#include "core/settings/settings.h"

static const char kPaletteSection[] = "ColorPalette";

// Both colours start opaque. opacityEnabled is still false here, so this load gives filled
// swatches alpha 255; stored alpha is read only by a LoadPalette call made after the flag is set.
LColorEditModel::LColorEditModel(const LGuiColor& initial) : currentColour(initial, 255), newColour(initial, 255) {
  LoadPalette();
}

static std::string Key(int index, char channel) {
  char key[32];
  snprintf(key, sizeof key, "Swatch%d_%c", index, channel);
  return key;
}

// A missing key reads as the empty default and so counts as false, as does any text starting with
// '0'.
static bool SettingIsTrue(const char* section, const char* key) {
  char value[260] = {};
  _LUserSettingGetString(section, key, "", value);
  return value[0] != 0 && value[0] != '0';
}

void LColorEditModel::LoadPalette() {
  bool targetSet = false;
  for (int i = 0; i < kLColorSwatchCount; ++i) {
    LColorSwatchState& s = swatches[i];
    // The red key alone decides whether a swatch exists; a missing green, blue or alpha key then
    // reads as 255.
    if (LUserSettingTestExists(kPaletteSection, Key(i, 'R').c_str())) {
      const int r = LUserSettingGetInt(kPaletteSection, Key(i, 'R').c_str(), 255);
      const int g = LUserSettingGetInt(kPaletteSection, Key(i, 'G').c_str(), 255);
      const int b = LUserSettingGetInt(kPaletteSection, Key(i, 'B').c_str(), 255);
      const int a = opacityEnabled ? LUserSettingGetInt(kPaletteSection, Key(i, 'A').c_str(), 255) : 255;
      s.colour = LGuiColorAlpha::FromBytes(r, g, b, a);
      s.filled = true;
    } else {
      s.colour = LGuiColorAlpha::FromBytes(255, 255, 255);
      s.filled = false;
      if (!targetSet) targetSwatch = i, targetSet = true;
    }
  }
  if (!targetSet) targetSwatch = -1;
}

// Value arrives on a 0..255 scale, unlike hue and saturation, which are fractions: 255 gives 100
// and 128 gives 50 (50.2 rounded).
void LColorEditModel::UpdateHSVFromColor() {
  const LHSV hsv = LRGBToHSV(newColour.GetRed8(), newColour.GetGreen8(), newColour.GetBlue8());
  hue = LRoundHalfAway(hsv.hue * 360);
  saturation = LRoundHalfAway(hsv.saturation * 100);
  value = int(std::floor(hsv.value / 2.55 + 0.5));
}

void LColorEditModel::UpdateRGBFromHSV() {
  const LGuiColor c = LHSVToRGB(hue / 360.0f, saturation / 100.0f, value / 100.0f);
  newColour = LGuiColorAlpha(c, newColour.alpha);
}

// The given numbers are kept as they are, not read back from the colour. At saturation 0 the
// colour is grey and holds no hue, so reading back would lose the slider's position.
void LColorEditModel::SetHSV(int h, int s, int v) {
  hue = h, saturation = s, value = v;
  UpdateRGBFromHSV();
}

void LColorEditModel::SetRGB(int r, int g, int b) {
  newColour = LGuiColorAlpha::FromBytes(r, g, b, newColour.alpha);
  UpdateHSVFromColor();
}

// Pixels are first scaled to bytes 0..255, then to the units of the mode: 2.55 bytes per percent,
// or 1.4117647 (360 / 255) degrees per byte. With side 256, d is about 1.0039, so strip y 86 gives
// byte 85 and hue 120. The component named by mode stays fixed in the square and is the only one
// the strip changes.
bool LColorEditModel::ApplyPickerMessage(int message, int a, int b, int side) {
  const float d = float(side) / 255.0f;
  if (d <= 0 || (message != 1 && message != 2)) return false;
  const float s = float(side);
  if (message == 1) {
    // y grows downwards, so it is flipped to make the top edge the high end: with side 256, b = 0
    // gives 254 and b = 255 gives 0.
    const int hx = int(float(a) / d), vy = int((s - 1 - float(b)) / d);
    switch (mode) {
      case kLColorModeHue:
        SetHSV(hue, LRoundHalfAway(hx / 2.55f), LRoundHalfAway(vy / 2.55f));
        break;
      case kLColorModeSaturation:
        SetHSV(LRoundHalfAway(hx * 1.4117647f), saturation, LRoundHalfAway(vy / 2.55f));
        break;
      case kLColorModeValue:
        SetHSV(LRoundHalfAway(hx * 1.4117647f), LRoundHalfAway(vy / 2.55f), value);
        break;
      case kLColorModeRed:
        SetRGB(newColour.GetRed8(), hx, vy);
        break;
      case kLColorModeGreen:
        SetRGB(hx, newColour.GetGreen8(), vy);
        break;
      case kLColorModeBlue:
        SetRGB(vy, hx, newColour.GetBlue8());
        break;
      default:
        return false;
    }
    return true;
  }
  // The hue strip runs from 0 at the top; the other strips have their high end there. The position
  // comes in a, and b is not used.
  const int by = mode == kLColorModeHue ? int(float(a) / d) : int((s - 1 - float(a)) / d);
  switch (mode) {
    case kLColorModeHue:
      SetHSV(LRoundHalfAway(by * 1.4117647f), saturation, value);
      break;
    case kLColorModeSaturation:
      SetHSV(hue, LRoundHalfAway(by / 2.55f), value);
      break;
    case kLColorModeValue:
      SetHSV(hue, saturation, LRoundHalfAway(by / 2.55f));
      break;
    case kLColorModeRed:
      SetRGB(by, newColour.GetGreen8(), newColour.GetBlue8());
      break;
    case kLColorModeGreen:
      SetRGB(newColour.GetRed8(), by, newColour.GetBlue8());
      break;
    case kLColorModeBlue:
      SetRGB(newColour.GetRed8(), newColour.GetGreen8(), by);
      break;
    default:
      return false;
  }
  return true;
}

std::string LColorEditModel::GetHexText() const {
  // Six digits and the terminating zero fit in the buffer; alpha is not part of the text.
  char text[8];
  snprintf(text, sizeof text, "%02x%02x%02x", newColour.GetRed8(), newColour.GetGreen8(), newColour.GetBlue8());
  return text;
}

bool LColorEditModel::ApplyHexText(const char* text, char* bad) {
  // Parsing goes into locals, so a rejected text leaves the colour untouched. An accepted one
  // keeps the present alpha through SetRGB.
  uint8_t r = 0, g = 0, b = 0;
  if (!LParseHexColorText(text, r, g, b, bad)) return false;
  SetRGB(r, g, b);
  return true;
}

int LColorEditModel::FindSwatch(const LGuiColorAlpha& c) const {
  for (int i = 0; i < kLColorSwatchCount; ++i) {
    if (!swatches[i].filled) continue;
    const LGuiColorAlpha& s = swatches[i].colour;
    // The channels of a fully transparent colour cannot be seen, so two such colours match
    // whatever their RGB.
    if (s == c || (s.alpha == 0 && c.alpha == 0)) return i;
  }
  return -1;
}

void LColorEditModel::ClickSwatch(int index) {
  if (index < 0 || index >= kLColorSwatchCount) return;
  // Clicking the present target keeps the edited colour, which lets SetToSwatch store it there. An
  // empty swatch that is not the target loads its white.
  if (!(index == targetSwatch && targetSwatch != 0)) newColour = swatches[index].colour;
  targetSwatch = index;
  for (int i = 0; i < kLColorSwatchCount; ++i) swatches[i].selected = i == index;
  UpdateHSVFromColor();
}

void LColorEditModel::SetSwatch(int index, const LGuiColorAlpha& c) {
  if (index < 0 || index >= kLColorSwatchCount) return;
  bool saved = LUserSettingSetInt(kPaletteSection, Key(index, 'R').c_str(), c.GetRed8());
  // The call stands before "&& saved" so that the remaining keys are still written after one
  // fails. The swatch in memory changes even when saving does not succeed.
  saved = LUserSettingSetInt(kPaletteSection, Key(index, 'G').c_str(), c.GetGreen8()) && saved;
  saved = LUserSettingSetInt(kPaletteSection, Key(index, 'B').c_str(), c.GetBlue8()) && saved;
  saved = LUserSettingSetInt(kPaletteSection, Key(index, 'A').c_str(), c.alpha) && saved;
  if (!saved) fprintf(stderr, "Swatch %d cannot be saved: %s\n", index, LSettingGetLastError());
  swatches[index].colour = c;
  swatches[index].filled = true;
}

LColorEditModel::SetToSwatchResult LColorEditModel::SetToSwatch(int* found) {
  const int present = FindSwatch(newColour);
  if (present >= 0) {
    if (found) *found = present;
    return kSwatchAlreadyThere;
  }
  if (targetSwatch < 0) return kSwatchNoneEmpty;
  // The target does not advance, so the next new colour overwrites this swatch until another is
  // clicked.
  SetSwatch(targetSwatch, newColour);
  swatchSet = true;
  return kSwatchStored;
}

// The checks run in order: a remembered refusal on a full palette, a colour already present, the
// swatch set earlier in this session, the first empty swatch, and only then replacement.
// Replacement drops swatch 0, moves the others down one and puts the new colour last.
void LColorEditModel::StoreOnOK(const std::function<bool(bool& doNotAsk)>& askReplace) {
  bool full = true;
  for (const LColorSwatchState& s : swatches) full = full && s.filled;
  const bool doNotWarn = SettingIsTrue("Settings", "SwatchesFullDoNotWarn");
  const bool replace = SettingIsTrue("Settings", "SwatchesFullReplace");
  if (full && doNotWarn && !replace) return;
  if (FindSwatch(newColour) >= 0) return;
  if (swatchSet) {
    SetSwatch(targetSwatch, newColour);
    return;
  }
  for (int i = 0; i < kLColorSwatchCount; ++i) {
    if (!swatches[i].filled) {
      SetSwatch(i, newColour);
      return;
    }
  }
  if (!doNotWarn) {
    bool checked = false;
    const bool chosen = askReplace ? askReplace(checked) : false;
    // The answer itself is remembered only with the box checked; without a callback the answer is
    // no.
    bool saved = LUserSettingSetString("Settings", "SwatchesFullDoNotWarn", checked ? "1" : "0");
    if (checked) saved = LUserSettingSetString("Settings", "SwatchesFullReplace", chosen ? "1" : "0") && saved;
    if (!saved) fprintf(stderr, "The swatch warning choice cannot be saved: %s\n", LSettingGetLastError());
    if (!chosen) return;
  }
  // Going upwards reads swatch i + 1 before the next round overwrites it; the reverse order would
  // copy the last colour into all of them.
  for (int i = 0; i + 1 < kLColorSwatchCount; ++i) SetSwatch(i, swatches[i + 1].colour);
  SetSwatch(kLColorSwatchCount - 1, newColour);
}

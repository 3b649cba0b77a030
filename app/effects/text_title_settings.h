// LTextTitleEffectSettings: the older caption record of section
// "VideoEffects". It keeps the caption keys that the caption record
// (text_overlay.h) does not read ("TextMarginPercent" for writing,
// "TextWrap", "TextFullBackground", "TextBackOpacity") and writes the whole
// set back, so that the section always holds every key.
#pragma once

#include <cstdint>
#include <string>

#include "gui/paint/colour.h"

struct LTextTitleEffectSettings {
  std::string text;
  LGuiColor textColor = LGuiColor::FromBytes(255, 255, 255);
  int32_t heightPercent = 10;
  int32_t marginPercent = 3;
  int32_t weight = 400;
  int32_t family = 2;
  bool underline = false;
  bool italic = false;
  std::string face = "Arial";
  bool strikeOut = false;
  uint32_t charset = 0;
  bool wrap = true;
  bool background = false;
  bool fullBackground = false;
  LGuiColor backColor;
  uint8_t backOpacity = 255;
  bool border = false;
  LGuiColor borderColor;
  bool shadow = false;
  int32_t verticalAlign = 2;
  int32_t horizontalAlign = 1;

  // Every field from section (the defaults above for missing keys).
  void Load(const char* section);
  [[nodiscard]] bool Save(const char* section) const;
};

// A stored flag: on when the text is not empty and does not begin with '0'.
bool LReadSettingFlag(const char* section, const char* key);

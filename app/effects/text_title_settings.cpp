/*
 * Reads and writes the caption record of one settings section, key by key. Load puts the record
 * back to its defaults and then overwrites the fields from the stored values; Save writes the same
 * set of keys and reports whether all the writes succeeded. Both spell the key names out, so a
 * field added to one has to be added to the other under the same name.
 */
#include "app/effects/text_title_settings.h"

#include "core/settings/settings.h"

// A missing key reads as the empty default and gives false. Only the first character counts: "1"
// and "yes" are on, "0" and "01" are off.
bool LReadSettingFlag(const char* section, const char* key) {
  char text[260] = {};
  if (!_LUserSettingGetString(section, key, "", text)) return false;
  return text[0] != 0 && text[0] != '0';
}

// The reset matters when one object is loaded twice: without it a "Text" that fails to read would
// keep the earlier caption.
void LTextTitleEffectSettings::Load(const char* section) {
  *this = LTextTitleEffectSettings();
  LStringLongTemplate<char> longText;
  if (_LUserSettingGetString(section, "Text", "", longText) && longText.data)
    text.assign(longText.data, size_t(longText.length));
  LUserSettingGetColor(section, "TextColor", textColor, textColor);
  heightPercent = LUserSettingGetInt(section, "TextHeightPercent", 10);
  marginPercent = LUserSettingGetInt(section, "TextMarginPercent", 3);
  weight = LUserSettingGetInt(section, "TextWeight", 400);
  family = LUserSettingGetInt(section, "TextFamily", 2);
  underline = LReadSettingFlag(section, "TextUnderline");
  italic = LReadSettingFlag(section, "TextItalic");
  char buffer[260] = {};
  if (_LUserSettingGetString(section, "TextFace", "Arial", buffer)) face = buffer;
  strikeOut = LReadSettingFlag(section, "TextStrikeOut");
  charset = uint32_t(LUserSettingGetInt(section, "TextCharSet", 0));
  // The buffer still holds the face name here. Without the clearing, a failed read would let that
  // name decide the wrap flag.
  buffer[0] = 0;
  (void)_LUserSettingGetString(section, "TextWrap", "", buffer);  // missing reads as on
  wrap = buffer[0] != '0';
  background = LReadSettingFlag(section, "TextBackground");
  fullBackground = LReadSettingFlag(section, "TextFullBackground");
  LUserSettingGetColor(section, "TextBackColor", backColor, backColor);
  border = LReadSettingFlag(section, "TextBorder");
  LUserSettingGetColor(section, "TextBorderColor", borderColor, borderColor);
  shadow = LReadSettingFlag(section, "TextShadow");
  backOpacity = uint8_t(LUserSettingGetInt(section, "TextBackOpacity", 255));
  verticalAlign = LUserSettingGetInt(section, "TextVerticalAlign", 2);
  // An alignment above 2 falls back to the field's own default: 7 becomes 2 here and 1 for the
  // horizontal one below.
  if (verticalAlign > 2) verticalAlign = 2;
  horizontalAlign = LUserSettingGetInt(section, "TextHorizontalAlign", 1);
  if (horizontalAlign > 2) horizontalAlign = 1;
}

bool LTextTitleEffectSettings::Save(const char* section) const {
  // The results are joined with &=, which does not short-circuit: a failed write lowers the
  // result, but the later keys are still written.
  bool ok = LUserSettingSetString(section, "Text", text.c_str());
  ok &= LUserSettingSetColor(section, "TextColor", textColor);
  ok &= LUserSettingSetInt(section, "TextHeightPercent", heightPercent);
  ok &= LUserSettingSetInt(section, "TextMarginPercent", marginPercent);
  ok &= LUserSettingSetInt(section, "TextWeight", weight);
  ok &= LUserSettingSetInt(section, "TextFamily", family);
  ok &= LUserSettingSetString(section, "TextUnderline", underline ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextItalic", italic ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextFace", face.c_str());
  ok &= LUserSettingSetString(section, "TextStrikeOut", strikeOut ? "1" : "0");
  ok &= LUserSettingSetInt(section, "TextCharSet", int(charset));
  ok &= LUserSettingSetString(section, "TextWrap", wrap ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextBackground", background ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextFullBackground", fullBackground ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextBorder", border ? "1" : "0");
  ok &= LUserSettingSetColor(section, "TextBackColor", backColor);
  ok &= LUserSettingSetColor(section, "TextBorderColor", borderColor);
  ok &= LUserSettingSetString(section, "TextShadow", shadow ? "1" : "0");
  ok &= LUserSettingSetInt(section, "TextVerticalAlign", verticalAlign);
  ok &= LUserSettingSetInt(section, "TextHorizontalAlign", horizontalAlign);
  ok &= LUserSettingSetInt(section, "TextBackOpacity", backOpacity);
  return ok;
}

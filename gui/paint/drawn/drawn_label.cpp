/*
 * Draws and measures static text and the tooltip box, and supplies message helpers that other text
 * controls share. The label keeps its font in toolkit units, and painting and measuring both
 * convert it through LDrawnPaintFont, so that measured sizes fit the drawn text. Messages a class
 * does not know go down to its base. The tooltip reuses the label's text, font and format but
 * paints its own frame; the margins in its painting and in its preferred size must stay the same.
 */
#include "gui/paint/drawn/drawn_label.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>

LGuiFontDescription LDrawnPaintFont(const LGuiFontDescription& font) {
  if (font.sizeUnit != kLGuiFontUnitToolkit) return font;
  // The default cell is 17 pixels high for the system font's size.
  LGuiFontDescription out = font;
  // A font of 17 gives exactly the system size, and one of 34 twice that. Fonts in other units
  // were returned unchanged above.
  out.size = static_cast<float>(font.size * kLGuiSystemFontSize / 17.0);
  out.sizeUnit = kLGuiFontUnitPixels;
  return out;
}

bool LDrawnStoreText(char field[260], const char* text) {
  // The text is cut before it is compared, so a longer one whose first 259 bytes match the field
  // counts as unchanged. Null is stored as empty text. The field must already be terminated, as
  // strcmp reads it.
  char copy[260];
  size_t n = text ? strlen(text) : 0;
  if (n > 259) n = 259;
  if (n) memcpy(copy, text, n);
  copy[n] = 0;
  if (strcmp(copy, field) == 0) return false;
  memcpy(field, copy, n + 1);
  return true;
}

int LDrawnHandleFontMessage(LControlPropertyMessage& m, LGuiFontDescription& font) {
  if (m.id == kLMsgGetFont) {
    auto* out = m.GetBlock<LGuiFontDescription>(kLMsgBlockOut);
    if (!out) return kLMsgMalformed;
    *out = font;
    return kLMsgHandled;
  }
  // Every id other than get is taken as a set, so callers must pass only the two font messages.
  auto* in = m.GetBlock<LGuiFontDescription>(kLMsgBlockIn);
  if (!in) return kLMsgMalformed;
  // A font in any other unit is ignored, yet the message still counts as handled. This keeps the
  // stored font in toolkit units.
  if (in->sizeUnit == kLGuiFontUnitToolkit) font = *in;
  return kLMsgHandled;
}

int LDrawnHandleTooltipMessage(LControlPropertyMessage& m, char tooltip[260]) {
  switch (m.id) {
    case kLMsgGetTooltipText:
      m.PutText(tooltip);
      return kLMsgHandled;
    case kLMsgHasTooltip:
      m.PutBool(tooltip[0] != 0);
      return kLMsgHandled;
    case kLMsgSetTooltipText:
      LDrawnStoreText(tooltip, m.GetText());
      return kLMsgHandled;
    // A result of 0 lets the control try its other handlers.
    default:
      return 0;
  }
}

int LDrawnHandleEnabledMessage(LControlPropertyMessage& m, bool& enabled, LDrawnControl& control) {
  if (m.id == kLMsgGetEnabled) {
    m.PutBool(enabled);
    return kLMsgHandled;
  }
  if (m.id != kLMsgSetEnabled) return 0;
  const bool v = m.GetBool();
  if (v != enabled) enabled = v, control.Invalidate();
  return kLMsgHandled;
}

LDrawnLabel::LDrawnLabel(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnControl(parent, id, rect),
      textColour(LGetThemeTextColor()),
      disabledTextColour(LGetThemeDisabledTextColor()) {}

// The font size is the height of one character cell in pixels, read once at creation. A host
// without a window gives 0 for it.
void LDrawnLabel::OnCreate() {
  font = LGuiFontDescription();
  font.size = static_cast<float>(CharsToPixelsY(1.0f));
  font.sizeUnit = kLGuiFontUnitToolkit;
}

void LDrawnLabel::Paint(LPaintContext& ctx) {
  ctx.textColour = LGuiColorAlpha(enabled ? textColour : disabledTextColour, 255);
  ctx.SetFont(LDrawnPaintFont(font));
  LDrawTextWithFormat(ctx, text, QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)), format, true);
}

int LDrawnLabel::GetWrappedTextHeight(int width) {
  // Uses the same font and format as Paint, so the height holds for text drawn at that width.
  LTextMeasureContext measure(LDrawnPaintFont(font), true);
  measure.format = format;
  return measure.GetWrappedHeight(text, static_cast<float>(width));
}

int LDrawnLabel::HandleMessage(LControlPropertyMessage m) {
  // Shared by the alignment, wrap and trimming messages: it repaints only when the value differs.
  auto setFormat = [&](int& field) {
    const int v = m.GetInt();
    if (v != field) field = v, Invalidate();
    return kLMsgHandled;
  };
  switch (m.id) {
    case kLMsgGetText:
      m.PutText(text);
      return kLMsgHandled;
    case kLMsgSetText:
      if (LDrawnStoreText(text, m.GetText())) Invalidate();
      return kLMsgHandled;
    case kLMsgGetTextWidth: {
      LTextMeasureContext measure(LDrawnPaintFont(font), true);
      // The limit of INT32_MAX takes in the whole text. Rounding up, say 41.2 to 42, keeps the
      // last letter from being cut.
      m.PutInt(static_cast<int32_t>(std::ceil(measure.GetPrefixWidth(text, INT32_MAX))));
      return kLMsgHandled;
    }
    case kLMsgSetHAlign:
      return setFormat(format.horizontal);
    case kLMsgSetVAlign:
      return setFormat(format.vertical);
    case kLMsgSetWrap:
      return setFormat(format.wrap);
    case kLMsgSetTrimming:
      return setFormat(format.trimming);
    case kLMsgGetFont:
    case kLMsgSetFont:
      return LDrawnHandleFontMessage(m, font);
    case kLMsgSetBounds: {
      // Repainting before and after the change covers both the old place, which must be cleared,
      // and the new one.
      Invalidate();
      const int result = LDrawnControl::HandleMessage(m);
      Invalidate();
      return result;
    }
    case kLMsgSetTextColour: {
      const LGuiColor c = m.GetColor();
      if (!(c == textColour)) textColour = c, Invalidate();
      return kLMsgHandled;
    }
    case kLMsgGetEnabled:
    case kLMsgSetEnabled:
      return LDrawnHandleEnabledMessage(m, enabled, *this);
    case kLMsgIsTabStop:
      // Static text is passed over when Tab moves the focus.
      m.PutBool(false);
      return kLMsgHandled;
    default:
      return LDrawnControl::HandleMessage(m);
  }
}

LDrawnTooltip::LDrawnTooltip(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnLabel(parent, id, rect) {
  // Fixed colours replace the theme's text colour, and the box stays hidden until its container
  // shows it.
  background = LGuiColor(0xff00, 0xff00, 0xff00);
  textColour = LGuiColor(0, 0, 0);
  visible = false;
}

void LDrawnTooltip::Paint(LPaintContext& ctx) {
  // The last 2 pixels on the right and at the bottom belong to the shadow. In a rect of 100 by 30
  // the box covers 0 to 98 and 0 to 28, and the shadow, drawn first, covers 2 to 100 and 2 to 30.
  const float l = rect.left, t = rect.top, r = rect.right - 2, b = rect.bottom - 2;
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha::FromBytes(0, 0, 0, 0x5C)), l + 2, t + 2, rect.Width() - 2,
               rect.Height() - 2);
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(background, 255)), static_cast<float>(static_cast<int>(l)),
               static_cast<float>(static_cast<int>(t)), static_cast<float>(static_cast<int>(r - l)),
               static_cast<float>(static_cast<int>(b - t)));
  // The half-pixel inset centres the line of width 1 on whole pixels, so it stays sharp.
  ctx.StrokeRect(l + 0.5f, t + 0.5f, r - l - 1, b - t - 1, LGuiSolidBrush(LGuiColorAlpha::FromBytes(0, 0, 0)), nullptr,
                 1);
  ctx.textColour = LGuiColorAlpha(textColour, 255);
  ctx.SetFont(LDrawnPaintFont(font));
  const float mx = static_cast<float>(CharsToPixelsX(1.0f)), my = static_cast<float>(CharsToPixelsY(0.25f));
  LDrawTextWithFormat(ctx, text, QRectF(QPointF(l + mx, t + my), QPointF(r - mx, b - my)), format, true);
}

int LDrawnTooltip::HandleMessage(LControlPropertyMessage m) {
  if (m.id == kLMsgSetText) {
    // Unlike the label, the tooltip repaints even when the text is the same.
    LDrawnStoreText(text, m.GetText());
    Invalidate();
    return kLMsgHandled;
  }
  if (m.id != kLMsgGetPreferredRect) return LDrawnLabel::HandleMessage(m);
  LDrawnRect* r = m.GetBlock<LDrawnRect>(kLMsgBlockOut);
  if (!r) return kLMsgMalformed;
  LDrawnRect area;
  // The parent's bounds limit the text, so a long tip is measured within the dialog's size.
  LDrawnGetBounds(parent, area);
  const float mx = static_cast<float>(CharsToPixelsX(1.0f)), my = static_cast<float>(CharsToPixelsY(0.25f));
  LTextMeasureContext measure(LDrawnPaintFont(font), true);
  float w = 0, h = 0;
  LMeasureText(measure, w, h, text, QRectF(0, 0, area.Width() - 2 * mx + 2, area.Height() - 2 * my + 2), format);
  // The caller's left and top are kept. With margins of 8 and 4, text of 41.2 by 17 gives 42 + 16
  // + 2 = 60 by 17 + 8 + 2 = 27. Paint takes off the same shadow and margins and is left with 42
  // by 17.
  r->right = r->left + std::ceil(w) + 2 * mx + 2;
  r->bottom = r->top + std::ceil(h) + 2 * my + 2;
  return kLMsgHandled;
}

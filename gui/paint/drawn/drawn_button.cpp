/*
 * Paints a push button from its own state and turns events and property messages into changes of
 * that state. The constructor chooses the colours from the theme, messages may replace some of
 * them, and Paint picks among them by the enabled, toggled, pressed and hover flags. Mouse events
 * go through the base text control first; the button then takes the capture on a press and
 * repaints. Return and the drag-away check are settled here without the base class.
 */
#include "gui/paint/drawn/drawn_button.h"

#include <cmath>

#include "gui/paint/drawn/drawn_label.h"

namespace {

// The theme is asked at the time of the call, so a button keeps the colours of the theme it was
// built under until something sets them again.
LGuiColor Pick(int darkR, int darkG, int darkB, int lightR, int lightG, int lightB) {
  return LIsDarkThemeEnabled() ? LGuiColor::FromBytes(darkR, darkG, darkB)
                               : LGuiColor::FromBytes(lightR, lightG, lightB);
}

}  // namespace

LDrawnPushButton::LDrawnPushButton(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnTextControl(parent, id, rect) {
  format = LDrawTextFormat{alignment, 1, 1, 3, 0, true, 0};
  focusCueCapable = true;
  background = Pick(100, 100, 100, 255, 255, 255);
  hoverBackground = Pick(125, 125, 125, 225, 239, 251);
  pressedBackground = Pick(64, 64, 64, 201, 229, 252);
  disabledBackground = Pick(64, 64, 64, 225, 225, 225);
  border = Pick(32, 32, 32, 173, 173, 173);
  disabledBorder = Pick(48, 48, 48, 212, 208, 200);
  textColour = Pick(255, 255, 255, 0, 0, 0);
  disabledTextColour = Pick(160, 160, 160, 128, 128, 128);
  focusColour = Pick(255, 255, 255, 128, 128, 128);
}

void LDrawnPushButton::OnCreate() {
  // One character height as the parent converts it, so the parent must be known by now; Register
  // links the button to it before calling OnCreate.
  font.size = static_cast<float>(CharsToPixelsY(1.0f));
  font.sizeUnit = kLGuiFontUnitToolkit;
}

// Replaces the face, border and text colours but leaves the disabled and focus colours alone.
// Nothing is invalidated, so a button already on screen needs a repaint by the caller.
void LDrawnPushButton::SetDefaultLook() {
  background = LGuiColor::FromBytes(67, 112, 203);
  hoverBackground = LGuiColor::FromBytes(86, 138, 238);
  pressedBackground = LGuiColor::FromBytes(52, 99, 194);
  border = LIsDarkThemeEnabled() ? LGuiColor::FromBytes(32, 32, 32) : LGuiColor::FromBytes(67, 112, 203);
  textColour = LGuiColor::FromBytes(255, 255, 255);
}

LDrawnPushButton* LDrawnDialogAddDefaultButton(LDrawnControlContainer* dialog, const char* caption) {
  // The button starts with a default rectangle, so the caller still has to give it bounds.
  LDrawnPushButton* button = LDrawnPushButton::Create(dialog, kLDrawnOK, LDrawnRect());
  LDrawnStoreText(button->text, caption);
  button->SetDefaultLook();
  return button;
}

void LDrawnPushButton::Paint(LPaintContext& ctx) {
  const float x0 = std::trunc(rect.left), y0 = std::trunc(rect.top);
  const float w = std::trunc(rect.Width()), h = std::trunc(rect.Height());
  LGuiColor face = background;
  // The order sets the precedence: disabled hides a toggled or pressed look, and both of those
  // hide hover.
  if (!enabled)
    face = disabledBackground;
  else if (toggled || pressed)
    face = pressedBackground;
  else if (hover)
    face = hoverBackground;
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(face, 255)), x0, y0, w, h);
  const float cell = static_cast<float>(CharsToPixelsX(1.0f));
  LDrawnRect area = rect;
  // Left-aligned text keeps one character clear of the left edge and right-aligned text one clear
  // of the right; centred text uses the full width.
  if (alignment != 1 && alignment != 2) area.left += cell;
  if (alignment == 2) area.right -= cell;
  ctx.SetFont(LDrawnPaintFont(font));
  ctx.textColour = LGuiColorAlpha(enabled ? textColour : disabledTextColour, 255);
  LDrawTextWithFormat(ctx, text, QRectF(QPointF(area.left, area.top), QPointF(area.right, area.bottom)), format, true);
  // The half pixels put the line on pixel centres: bounds from 100 to 180 give corners at 100.5
  // and 178.5.
  ctx.StrokeRect(QRectF(QPointF(rect.left + 0.5, rect.top + 0.5), QPointF(rect.right - 1.5, rect.bottom - 1.5)),
                 LGuiSolidBrush(LGuiColorAlpha(enabled ? border : disabledBorder, 255)), nullptr, 1);
  if (focused && focusCueCapable && parent->focusCue) {
    // The context is shared with the controls painted after this one, so the setting is put back
    // below.
    const bool antiAlias = ctx.antiAlias;
    ctx.SetAntiAlias(false);
    const float inset = static_cast<float>(CharsToPixelsX(0.5f)) / 2;
    ctx.StrokeRect(
        QRectF(QPointF(rect.left + inset, rect.top + inset), QPointF(rect.right - inset - 1, rect.bottom - inset - 1)),
        LGuiSolidBrush(LGuiColorAlpha(focusColour, 255)), nullptr, 1);
    ctx.SetAntiAlias(antiAlias);
  }
}

int LDrawnPushButton::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgGetTextWidth: {
      LTextMeasureContext measure(LDrawnPaintFont(font), true);
      // Rounded up so that a caption 52.2 wide reports 53 and is not cut off.
      m.PutInt(static_cast<int32_t>(std::ceil(measure.GetPrefixWidth(text, INT32_MAX))));
      return kLMsgHandled;
    }
    case kLMsgSetBackground:
    case 0x16000102:
      background = m.GetColor();
      return kLMsgHandled;
    case kLMsgSetHoverBackground:
      hoverBackground = m.GetColor();
      return kLMsgHandled;
    case kLMsgSetTextColour:
      textColour = m.GetColor();
      return kLMsgHandled;
    case kLMsgSetPressedBackground:
      pressedBackground = m.GetColor();
      return kLMsgHandled;
    case kLMsgWantsReturn:
      m.PutBool(true);
      return kLMsgHandled;
    case kLMsgGetToggled:
      m.PutBool(toggled);
      return kLMsgHandled;
    case kLMsgSetToggled:
      toggled = m.GetBool();
      Invalidate();
      return kLMsgHandled;
    case kLMsgGetTooltipText:
    case kLMsgHasTooltip:
    case kLMsgSetTooltipText:
      return LDrawnHandleTooltipMessage(m, tooltipText);
    default:
      return LDrawnTextControl::HandleMessage(m);
  }
}

int LDrawnPushButton::HandleEvent(LDrawnEvent e) {
  int x = 0, y = 0;
  LDrawnGetEventPoint(e, x, y);
  switch (e.id) {
    case kLEvMouseUp:
      // ReleaseMouse drops whatever capture the parent holds, so the button first makes sure that
      // it is its own.
      if (parent->HasMouseCapture(handle)) parent->ReleaseMouse();
      break;
    case kLEvMouseMove: {
      if (!pressed) return 0;
      const float grow = static_cast<float>(CharsToPixelsX(1.0f));
      // The point is relative to the button, so with characters 8 wide an 80 wide button accepts x
      // from about -8 to 88.
      const LDrawnRect grown(-grow, -grow, rect.Width() + grow, rect.Height() + grow);
      if (grown.Contains(static_cast<float>(x), static_cast<float>(y))) return 0;
      // Once cleared, the press does not come back when the pointer returns, because later moves
      // stop at the test above.
      pressed = false;
      Invalidate();
      return kLMsgHandled;
    }
    case kLEvMouseEnter:
      // A button without a caption tells what it does through its tooltip.
      if (!text[0]) LDrawnDialogShowTooltipFor(parent, id, 0, static_cast<int>(rect.Height() / 2));
      break;
    case kLEvKeyDown:
      // Just the top byte of the data is compared; the lower 24 bits may hold anything.
      if ((static_cast<uint32_t>(e.data) & 0xFF000000u) != 0x24000000u) return 0;
      NotifyCommand();
      return kLMsgHandled;
    case kLEvMouseDown:
    case kLEvDoubleClick:
    case kLEvMouseLeave:
      break;
    default:
      return LDrawnTextControl::HandleEvent(e);
  }
  LDrawnTextControl::HandleEvent(e);
  // With the capture the parent sends moves and the release here even outside the rectangle, which
  // the drag-away check relies on.
  if (e.id == kLEvMouseDown || e.id == kLEvDoubleClick) parent->CaptureMouse(handle);
  Invalidate();
  return kLMsgHandled;
}

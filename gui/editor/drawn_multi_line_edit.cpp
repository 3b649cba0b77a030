/*
 * Hosts a multi-line text editor inside a drawn scroll view. The editor holds the text, the
 * vertical offset and its limits; the scroll view's bars are set from that state after each
 * change. Messages and events first pass a switch that leaves some to the scroll view and repacks
 * the rest into the editor's own records. The editor is built with this object as its host, which
 * supplies measuring, clipboard, blink timer, cursor and repainting. The editor works in
 * coordinates that start at the control's top left corner, so painting and invalidation add the
 * control's position.
 */
#include "gui/editor/drawn_multi_line_edit.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/editor/multi_line_edit_paint.h"
#include "gui/theme/theme_colours.h"
#include "platform/gui/qt_keys.h"

namespace {

// Beside the container's tooltip timers.
constexpr int32_t kBlinkTimer = 2;
constexpr uint32_t kBlinkMilliseconds = 530;

}  // namespace

LDrawnMultiLineEdit::LDrawnMultiLineEdit(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnScrollView(parent, id, rect), m_edit(*this) {
  // The hook hears only later theme changes, so the current colours are applied here first.
  LEditApplyThemeColours(m_edit);
  m_themeHook = LAddDarkThemeChangeHook(
      [](bool, void* data) {
        auto* self = static_cast<LDrawnMultiLineEdit*>(data);
        LEditApplyThemeColours(self->m_edit);
        self->Invalidate();
      },
      this);
}

LDrawnMultiLineEdit::~LDrawnMultiLineEdit() {
  // Both the hook and the timer were given a bare pointer to this object, so neither may outlive
  // it.
  LRemoveDarkThemeChangeHook(m_themeHook);
  RemoveBlinkTimer();
}

void LDrawnMultiLineEdit::OnCreate() {
  LDrawnScrollView::OnCreate();
  m_edit.OnCreated();
  FitEditor();
}

// The editor must have its new size before the scroll state is read, since the bars are worked out
// from its client rectangle and content height.
void LDrawnMultiLineEdit::FitEditor() {
  m_edit.SetRect(LEditRect{0, 0, rect.Width(), rect.Height()});
  ScrollStateChanged();
}

void LDrawnMultiLineEdit::OnLayout() { FitEditor(); }

void LDrawnMultiLineEdit::ComputeContentRect() {
  contentRect = LDrawnRect(0, 0, m_edit.GetContentWidth(), m_edit.GetContentHeight());
}

// Sets both shown flags and returns the bar thickness, even when neither bar is shown. Callers
// must check the flags before taking that thickness off a side.
float LDrawnMultiLineEdit::ChooseBars() {
  // The editor decides: a vertical bar when its text is taller than it.
  verticalShown = m_edit.IsVerticalScrollBarVisible();
  horizontalShown = m_edit.IsHorizontalScrollBarVisible();
  return Thickness();
}

// Copies the editor's scroll state to the bars. The page height is passed on even when the bars
// are gone; everything after the check needs them. ChooseBars has to run before the bounds are
// set, because they depend on its flags.
void LDrawnMultiLineEdit::ScrollStateChanged() {
  m_edit.SetPageHeight(static_cast<int>(m_edit.GetClientRect().Height()));
  if (!BarsAlive()) return;
  ComputeContentRect();
  const float t = ChooseBars();
  yOffset = m_edit.GetVerticalOffset();
  xOffset = 0;
  const float w = rect.Width(), h = rect.Height();
  verticalBar->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, verticalShown));
  horizontalBar->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, horizontalShown));
  corner->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, verticalShown && horizontalShown));
  // In a 200 by 100 control with bars 16 thick, the vertical bar spans x 184 to 200 and is 84 high
  // if the horizontal one is shown, otherwise 100.
  LDrawnSetBounds(verticalBar, LDrawnRect(w - t, 0, w, horizontalShown ? h - t : h));
  LDrawnSetBounds(horizontalBar, LDrawnRect(0, h - t, verticalShown ? w - t : w, h));
  LDrawnSetBounds(corner, LDrawnRect(w - t, h - t, w, h));
  // The bar's range is the editor's: the content is longer than the bar by
  // the whole pixels the editor can scroll past its visible band.
  const float excess = std::max(0.0f, -std::floor(m_edit.GetClientRect().Height() - contentRect.Height()));
  float length = verticalBar->rect.Height() + excess;
  verticalBar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarContentLength, &length));
  // The position follows the length so that it is set against the new range.
  verticalBar->SetPosition(yOffset);
  float width = contentRect.Width();
  horizontalBar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarContentLength, &width));
  horizontalBar->SetPosition(0);
}

// Paint builds its font from the same record and the same default; if the two differed, measured
// line breaks and drawn text would no longer agree.
std::unique_ptr<LEditTextMeasurer> LDrawnMultiLineEdit::CreateMeasurer(const LEditFontRecord& font) {
  return std::make_unique<LEditQtMeasurer>(LEditFontOfRecord(font, QGuiApplication::font()));
}

// Takes editor coordinates. With the control at (100, 50), the rectangle (10, 20)-(30, 40)
// repaints (109, 69)-(131, 91).
void LDrawnMultiLineEdit::InvalidateControlRect(const LEditRect& r) {
  // One pixel more on every side, as the painting rounds outwards.
  InvalidateArea(LDrawnRect(r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1).Offset(rect.left, rect.top));
}

void LDrawnMultiLineEdit::ArmBlinkTimer() { LDrawnGetClock().Arm(this, kBlinkTimer, kBlinkMilliseconds); }
void LDrawnMultiLineEdit::RemoveBlinkTimer() { LDrawnGetClock().Kill(this, kBlinkTimer); }

bool LDrawnMultiLineEdit::GetClipboardText(std::string& text) { return LEditGetClipboardText(text); }
void LDrawnMultiLineEdit::SetClipboardText(const std::string& text) { LEditSetClipboardText(text); }

void LDrawnMultiLineEdit::ShowTextCursor(bool ibeam) { SetHostCursor(ibeam ? Qt::IBeamCursor : Qt::ArrowCursor); }

void LDrawnMultiLineEdit::OnTimer(int32_t timerId) {
  if (timerId == kBlinkTimer) {
    m_edit.OnBlinkTimer();
    return;
  }
  LDrawnScrollView::OnTimer(timerId);
}

void LDrawnMultiLineEdit::OnCommand(int32_t command, int32_t detail) {
  // A bar's action scrolls the editor, and the parent hears which way.
  lastNotifyingChild = command;
  // The bars use the two ids after the control's own. For control 40, command 41 reaches the
  // parent as (40, 1) and 42 as (40, 2), after the scrolling is done; other commands pass through
  // unchanged.
  if (command == id + 1 || command == id + 2) {
    lastScrollDirection = command == id + 1 ? 1 : 2;
    ApplyBarAction(command == id + 1);
    parent->OnCommand(id, lastScrollDirection);
    return;
  }
  parent->OnCommand(command, detail);
}

void LDrawnMultiLineEdit::Paint(LPaintContext& ctx) {
  QPainter* painter = ctx.GetPainter();
  if (!painter || !BarsAlive()) return;
  const QFont font = LEditFontOfRecord(m_edit.GetFontRecord(), QGuiApplication::font());
  const float charWidth = static_cast<float>(CharsToPixelsX(1.0f));
  const float charHeight = static_cast<float>(CharsToPixelsY(1.0f));
  painter->save();
  painter->translate(rect.left, rect.top);
  // The area to repaint is moved into editor coordinates to match the translated painter.
  LPaintMultiLineEditBody(*painter, m_edit, font, ctx.paintRect.translated(-rect.left, -rect.top), charWidth,
                          charHeight);
  painter->restore();
  ctx.Translate(rect.left, rect.top);
  if (verticalShown) verticalBar->Paint(ctx);
  if (horizontalShown) horizontalBar->Paint(ctx);
  if (verticalShown && horizontalShown) corner->Paint(ctx);
  // The context belongs to the caller, so its shift is undone before returning. The border comes
  // last and so lies over the bars' edges.
  ctx.Translate(-rect.left, -rect.top);
  painter->save();
  painter->translate(rect.left, rect.top);
  LPaintMultiLineEditBorder(*painter, m_edit);
  painter->restore();
}

// Handles offsets, bounds and visibility here, leaves some queries to the scroll view, and offers
// everything else to the editor before falling back to the scroll view.
int LDrawnMultiLineEdit::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgSetYOffset:
      // The editor keeps the offset and its limits.
      if (verticalOffsetSettable) m_edit.SetVerticalOffset(m.GetInt());
      return kLMsgHandled;
    case kLMsgSetXOffset:
      return kLMsgHandled;  // the editor wraps: no horizontal scrolling
    case kLMsgSetBounds: {
      // The scroll view must store the new rectangle first, as FitEditor reads it.
      const int answer = LDrawnScrollView::HandleMessage(m);
      FitEditor();
      return answer;
    }
    case kLMsgSetVisible: {
      const int answer = LDrawnScrollView::HandleMessage(m);
      m_edit.SetVisible(visible);
      return answer;
    }
    case kLMsgGetBounds:
    case kLMsgGetVisibleBounds:
    case kLMsgGetYOffset:
    case kLMsgGetXOffset:
    case kLMsgScrollNotifier:
    case kLMsgGetVisible:
      return LDrawnScrollView::HandleMessage(m);
    default:
      break;
  }
  // The editor's own messages, in its record.
  LEditMessage em;
  em.code = m.id;
  em.value = reinterpret_cast<void*>(m.data);
  em.size = m.size;
  em.integer = static_cast<int64_t>(m.data);
  // These two are declared outside the switch because em.value may point into them until the
  // editor has handled the message.
  LStringLongTemplate<char> longText;
  LGuiColor colour;
  switch (m.id & kLMsgKindMask) {
    case kLMsgLongTextIn:
      m.GetLongText(longText);
      em.value = const_cast<char*>(longText.GetText());
      break;
    case kLMsgColourIn:
      colour = m.GetColor();
      em.value = &colour;
      em.size = sizeof colour;
      break;
    case kLMsgTextOut:
      em.size = 260;
      break;
    default:
      break;
  }
  const int answer = m_edit.HandleMessage(em);
  // Zero means the editor doesn't know the message, a negative answer means the size was wrong,
  // and anything else means it was handled.
  if (answer == 0) return LDrawnScrollView::HandleMessage(m);
  if (answer < 0) {
    m.status = kLMsgStatusWrongSize;
    return kLMsgMalformed;
  }
  // Boolean and integer results come back in the editor's record and still have to be written to
  // the caller's message.
  if ((m.id & kLMsgKindMask) == kLMsgBoolOut) m.PutBool(em.integer != 0);
  if ((m.id & kLMsgKindMask) == kLMsgIntOut) m.PutInt(static_cast<int32_t>(em.integer));
  return kLMsgHandled;
}

// The shown flags matter because hidden bars are given bounds too; without the check they would
// take clicks meant for the text.
bool LDrawnMultiLineEdit::IsOnBar(int x, int y) const {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  return (verticalShown && verticalBar->rect.Contains(fx, fy)) ||
         (horizontalShown && horizontalBar->rect.Contains(fx, fy));
}

// Key events carry their data in value. For the others, value is x and size is y, and the keyboard
// modifiers are read at this moment.
int LDrawnMultiLineEdit::ToEditor(const LDrawnEvent& e) {
  int x = 0, y = 0;
  LDrawnGetEventPoint(e, x, y);
  LEditEvent event;
  event.code = e.id;
  if (LDrawnIsKeyEvent(e.id)) {
    event.value = static_cast<int64_t>(e.data);
  } else {
    event.value = x;
    event.size = y;
    event.modifiers = LKeyModifiersFromQt(QGuiApplication::keyboardModifiers());
  }
  return m_edit.HandleEvent(event);
}

int LDrawnMultiLineEdit::HandleEvent(LDrawnEvent e) {
  if (!BarsAlive()) return 0;
  int x = 0, y = 0;
  LDrawnGetEventPoint(e, x, y);
  // While a bar holds the capture, moves and releases belong to it even when the pointer is over
  // the text.
  const bool barCapture = captured && (captureHandle == verticalHandle || captureHandle == horizontalHandle);
  switch (e.id) {
    case kLEvWheel:
    case kLEvHWheel:
      // The scroll view turns the wheel into an offset, which the editor limits.
      return LDrawnScrollView::HandleEvent(e);
    case kLEvMouseMove:
    case kLEvMouseEnter:
      // The bars follow the pointer's hover; the editor its I-beam.
      if (barCapture) return LDrawnScrollView::HandleEvent(e);
      // The move that leaves a bar must still reach the scroll view, or the bar would stay
      // highlighted; that same move then goes on to the editor as well.
      if (IsOnBar(x, y) || verticalBar->hover || horizontalBar->hover) LDrawnScrollView::HandleEvent(e);
      if (IsOnBar(x, y)) return kLMsgHandled;
      return ToEditor(e);
    case kLEvMouseLeave:
      LDrawnScrollView::HandleEvent(e);
      return ToEditor(e);
    case kLEvMouseDown:
    case kLEvMouseUp:
    case kLEvDoubleClick:
      // If this control itself holds the capture, as in a drag that began in the text, a release
      // over a bar still goes to the editor so that the drag can end.
      if (barCapture || (!(captured && captureHandle == handle) && IsOnBar(x, y)))
        return LDrawnScrollView::HandleEvent(e);
      return ToEditor(e);
    case kLEvKeyDown:
    case kLEvKeyRepeat:
    case kLEvChar:
      return ToEditor(e);
    default:
      return LDrawnScrollView::HandleEvent(e);
  }
}

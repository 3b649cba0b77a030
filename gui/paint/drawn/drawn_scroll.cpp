/*
 * Draws and drives scroll bars, plain fill boxes, separator lines and a container whose children
 * scroll under two bars. A bar turns mouse input into a pressed part and a fraction and notifies
 * its owner; the scroll view then reads the bar's state back by message, works out a new offset,
 * clamps it and pushes the resulting position into the bar. Offsets are zero or negative: they are
 * added to child coordinates when painting and subtracted from event points. Visibility, bar
 * bounds, content length and position must be updated in that order, because each step uses
 * results of the earlier ones.
 */
#include "gui/paint/drawn/drawn_scroll.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

LGuiColorAlpha Opaque(const LGuiColor& c) { return LGuiColorAlpha(c, 255); }

// Anti-aliasing off for the length of a scope (also on early returns).
class AntiAliasOff {
 public:
  explicit AntiAliasOff(LPaintContext& ctx) : m_ctx(ctx) { m_ctx.SetAntiAlias(false); }
  // Turns anti-aliasing on whatever it was before, so an inner scope nested in another would end
  // the outer one's effect early.
  ~AntiAliasOff() { m_ctx.SetAntiAlias(true); }

 private:
  LPaintContext& m_ctx;
};

}  // namespace

// ---------------------------------------------------------------------------
// LDrawnScrollBar

LDrawnScrollBar::LDrawnScrollBar(LDrawnControlContainer* parent, int32_t id, bool vertical)
    : LDrawnControl(parent, id), m_vertical(vertical) {
  arrowSize = static_cast<float>(CharsToPixelsX(3.0f));
  background = LDrawnThemeGrey(225, 64);
  secondColour = LGetThemeScrollBorderColor();
}

// The clock was armed with this object's pointer, so a pending repeat must be cancelled before the
// object goes away.
LDrawnScrollBar::~LDrawnScrollBar() { LDrawnGetClock().Kill(this, kLDrawnRepeatTimer); }

// Maps a span along the scrolling axis to a rectangle across the full thickness, in the bar's own
// coordinates. On a vertical bar 20 wide, the span 80 to 120 becomes (0, 80, 20, 120).
LDrawnRect LDrawnScrollBar::Along(float start, float end) const {
  return m_vertical ? LDrawnRect(0, start, rect.Width(), end) : LDrawnRect(start, 0, end, rect.Height());
}

// Takes a rectangle in the bar's own coordinates and shifts it by the bar's origin before
// invalidating; an empty one is ignored.
void LDrawnScrollBar::InvalidateLocal(const LDrawnRect& r) {
  if (!r.IsEmpty()) InvalidateAreaUnclipped(r.Offset(rect.left, rect.top));
}

void LDrawnScrollBar::ArmRepeat(uint32_t ms) { LDrawnGetClock().Arm(this, kLDrawnRepeatTimer, ms); }

void LDrawnScrollBar::OnDrawnTimer(int32_t timerId) {
  if (timerId == kLDrawnRepeatTimer) OnRepeatTick();
}

// Each tick arms the next one, so the repeat lasts only while an arrow is the pressed part. The
// first delay of 500 ms is set in OnPress, the later ones of 40 ms here.
void LDrawnScrollBar::OnRepeatTick() {
  if (pressedPart != kLScrollBack && pressedPart != kLScrollForward) return;
  NotifyCommand();
  ArmRepeat(40);
}

// Recomputes arrows, thumb and scroll limits from the bounds and contentLength, keeping the
// current fraction. With length 200, arrows of 20 and content 800, the track is 160, the visible
// fraction 0.25 and the thumb 40 long; at fraction 0.5 it starts at 20 + 120 * 0.5 = 80.
void LDrawnScrollBar::Layout() {
  const float s = arrowSize;
  const float length = m_vertical ? rect.Height() : rect.Width();
  backArrow = Along(0, s);
  forwardArrow = Along(length - s, length);
  barLength = length;
  // With no length or no content the function ends early and the old thumb and scroll flags stay.
  // Writing the test as a negated comparison also catches NaN, and it keeps the divisions below
  // away from zero.
  if (!(length > 0)) return;
  ratio = contentLength / length;
  if (!(ratio > 0)) return;
  const float visibleFraction = std::min(1.0f, 1.0f / ratio);
  const float track = length - 2 * s;
  float thumbLength;
  if (m_vertical) {
    // A vertical thumb is never shorter than an arrow, unless the track itself is shorter.
    // thumbFraction is then derived from the enlarged length, so that SetPosition rebuilds the
    // same size.
    thumbLength = std::max(std::min(track, s), track * visibleFraction);
    thumbFraction = track > 0 ? thumbLength / track : visibleFraction;
  } else {
    thumbLength = track * visibleFraction;
    thumbFraction = visibleFraction;
  }
  const float start = s + (track - thumbLength) * fraction;
  thumb = Along(start, start + thumbLength);
  // The range is how far the content can move. Positions run from 0 down to -range, so for content
  // 800 in a bar of 200 the forward arrow is live while position is above -600.
  const int range = static_cast<int>(contentLength - length);
  canScrollBack = m_vertical ? fraction > 0 : position < 0;
  canScrollForward = position > static_cast<float>(-range);
  InvalidateUnclipped();
}

// Places the thumb for an offset given by the owner, without notifying it, so the view can call
// this from its own offset setters without a loop. It relies on barLength, thumbFraction and the
// arrows from an earlier Layout. With a range of 600, p = -300 gives fraction 0.5.
void LDrawnScrollBar::SetPosition(int p) {
  const float s = arrowSize, track = barLength - 2 * s;
  position = static_cast<float>(p);
  const int range = static_cast<int>(contentLength - barLength);
  fraction = range != 0 ? position / static_cast<float>(-range) : 0.0f;
  const bool oldBack = canScrollBack, oldForward = canScrollForward;
  canScrollBack = p < 0;
  canScrollForward = p > -range;
  const float thumbLength = thumbFraction * track;
  // Rounding or an out-of-range position must not push the thumb over an arrow: the start is held
  // at the end of the back arrow, then pulled back if the far end would pass the forward arrow.
  float start = std::max(End(backArrow), s + (track - thumbLength) * fraction);
  if (start + thumbLength > Start(forwardArrow)) start = Start(forwardArrow) - thumbLength;
  const LDrawnRect old = thumb;
  thumb = m_vertical ? LDrawnRect(thumb.left, start, thumb.right, start + thumbLength)
                     : LDrawnRect(start, thumb.top, start + thumbLength, thumb.bottom);
  // Repaints the old and new thumb places together with the place where the last drag began; an
  // arrow is added only when its enabled state flips, since its colours depend on that.
  LDrawnRect area = old.Union(thumb).Union(thumbAtPress);
  if (oldBack != canScrollBack) area = area.Union(backArrow);
  if (oldForward != canScrollForward) area = area.Union(forwardArrow);
  InvalidateLocal(area);
}

// Coordinates are relative to the bar. The thumb is tested first, then the arrows, and whatever
// remains counts as track. pressedPart has to be set before NotifyCommand, because the view's
// ApplyBarAction reads it back to choose the scroll step.
void LDrawnScrollBar::OnPress(float x, float y) {
  if (thumb.Contains(x, y)) {
    pressedPart = kLScrollThumb;
    pressX = x, pressY = y;
    // The drag is measured from this snapshot and the press point, not from the previous move, so
    // rounding in the offsets does not build up.
    thumbAtPress = thumb;
    CaptureMouse(handle);
    InvalidateLocal(thumb);
    return;
  }
  for (const auto& [arrow, part] : {std::pair{backArrow, kLScrollBack}, std::pair{forwardArrow, kLScrollForward}}) {
    if (!arrow.Contains(x, y)) continue;
    pressedPart = part;
    NotifyCommand();
    InvalidateLocal(arrow);
    ArmRepeat(500);
    return;
  }
  const float w = rect.Width(), h = rect.Height();
  bool before;
  if (m_vertical)
    before = y >= backArrow.bottom && x >= 0 && x <= w && y <= thumb.top;
  else
    before = y >= 0 && x <= thumb.left && x >= backArrow.right && y <= h;
  // Anything not strictly recognised as lying between the back arrow and the thumb counts as the
  // track after it. Track presses arm no timer, so one press moves one page.
  pressedPart = before ? kLScrollTrackBefore : kLScrollTrackAfter;
  NotifyCommand();
}

void LDrawnScrollBar::OnMouseMove(float x, float y) {
  if (pressedPart == kLScrollThumb) {
    // Only movement along the bar counts. The travel is limited to the distances from the pressed
    // thumb to either arrow; for a thumb at 80 to 120 between arrows ending at 20 and starting at
    // 180, that is -60 to 60.
    const float along = m_vertical ? y - pressY : x - pressX;
    const float lowest = End(backArrow) - Start(thumbAtPress);
    const float highest = Start(forwardArrow) - End(thumbAtPress);
    const float delta = std::clamp(along, std::min(lowest, highest), std::max(lowest, highest));
    // The room is the track left over beside the thumb. With a bar of 200, arrows of 20 and a
    // thumb of 40 it is 120, so dragging from 80 by 30 gives (80 + 30 - 20) / 120 = 0.75. The
    // thumb is not moved here; that follows when the owner calls SetPosition.
    const float room = barLength - 2 * arrowSize - (End(thumbAtPress) - Start(thumbAtPress));
    // A thumb that fills the track has nowhere to go.
    fraction = room > 0 ? std::clamp((Start(thumbAtPress) + delta - End(backArrow)) / room, 0.0f, 1.0f) : 0.0f;
    NotifyCommand();
  }
  // Hover codes are 0 thumb, 1 back arrow, 2 forward arrow and 3 none. They differ from the
  // pressed-part constants, and Paint compares against both sets.
  const int part = backArrow.Contains(x, y) ? 1 : forwardArrow.Contains(x, y) ? 2 : thumb.Contains(x, y) ? 0 : 3;
  if (part == hoveredPart) return;
  auto partRect = [this](int p) { return p == 0 ? thumb : p == 1 ? backArrow : p == 2 ? forwardArrow : LDrawnRect(); };
  InvalidateLocal(partRect(hoveredPart).Union(partRect(part)));
  hoveredPart = part;
}

// Undoes what OnPress started for the pressed part: the repeat timer for an arrow, the mouse
// capture for the thumb. pressedPart is cleared last because the branches depend on it.
void LDrawnScrollBar::Release() {
  if (pressedPart == kLScrollBack || pressedPart == kLScrollForward) {
    LDrawnGetClock().Kill(this, kLDrawnRepeatTimer);
    InvalidateLocal(pressedPart == kLScrollBack ? backArrow : forwardArrow);
  } else if (pressedPart == kLScrollThumb) {
    ReleaseMouse();
    InvalidateLocal(thumb);
  }
  pressedPart = kLScrollNone;
}

int LDrawnScrollBar::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    // Clears the press and the scroll place but leaves the thumb rectangle and contentLength
    // alone. The view follows this with ApplyBarAction, which reads fraction 0 and so asks for
    // offset 0.
    case kLMsgReset:
      pressedPart = kLScrollNone;
      fraction = 0;
      position = 0;
      return kLMsgHandled;
    case kLMsgScrollBarSetPosition:
      SetPosition(m.GetInt());
      return kLMsgHandled;
    case kLMsgScrollBarState: {
      // The caller's block must have exactly the size of the state structure; otherwise nothing is
      // written and the message is reported as malformed.
      auto* out = m.GetBlock<LDrawnScrollBarState>(kLMsgBlockOut);
      if (!out) return kLMsgMalformed;
      *out = LDrawnScrollBarState{pressedPart, contentLength, barLength, position, fraction};
      return kLMsgHandled;
    }
    case kLMsgScrollBarContentLength:
      // The message carries a pointer to the float, not the float itself. Layout uses the bar's
      // current bounds, so the sender has to set those first.
      contentLength = m.GetFloatFromPointer();
      Layout();
      return kLMsgHandled;
    default:
      return LDrawnControl::HandleMessage(m);
  }
}

int LDrawnScrollBar::HandleEvent(LDrawnEvent e) {
  int x = 0, y = 0;
  switch (e.id) {
    case kLEvMouseDown:
    case kLEvDoubleClick:
      LDrawnGetEventPoint(e, x, y);
      OnPress(static_cast<float>(x), static_cast<float>(y));
      return kLMsgHandled;
    case kLEvMouseMove:
      LDrawnGetEventPoint(e, x, y);
      OnMouseMove(static_cast<float>(x), static_cast<float>(y));
      return kLMsgHandled;
    case kLEvMouseUp:
      Release();
      return kLMsgHandled;
    case kLEvMouseEnter:
      return kLMsgHandled;
    case kLEvMouseLeave:
      // Leaving the bar stops the arrow repeat, but pressedPart stays set until the button is
      // released.
      LDrawnGetClock().Kill(this, kLDrawnRepeatTimer);
      if (hoveredPart != 3) InvalidateUnclipped();
      hoveredPart = 3;
      return kLMsgHandled;
    default:
      return 0;
  }
}

// Draws in the container's coordinates by adding the bar's origin to its local rectangles. An
// arrow that cannot scroll gets a faint glyph and no fill of its own, and without any scrolling
// room the thumb is left out.
void LDrawnScrollBar::Paint(LPaintContext& ctx) {
  AntiAliasOff off(ctx);
  const float l = rect.left, t = rect.top;
  ctx.FillRect(LGuiSolidBrush(Opaque(background)), l, t, rect.Width(), rect.Height());
  const struct {
    const LDrawnRect& r;
    int hoverPart, pressPart;
    bool possible;
  } arrows[] = {{backArrow, 1, kLScrollBack, canScrollBack}, {forwardArrow, 2, kLScrollForward, canScrollForward}};
  for (int i = 0; i < 2; ++i) {
    const auto& a = arrows[i];
    LGuiColor fill = hoveredPart == a.hoverPart ? LDrawnThemeGrey(150, 92) : background;
    if (pressedPart == a.pressPart) fill = LDrawnThemeGrey(120, 75);
    if (a.possible) ctx.FillRect(LGuiSolidBrush(Opaque(fill)), l + a.r.left, t + a.r.top, a.r.Width(), a.r.Height());
    LGuiColor glyph = LDrawnThemeGrey(80, 200);
    if (pressedPart == a.pressPart) glyph = LDrawnThemeGrey(48, 235);
    if (!a.possible) glyph = LDrawnThemeGrey(164, 92);
    const int cx = static_cast<int>(l + (a.r.left + a.r.right) / 2),
              cy = static_cast<int>(t + (a.r.top + a.r.bottom) / 2);
    // The glyph is sized from the bar's thickness. For an arrow 20 across, q is 5 and q / 2 is 2,
    // giving a triangle 10 wide and 4 deep.
    const int q = static_cast<int>((m_vertical ? a.r.Width() : a.r.Height()) / 4);
    const LGuiSolidBrush brush(Opaque(glyph));
    if (m_vertical && i == 0) ctx.FillTriangle(brush, cx, cy - q / 2, cx + q, cy + q / 2, cx - q, cy + q / 2);
    if (m_vertical && i == 1) ctx.FillTriangle(brush, cx, cy + q / 2, cx + q, cy - q / 2, cx - q, cy - q / 2);
    if (!m_vertical && i == 0) ctx.FillTriangle(brush, cx - q / 2, cy, cx + q / 2, cy - q, cx + q / 2, cy + q);
    if (!m_vertical && i == 1) ctx.FillTriangle(brush, cx + q / 2, cy, cx - q / 2, cy - q, cx - q / 2, cy + q);
  }
  if (!canScrollBack && !canScrollForward) return;
  LGuiColor colour = LDrawnThemeGrey(170, 100);
  if (hoveredPart == 0) colour = LDrawnThemeGrey(150, 125);
  if (pressedPart == kLScrollThumb) colour = LDrawnThemeGrey(120, 100);
  // The thumb is inset by two pixels on each side across the bar, so a strip of track stays
  // visible beside it; its length is unchanged.
  const LDrawnRect r = m_vertical ? LDrawnRect(thumb.left + 2, thumb.top, thumb.right - 2, thumb.bottom)
                                  : LDrawnRect(thumb.left, thumb.top + 2, thumb.right, thumb.bottom - 2);
  ctx.FillRect(LGuiSolidBrush(Opaque(colour)), l + r.left, t + r.top, r.Width(), r.Height());
}

// ---------------------------------------------------------------------------
// Fill box and separator

LDrawnFillBox::LDrawnFillBox(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnControl(parent, id, rect) {
  background = LIsDarkThemeEnabled() ? LDrawnThemeGrey(75, 75) : LGuiColor(0xff00, 0xff00, 0xff00);
}

void LDrawnFillBox::Paint(LPaintContext& ctx) {
  AntiAliasOff off(ctx);
  // Position and size are each cut to whole pixels, so left 10.6 with width 20.7 fills from 10 for
  // 20 pixels.
  ctx.FillRect(LGuiSolidBrush(Opaque(background)), static_cast<float>(static_cast<int>(rect.left)),
               static_cast<float>(static_cast<int>(rect.top)), static_cast<float>(static_cast<int>(rect.Width())),
               static_cast<float>(static_cast<int>(rect.Height())));
}

void LDrawnSeparator::Paint(LPaintContext& ctx) {
  // The line sits at the middle of the bounds, cut to a whole pixel: top 10 and bottom 15 give 12.
  const int y = static_cast<int>((rect.top + rect.bottom) / 2);
  ctx.SetPen(LGuiSolidPen{false, lineColour, 1});
  ctx.DrawLine(static_cast<int>(rect.left) + leftInset, y, static_cast<int>(rect.right) - rightInset, y);
}

int LDrawnSeparator::HandleMessage(LControlPropertyMessage m) {
  if (m.id != kLMsgSetLineColour) return LDrawnFillBox::HandleMessage(m);
  lineColour = m.GetColor();
  return kLMsgHandled;
}

// ---------------------------------------------------------------------------
// LDrawnScrollView

LDrawnScrollView::LDrawnScrollView(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
    : LDrawnControlContainer(parent, id, rect) {}

LDrawnScrollView::~LDrawnScrollView() { ReleaseBars(); }

// Creates and registers the bars and the corner by hand, and ReleaseBars undoes it the same way.
// Their ids follow the view's own, and OnCommand recognises the bars by id + 1 and id + 2. All
// three start hidden until UpdateBars decides which are needed.
void LDrawnScrollView::OnCreate() {
  LDrawnControlRegistry& table = LDrawnControlRegistry::Get();
  verticalBar = new LDrawnVerticalScrollBar(this, id + 1);
  horizontalBar = new LDrawnHorizontalScrollBar(this, id + 2);
  corner = new LDrawnFillBox(this, id + 3, LDrawnRect());
  uint64_t* handles[] = {&verticalHandle, &horizontalHandle, &cornerHandle};
  LDrawnControl* controls[] = {verticalBar, horizontalBar, corner};
  for (int i = 0; i < 3; ++i) {
    controls[i]->registry = &table;
    *handles[i] = controls[i]->handle = table.Allocate(controls[i]);
    controls[i]->OnCreate();
  }
  verticalBar->visible = horizontalBar->visible = corner->visible = false;
  const LGuiColor track = LDrawnThemeGrey(225, 64);
  corner->HandleMessage(LControlPropertyMessage(kLMsgSetBackground, &track));
}

// Compares each stored handle's registry entry with the stored pointer, so a bar that has been
// freed or replaced in the registry makes this false. The null test on verticalBar covers the time
// before OnCreate and after ReleaseBars.
bool LDrawnScrollView::BarsAlive() const {
  LDrawnControlRegistry& table = LDrawnControlRegistry::Get();
  return verticalBar && table.Lookup(verticalHandle) == verticalBar &&
         table.Lookup(horizontalHandle) == horizontalBar && table.Lookup(cornerHandle) == corner;
}

void LDrawnScrollView::ReleaseBars() {
  if (!verticalBar || !horizontalBar || !corner) return;
  for (LDrawnControl* c : std::initializer_list<LDrawnControl*>{verticalBar, horizontalBar, corner}) {
    // The handle is freed before the object is deleted, so the registry no longer leads to a dead
    // control. Clearing the pointers afterwards makes a second call, such as the one from the
    // destructor after OnDestroy, do nothing.
    c->registry->Free(c->handle);
    delete c;
  }
  verticalBar = horizontalBar = nullptr;
  corner = nullptr;
}

void LDrawnScrollView::OnDestroy() {
  // A null bar means the view was torn down already or never created; the container's OnDestroy is
  // then not run from here.
  if (!verticalBar) return;
  ReleaseBars();
  LDrawnControlContainer::OnDestroy();
}

// The part of the view not covered by shown bars, in the same coordinates as rect. Its result
// changes as soon as ChooseBars changes the shown flags.
LDrawnRect LDrawnScrollView::GetClientRect() const {
  const float t = const_cast<LDrawnScrollView*>(this)->Thickness();
  LDrawnRect r = rect;
  if (verticalShown) r.right -= t;
  if (horizontalShown) r.bottom -= t;
  return r;
}

// Unites the visible, non-empty children, adds extraBottom and pins the left and top to 0. Width
// and height therefore reach from the origin to the farthest edge: a lone child from 50 to 80
// gives a width of 80.
void LDrawnScrollView::ComputeContentRect() {
  LDrawnRect r;
  for (LDrawnControl* c = children.head; c; c = c->next)
    if (c->visible && !c->rect.IsEmpty()) r = r.IsEmpty() ? c->rect : r.Union(c->rect);
  r.bottom += static_cast<float>(extraBottom);
  r.left = r.top = 0;
  contentRect = r;
}

// Each bar takes room from the other axis, so the horizontal choice may need a second look. In a
// 100 by 100 view with thickness 10 and content 95 by 150, the width fits at first; the vertical
// bar then leaves only 90, so the horizontal bar is shown too.
float LDrawnScrollView::ChooseBars() {
  const float t = Thickness(), w = rect.Width(), h = rect.Height();
  const float cw = contentRect.Width(), ch = contentRect.Height();
  horizontalShown = w < cw;
  const float available = horizontalShown ? h - t : h;
  verticalShown = ch > available;
  if (verticalShown && !horizontalShown) horizontalShown = cw > w - t;
  return t;
}

// Measures the children, picks the bars and passes the results on. Bar rectangles are relative to
// the view's corner and do not scroll. Bounds go before the content length, because that message
// makes the bar run Layout on its current size.
void LDrawnScrollView::UpdateBars() {
  if (!BarsAlive()) return;
  ComputeContentRect();
  const bool wasVertical = verticalShown, wasHorizontal = horizontalShown;
  const float t = ChooseBars();
  horizontalBar->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, horizontalShown));
  verticalBar->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, verticalShown));
  corner->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, verticalShown && horizontalShown));
  const float w = rect.Width(), h = rect.Height();
  float contentHeight = contentRect.Height(), contentWidth = contentRect.Width();
  LDrawnSetBounds(verticalBar, LDrawnRect(w - t, 0, w, horizontalShown ? h - t : h));
  verticalBar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarContentLength, &contentHeight));
  const int oldY = yOffset;
  // Setting the offset to itself clamps it again, which pulls the content back when it has shrunk
  // or the view has grown.
  SetYOffset(yOffset);
  if (yOffset != oldY || verticalShown) verticalBar->SetPosition(yOffset);
  LDrawnSetBounds(horizontalBar, LDrawnRect(0, h - t, verticalShown ? w - t : w, h));
  horizontalBar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarContentLength, &contentWidth));
  const int oldX = xOffset;
  SetXOffset(xOffset);
  if (xOffset != oldX || horizontalShown) horizontalBar->SetPosition(xOffset);
  LDrawnSetBounds(corner, LDrawnRect(w - t, h - t, w, h));
  // A bar that has just disappeared leaves no means of scrolling back, so it is reset and its
  // state applied, which asks for offset 0 on that axis.
  if (wasVertical && !verticalShown) {
    verticalBar->HandleMessage(LControlPropertyMessage(kLMsgReset));
    ApplyBarAction(true);
  }
  if (wasHorizontal && !horizontalShown) {
    horizontalBar->HandleMessage(LControlPropertyMessage(kLMsgReset));
    ApplyBarAction(false);
  }
}

// Clamps the offset, moves the bar's thumb and reports the actual change to ScrollIntoView. For
// content ending at 800 and 200 visible, the range is -600 to 0, so -700 becomes -600. Content
// that fits gives 0 for both limits.
void LDrawnScrollView::SetYOffset(int v) {
  const float visible = rect.Height() - (horizontalShown ? Thickness() : 0);
  const int lower = -static_cast<int>(std::max(contentRect.bottom - visible, contentRect.top));
  const int upper = -static_cast<int>(contentRect.top);
  const int old = yOffset;
  yOffset = std::clamp(v, std::min(lower, upper), upper);
  if (verticalBar) verticalBar->SetPosition(yOffset);
  ScrollIntoView(0, yOffset - old, GetClientRect());
}

// The horizontal counterpart of SetYOffset; it tells ScrollIntoView direction 1 instead of 0, and
// loses width to the vertical bar.
void LDrawnScrollView::SetXOffset(int v) {
  const float visible = rect.Width() - (verticalShown ? Thickness() : 0);
  const int lower = -static_cast<int>(std::max(contentRect.right - visible, contentRect.left));
  const int upper = -static_cast<int>(contentRect.left);
  const int old = xOffset;
  xOffset = std::clamp(v, std::min(lower, upper), upper);
  if (horizontalBar) horizontalBar->SetPosition(xOffset);
  ScrollIntoView(1, xOffset - old, GetClientRect());
}

// Turns the bar's state into a new offset. With content 800, a bar of 200 and offset -300, the
// minimum is -600: a thumb at fraction 0.75 gives -450, a press on the track before the thumb
// gives -100. An unpressed bar is treated like a dragged thumb, which the reset in UpdateBars
// relies on.
void LDrawnScrollView::ApplyBarAction(bool vertical) {
  LDrawnScrollBar* bar = vertical ? verticalBar : horizontalBar;
  if (!bar) return;
  LDrawnScrollBarState state{};
  bar->HandleMessage(LControlPropertyMessage(kLMsgScrollBarState, &state, sizeof state));
  const float excess = state.contentLength - state.barLength;
  const int minimum = excess > 0 ? -static_cast<int>(excess) : 0;
  const int offset = vertical ? yOffset : xOffset;
  int change = 0;
  switch (state.pressedPart) {
    case kLScrollNone:
    case kLScrollThumb:
      change = static_cast<int>(static_cast<float>(minimum) * state.fraction) - offset;
      break;
    case kLScrollBack:
      change = lineStep;
      break;
    case kLScrollForward:
      change = -lineStep;
      break;
    case kLScrollTrackBefore:
      change = static_cast<int>(state.barLength);
      break;
    case kLScrollTrackAfter:
      change = -static_cast<int>(state.barLength);
      break;
    default:
      break;
  }
  const int next = std::clamp(offset + change, minimum, 0);
  // Goes through the message instead of calling the setter, so verticalOffsetSettable is
  // respected. The cast carries a negative offset as its 32-bit pattern.
  HandleMessage(LControlPropertyMessage(vertical ? kLMsgSetYOffset : kLMsgSetXOffset, static_cast<uint32_t>(next)));
}

void LDrawnScrollView::OnCommand(int32_t command, int32_t detail) {
  (void)detail;
  // Commands from the view's own bars end here; others go on to the parent with a detail of 0.
  if (command == id + 1)
    ApplyBarAction(true);
  else if (command == id + 2)
    ApplyBarAction(false);
  else
    parent->OnCommand(command, 0);
}

int LDrawnScrollView::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgGetYOffset:
      m.PutInt(yOffset);
      return kLMsgHandled;
    case kLMsgGetXOffset:
      m.PutInt(xOffset);
      return kLMsgHandled;
    case kLMsgSetYOffset:
      // When vertical offsets are locked the request is dropped, yet still answered as handled.
      // Wheel and bar actions come through here too.
      if (verticalOffsetSettable) SetYOffset(m.GetInt());
      return kLMsgHandled;
    case kLMsgSetXOffset:
      SetXOffset(m.GetInt());
      return kLMsgHandled;
    case kLMsgGetVisibleBounds: {
      auto* out = m.GetBlock<LDrawnRect>(kLMsgBlockOut);
      if (!out) return kLMsgVisibleBounds;
      *out = GetClientRect();
      return kLMsgHandled;
    }
    case kLMsgScrollNotifier: {
      // The block is exactly two ints: the last scroll direction, then the last notifying child.
      auto* out = static_cast<int*>(m.GetBlock(kLMsgBlockOut, 8));
      if (!out) return kLMsgVisibleBounds;
      out[0] = lastScrollDirection, out[1] = lastNotifyingChild;
      return kLMsgHandled;
    }
    case kLMsgWheelToChildrenFirst:
      wheelToChildrenFirst = m.GetBool();
      return kLMsgHandled;
    default:
      return LDrawnControlContainer::HandleMessage(m);
  }
}

int LDrawnScrollView::DeliverToBar(LDrawnScrollBar* bar, const LDrawnEvent& event) {
  int scratch[3];
  // The point is made relative to the bar; a leave event is passed on unmoved. scratch may hold
  // the moved point, so it has to live until HandleEvent returns.
  const LDrawnEvent moved = event.id == kLEvMouseLeave ? event
                                                       : LDrawnOffsetEvent(event, -static_cast<int>(bar->rect.left),
                                                                           -static_cast<int>(bar->rect.top), scratch);
  // Handling an event can lead to further deliveries. Doomed controls are flushed only once the
  // outermost delivery has ended, so none goes while a caller is still using it.
  ++deliveryDepth;
  bar->HandleEvent(moved);
  --deliveryDepth;
  if (deliveryDepth == 0 && !doomed.IsEmpty()) FlushDoomed();
  return kLMsgHandled;
}

// Shifts the event into content coordinates before the container finds the child: at yOffset -300,
// a point at y 50 becomes 350.
int LDrawnScrollView::DeliverToContent(const LDrawnEvent& event) {
  int scratch[3];
  return LDrawnControlContainer::HandleEvent(LDrawnOffsetEvent(event, -xOffset, -yOffset, scratch));
}

// Routes events between bars and content, with points relative to the view's corner. Bars are
// tried before children because they lie on top.
int LDrawnScrollView::HandleEvent(LDrawnEvent e) {
  if (!BarsAlive()) return LDrawnControlContainer::HandleEvent(e);
  int x = 0, y = 0;
  LDrawnGetEventPoint(e, x, y);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // While one of the inner controls holds the capture, hit testing is skipped, so a thumb drag
  // goes on when the pointer leaves the bar.
  if (LDrawnIsMouseEvent(e.id) && captured && captureHandle != handle) {
    if (captureHandle == verticalHandle) return DeliverToBar(verticalBar, e);
    if (captureHandle == horizontalHandle) return DeliverToBar(horizontalBar, e);
    return DeliverToContent(e);
  }
  auto barAt = [&]() -> LDrawnScrollBar* {
    if (verticalShown && verticalBar->rect.Contains(fx, fy)) return verticalBar;
    if (horizontalShown && horizontalBar->rect.Contains(fx, fy)) return horizontalBar;
    return nullptr;
  };
  switch (e.id) {
    case kLEvMouseDown:
    case kLEvMouseUp:
    case kLEvDoubleClick:
    case kLEvRightDown:
    case kLEvRightUp:
      if (LDrawnScrollBar* bar = barAt()) return DeliverToBar(bar, e);
      return DeliverToContent(e);
    case kLEvMouseMove:
    case kLEvMouseEnter: {
      LDrawnScrollBar* under = barAt();
      // On entering a bar, children still marked as hovered are told of the leave first, since the
      // move itself will go to the bar and not to them.
      if (under && !under->hover)
        for (LDrawnControl* c = children.head; c; c = c->next)
          if (c->hover) {
            c->hover = false;
            DeliverEvent(c->handle, LDrawnEvent(kLEvMouseLeave));
          }
      // Enter and leave for the bars are derived here from the pointer position and each bar's
      // hover flag, unless the view itself holds the capture. The flag changes before the event is
      // sent.
      if (!(captured && captureHandle == handle)) {
        for (LDrawnScrollBar* bar : {verticalBar, horizontalBar}) {
          if (!(bar == verticalBar ? verticalShown : horizontalShown) || !LDrawnAskBool(bar, kLMsgGetVisible)) continue;
          const bool inside = bar->rect.Contains(fx, fy);
          if (inside && !bar->hover) {
            bar->hover = true;
            bar->HandleMessage(LControlPropertyMessage(kLMsgSetCursor));
            DeliverToBar(bar, LDrawnPointEvent(kLEvMouseEnter, x, y));
          } else if (!inside && bar->hover) {
            bar->hover = false;
            DeliverToBar(bar, LDrawnEvent(kLEvMouseLeave));
          }
        }
      }
      if (under) return DeliverToBar(under, e);
      return DeliverToContent(e);
    }
    case kLEvWheel:
    case kLEvHWheel: {
      // Children may take the wheel first when so configured; only if they do not handle it does
      // the view scroll.
      if (wheelToChildrenFirst && DeliverToContent(e) == kLMsgHandled) return kLMsgHandled;
      if (!e.data || e.size != 12) return kLMsgMalformed;
      // The wheel block is three ints, the third being the distance. It is added to the offset, so
      // a positive value moves towards the start: -300 with 40 gives -260. The offset setters
      // clamp the result.
      const int delta = reinterpret_cast<const int*>(e.data)[2];
      if (e.id == kLEvWheel)
        HandleMessage(LControlPropertyMessage(kLMsgSetYOffset, static_cast<uint32_t>(yOffset + delta)));
      else
        HandleMessage(LControlPropertyMessage(kLMsgSetXOffset, static_cast<uint32_t>(xOffset + delta)));
      return kLMsgHandled;
    }
    case kLEvMouseLeave:
      if (verticalShown) DeliverToBar(verticalBar, e);
      if (horizontalShown) DeliverToBar(horizontalBar, e);
      return LDrawnControlContainer::HandleEvent(e);
    default:
      return LDrawnControlContainer::HandleEvent(e);
  }
}

// Paints in three layers: children shifted by the scroll offset, then the tooltip without a clip,
// then the bars at their fixed places.
void LDrawnScrollView::Paint(LPaintContext& ctx) {
  if (!BarsAlive()) return;
  const float dx = rect.left + static_cast<float>(xOffset), dy = rect.top + static_cast<float>(yOffset);
  ctx.Translate(dx, dy);
  const QRectF savedRect = ctx.paintRect;
  // The dirty rectangle is moved the opposite way to the origin, so that it can be compared with
  // child rectangles in content coordinates.
  ctx.paintRect = savedRect.translated(-dx, -dy);
  const LDrawnRect dirty(ctx.paintRect.left(), ctx.paintRect.top(), ctx.paintRect.right(), ctx.paintRect.bottom());
  // The window onto the content: at yOffset -300 and height 200 it covers 300 to 500. Children
  // outside it or outside the dirty area are skipped when clipping is on.
  const LDrawnRect shown(-static_cast<float>(xOffset), -static_cast<float>(yOffset),
                         -static_cast<float>(xOffset) + rect.Width(), -static_cast<float>(yOffset) + rect.Height());
  LDrawnControl* tooltip = GetTooltip();
  for (LDrawnControl* child = children.head; child; child = child->next) {
    if (!child->visible || child == tooltip) continue;
    if (!clipChildren) {
      child->Paint(ctx);
      continue;
    }
    const LDrawnRect clip = child->rect.Intersect(dirty).Intersect(shown);
    if (clip.IsEmpty()) continue;
    ctx.SaveState();
    ctx.ClipToRect(clip.left, clip.top, clip.Width(), clip.Height());
    child->Paint(ctx);
    ctx.RestoreState();
  }
  if (!tooltip->IsNullOrRoot() && tooltip->visible) tooltip->Paint(ctx);
  // Removes only the scroll part of the shift. The view's own origin stays in force for the bars,
  // whose rectangles are relative to it, and is removed at the end.
  ctx.Translate(static_cast<float>(-xOffset), static_cast<float>(-yOffset));
  if (verticalShown) verticalBar->Paint(ctx);
  if (horizontalShown) horizontalBar->Paint(ctx);
  if (verticalShown && horizontalShown) corner->Paint(ctx);
  ctx.paintRect = savedRect;
  ctx.Translate(-rect.left, -rect.top);
}

// Converts an area from content to parent coordinates. With clipping on, parts scrolled out of the
// view are cut off, and nothing is passed up if none is left.
void LDrawnScrollView::InvalidateChildArea(const LDrawnRect& r) {
  LDrawnRect moved = r.Offset(rect.left + static_cast<float>(xOffset), rect.top + static_cast<float>(yOffset));
  if (clipChildren) {
    moved = moved.Intersect(rect);
    if (moved.IsEmpty()) return;
  }
  parent->InvalidateChildArea(moved);
}

// Passes a scroll notice up the chain after hiding the tooltip. The offset setters pass the client
// rectangle itself, which is already in the parent's coordinates; any other rectangle is taken as
// content coordinates, shifted and clipped first.
void LDrawnScrollView::ScrollIntoView(int direction, int change, const LDrawnRect& r) {
  LDrawnControl* tooltip = GetTooltip();
  if (!tooltip->IsNullOrRoot()) tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, 0));
  const LDrawnRect client = GetClientRect();
  if (r == client) {
    parent->ScrollIntoView(direction, change, r.Offset(parent->rect.left, parent->rect.top));
    return;
  }
  const LDrawnRect moved =
      r.Offset(rect.left + static_cast<float>(xOffset), rect.top + static_cast<float>(yOffset)).Intersect(client);
  parent->ScrollIntoView(direction, change, moved.Offset(parent->rect.left, parent->rect.top));
}

// Scrolls a child that lies wholly outside the client area into view before its tooltip is shown.
// An unknown child or missing bars skip the scrolling only.
void LDrawnScrollView::ShowTooltipFor(int32_t childId, const char* text) {
  LDrawnControl* child = FindChild(childId);
  if (child && BarsAlive()) {
    const LDrawnRect client = GetClientRect();
    const LDrawnRect r =
        child->rect.Offset(rect.left + static_cast<float>(xOffset), rect.top + static_cast<float>(yOffset));
    // Finds the smallest move on one axis. With a client area of 0 to 200 and a child at 250 to
    // 270, the change is 200 - 270 = -70, which puts its end on the far edge. A child that merely
    // straddles an edge gives 0 and stays put.
    auto bring = [&](bool vertical) {
      const float start = vertical ? r.top : r.left, end = vertical ? r.bottom : r.right;
      const float near = vertical ? client.top : client.left, far = vertical ? client.bottom : client.right;
      int change = 0;
      if (start > far)
        change = static_cast<int>(far - end);
      else if (end < near)
        change = static_cast<int>(near - start);
      if (!change) return;
      LDrawnScrollBar* bar = vertical ? verticalBar : horizontalBar;
      const int lowest = -static_cast<int>(std::max(0.0f, bar->contentLength - bar->barLength));
      const int next = std::clamp((vertical ? yOffset : xOffset) + change, lowest, 0);
      HandleMessage(LControlPropertyMessage(vertical ? kLMsgSetYOffset : kLMsgSetXOffset, static_cast<uint32_t>(next)));
    };
    if (!(r.left >= client.left && r.right <= client.right && r.top >= client.top && r.bottom <= client.bottom)) {
      if (verticalShown) bring(true);
      if (horizontalShown) bring(false);
    }
  }
  LDrawnControlContainer::ShowTooltipFor(childId, text);
}

// Fits the child with id 100 to the client area, then updates the bars. If that alters the client
// width, for example from 300 to 280 when a vertical bar of 20 appears, both steps run once more;
// there is no further repeat, so the layout always ends.
void LDrawnScrollView::OnLayout() {
  LDrawnControl* content = FindChild(100);
  auto fit = [&] {
    if (!content) return;
    const LDrawnRect client = GetClientRect();
    LDrawnRect r = content->rect;
    r.right = r.left + client.Width();
    // The height only grows to fill the client area; taller content keeps its height and is what
    // makes vertical scrolling necessary.
    if (client.Height() > r.Height()) r.bottom = r.top + client.Height();
    LDrawnSetBounds(content, r);
  };
  fit();
  const float before = GetClientRect().Width();
  UpdateBars();
  if (std::fabs(GetClientRect().Width() - before) > 1.1920929e-7f) {
    fit();
    UpdateBars();
  }
}

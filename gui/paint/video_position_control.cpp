/*
 * Turns times in milliseconds into pixels and back over a visible part of a movie, and draws a
 * ruler, a band and a playhead from that mapping. The view's start, end and span are shared state:
 * zooming, panning and following compute new ends and hand them to SetView, which fits them to the
 * length, while painting and the mouse handlers only read them through TimeToX and XToTime. Set
 * the length before the view or the position, since both are clamped to it. A press starts
 * tracking, moves seek, and a release or a leaving pointer ends it; the owner hears of each
 * through the notify object.
 */
#include "gui/paint/video_position_control.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/text/playback_time.h"

namespace {

// num / den to the nearest integer, halves away from zero; den > 0.
int64_t RoundDiv(int64_t num, int64_t den) {
  // The remainder carries the sign of num, so its size decides the step away from zero: 15000 /
  // 10000 has q 1 and r 5000, and as 2 * 5000 reaches 10000 the result is 2; -15000 gives -2.
  const int64_t q = num / den, r = num % den;
  if (2 * std::llabs(r) >= den) return q + (num < 0 ? -1 : 1);
  return q;
}

// The largest signed 32-bit value; it caps distances in Zoom before they are added to a time, and
// SetView then cuts the end to the length.
constexpr int64_t kMaxTime = 2147483647;

}  // namespace

LTimelineSteps LTimelineStepsForSpan(int64_t span) {
  // The first row whose limit holds the span wins, so rows must stay in rising order: 1999 gives
  // 100 and 10, 2000 gives 1000 and 100. Each major step is a multiple of its minor one, which
  // ListTicks needs to meet every major while stepping by minors.
  static const struct {
    int64_t upTo, major, minor;
  } steps[] = {
      {19, 1, 1},
      {199, 10, 1},
      {1999, 100, 10},
      {19999, 1000, 100},
      {199999, 10000, 1000},
      {1199999, 60000, 10000},
      {7199999, 600000, 60000},
      {43199999, 3600000, 600000},
      {86399999, 21600000, 3600000},
      {172799999, 43200000, 21600000},
  };
  for (const auto& s : steps)
    if (span <= s.upTo) return {s.major, s.minor};
  return {86400000, 43200000};
}

LVideoPositionControl::LVideoPositionControl(bool noHandle)
    : m_notify(&m_defaultNotify),
      m_handleShown(!noHandle),
      m_majorTick(noHandle ? 3 : 6),
      m_minorTick(noHandle ? 1 : 3) {}

LVideoPositionControl::~LVideoPositionControl() = default;

bool LVideoPositionControl::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  // One less than the width, so that the view's end falls on the last pixel column: 501 pixels map
  // the view onto 0 to 500.
  m_usableWidth = GetWidth() - 1;
  return true;
}

void LVideoPositionControl::OnSize() {
  m_usableWidth = GetWidth() - 1;
  Invalidate();
}

void LVideoPositionControl::SetNotify(LVideoPositionControlNotify* notify, int id) {
  // Null goes back to the silent default, so m_notify can be called without a check. The object is
  // not owned and must outlive its use here.
  m_notify = notify ? notify : &m_defaultNotify;
  m_id = id;
}

void LVideoPositionControl::SetUnits(int units) {
  m_units = units;
  Invalidate();
  m_notify->OnUnitsChanged(units);
}

int LVideoPositionControl::TimeToX(int64_t t) const {
  // Before a view is set the span is 0, and this keeps it from being a divisor. Times outside the
  // view give results below 0 or above the usable width, which OnPaint tests for.
  if (m_viewSpan <= 0) return 0;
  return int(RoundDiv((t - m_viewStart) * m_usableWidth, m_viewSpan));
}

// The result can lie outside the movie when x lies outside the control; callers clamp it.
int64_t LVideoPositionControl::XToTime(int x) const {
  if (m_usableWidth <= 0) return m_viewStart;
  return m_viewStart + RoundDiv(int64_t(x) * m_viewSpan, m_usableWidth);
}

// Only ever shrinks the view: with 10000 to 20000 shown, a length of 15000 leaves 10000 to 15000,
// and a later longer length does not widen it again.
void LVideoPositionControl::SetLength(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  m_length = ms;
  bool changed = false;
  if (ms < m_viewStart) m_viewStart = ms, changed = true;
  if (ms < m_viewEnd) m_viewEnd = ms, changed = true;
  if (changed) {
    m_viewSpan = std::max(m_viewEnd - m_viewStart, std::min(ms, kMinimumSpan));
    Invalidate();
  }
}

void LVideoPositionControl::SetView(int64_t a, int64_t b) {
  const int64_t lo = std::min(a, b), hi = std::max(a, b);
  if (lo == m_viewStart && hi == m_viewEnd) return;
  // The start is held back so that the minimum span fits before the end of the movie: at length
  // 100, a view of 98 to 100 becomes 91 to 100.
  m_viewStart = lo <= 0 ? 0 : std::max<int64_t>(0, std::min(lo, m_length - kMinimumSpan));
  m_viewEnd = hi <= m_viewStart + kMinimumSpan ? m_viewStart + kMinimumSpan : std::min(hi, m_length);
  m_viewSpan = std::max(m_viewEnd - m_viewStart, std::min(kMinimumSpan, m_length));
  Invalidate();
}

// Without follow the view stays, even if the playhead leaves it. The owner hears OnViewScrolled
// only if notify is set and the position lay outside the view.
void LVideoPositionControl::SetPosition(int64_t ms, bool follow, bool notify) {
  m_position = std::clamp<int64_t>(ms, 0, m_length);
  if (!follow) {
    Invalidate();
    return;
  }
  int64_t start, end;
  if (m_position > m_viewEnd) {
    // When following, the playhead stays at the edge it crossed; otherwise the view turns a whole
    // page. From 0 to 10000 and a position of 12000, the view becomes 2000 to 12000 or 12000 to
    // 22000.
    end = std::min(m_followPosition ? m_position : m_position + m_viewSpan, m_length);
    start = end - m_viewSpan;
  } else if (m_position < m_viewStart) {
    start = std::max<int64_t>(m_followPosition ? m_position : m_position - m_viewSpan, 0);
    end = start + m_viewSpan;
  } else {
    Invalidate();
    return;
  }
  SetView(start, end);
  if (notify) m_notify->OnViewScrolled(m_id);
}

std::vector<LVideoPositionControl::Tick> LVideoPositionControl::ListTicks() const {
  std::vector<Tick> ticks;
  const LTimelineSteps steps = LTimelineStepsForSpan(m_viewSpan);
  if (m_usableWidth <= 0 || m_viewEnd <= m_viewStart || steps.major <= 0) return ticks;
  const double ratio = double(m_viewSpan) / m_usableWidth;  // ms per pixel
  if (ratio == 0) return ticks;
  // The 0.5 rounds the spacing, so minors show from 5.5 pixels on: 10 ms at 1.6 ms per pixel are
  // 6.25 pixels apart and pass.
  const bool minorShown = steps.minor / ratio + 0.5 >= 6;
  // Starts at the first multiple of the minor step not before the view: start 15 and step 10 give
  // 20.
  for (int64_t t = (m_viewStart + steps.minor - 1) / steps.minor * steps.minor; t <= m_viewEnd; t += steps.minor) {
    const bool major = t % steps.major == 0;
    if (major || minorShown) ticks.push_back({t, major});
  }
  return ticks;
}

// Keeps the time under x where it is by scaling the distances to both ends alike; a factor above 1
// narrows the view. With 0 to 10000 over 1000 pixels, x 250 and factor 2, time 2500 keeps 1250
// before it and 3750 after, so the view is 1250 to 6250 and 2500 still sits at 250.
void LVideoPositionControl::Zoom(int x, double factor) {
  if (m_length <= kMinimumSpan || m_usableWidth <= 0 || std::fabs(factor - 1) <= 2.220446049250313e-16) return;
  const int64_t start = m_viewStart, end = m_viewEnd, a = XToTime(x);
  if (a < start || a > end) return;
  const auto scaled = [&](int64_t d) { return int64_t(std::llround(std::clamp(d / factor, 0.0, double(kMaxTime)))); };
  const int64_t left = scaled(a - start), right = scaled(end - a);
  int64_t newStart = std::max<int64_t>(0, a - left);
  int64_t newEnd = a + right > kMaxTime ? kMaxTime : a + right;
  if (newEnd < newStart) return;
  if (newEnd - newStart < kMinimumSpan) {
    // Already at the smallest span: leaving here also spares the owner a notification without a
    // change.
    if (end - start <= kMinimumSpan) return;
    // Puts 5 ms before the pointer's time and 4 after it: time 100 gives 95 to 104.
    newStart = std::max<int64_t>(0, a - (kMinimumSpan + 1) / 2);
    newEnd = newStart + kMinimumSpan;
  }
  if (newStart == start && newEnd == end) return;
  SetView(newStart, newEnd);
  m_notify->OnPositionControlChanged(m_id);
}

void LVideoPositionControl::Pan(int delta) {
  // A delta of 120 moves by one whole span. At either end the view stops with its span kept: 10000
  // to 20000 moved by -240 becomes 0 to 10000.
  const int64_t shift = m_viewSpan * delta / 120;
  if (m_viewStart + shift < 0)
    SetView(0, m_viewSpan);
  else if (m_viewEnd + shift > m_length)
    SetView(m_length - m_viewSpan, m_length);
  else
    SetView(m_viewStart + shift, m_viewEnd + shift);
  m_notify->OnPositionControlChanged(m_id);
}

void LVideoPositionControl::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  const int w = GetWidth(), h = GetHeight();
  const int r = h * 65 / 100;
  const int inset = int(0.125 * GetCharWidth());
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(QRect(0, 0, w, h), m_background);
  painter->setPen(m_border);
  painter->drawRect(QRect(0, 0, w - 1, h - 1));
  if (h - r - inset >= 2) {
    QLinearGradient gradient(0, r, 0, h - inset);
    gradient.setColorAt(0, m_band[0]);
    gradient.setColorAt(1, m_band[1]);
    painter->fillRect(QRect(inset, r, w - inset, h - r - inset), gradient);
  }
  QFont font = painter->font();
  font.setPointSizeF(font.pointSizeF() * 1.1);
  painter->setFont(font);
  const QFontMetrics metrics(font);
  int previousLabelEnd = -1;
  painter->setPen(m_label);
  for (const Tick& tick : ListTicks()) {
    // ListTicks returns nothing for an empty view, so the span is above 0 here.
    const double x = double(tick.time - m_viewStart) * w / m_viewSpan;
    const int length = tick.major ? m_majorTick : m_minorTick;
    painter->drawLine(QPointF(x, r - length), QPointF(x, r + length));
    if (!tick.major) continue;
    const QString label = QString::fromStdString(FormatPlaybackTime(tick.time, m_labelMilliseconds));
    const int labelWidth = metrics.horizontalAdvance(label);
    const int left = std::clamp(int(x) - labelWidth / 2, 0, std::max(0, w - labelWidth));
    // Labels need 10 pixels between them: after one ending at 100, the next must start at 110 or
    // later, or it is left out while its tick stays.
    if (previousLabelEnd >= 0 && left < previousLabelEnd + 10) continue;
    // The label's top at y 0, a whole line high: in a low timeline it runs
    // over the ticks rather than losing its figures to the space above them.
    painter->drawText(QRect(left, 0, labelWidth, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      label);
    previousLabelEnd = left + labelWidth;
  }
  const int px = TimeToX(m_position);
  if (px >= 0 && px <= m_usableWidth) {
    painter->setPen(m_playhead);
    painter->drawLine(px, 0, px, h - 1);
    if (m_handleShown) {
      // The grip: 11 x 10 pixels (scaled), its bottom on the control's.
      const int s = std::max(1, int(GetBackingScale()));
      const int gw = 11 * s, gh = 10 * s, left = px - (gw - 1) / 2;
      // Kept for IsOnPlayhead, so the grip can be hit only after a paint has placed it.
      m_handle = LRectangle(left, h - gh, left + gw, h);
      const QPointF shape[5] = {QPointF(left, h - gh), QPointF(left + gw, h - gh), QPointF(left + gw, h - gh / 2),
                                QPointF(px + 0.5, h), QPointF(left, h - gh / 2)};
      painter->setBrush(m_playhead);
      painter->drawPolygon(shape, 5);
    }
  }
}

bool LVideoPositionControl::IsOnPlayhead(int x, int y) const {
  if (m_handleShown && m_handle.GetWidth() > 0 && x >= m_handle.left && x < m_handle.right && y >= m_handle.top &&
      y < m_handle.bottom)
    return true;
  // Without the grip, a strip of five columns around the line counts, at any height.
  return std::abs(x - TimeToX(m_position)) <= 2;
}

void LVideoPositionControl::OnLButtonDown(int x, int y) {
  if (m_usableWidth <= 0) return;
  if (IsOnPlayhead(x, y)) {
    // A press on the playhead only takes hold of it; elsewhere the position jumps there, after the
    // owner has heard that tracking began.
    if (!m_tracking) m_notify->OnTrackingStarted();
  } else {
    const int64_t t = XToTime(x);
    if (!m_tracking) m_notify->OnTrackingStarted();
    if (m_mouseSeeking) {
      SetPosition(t, true, true);
      m_notify->OnPositionChanged(m_id);
    }
  }
  m_tracking = true;
  SetCapture();
}

void LVideoPositionControl::OnMouseMove(int x, int y) {
  (void)y;
  if (!m_tracking || !HasCapture()) return;
  x = std::clamp(x, 0, std::max(0, GetWidth() - 1));
  const int64_t t = std::clamp<int64_t>(XToTime(x), 0, m_length);
  // Moves within the same time are dropped, so the owner gets no repeated notifications.
  if (m_mouseSeeking && t != m_position) {
    SetPosition(t, true, true);
    m_notify->OnPositionChanged(m_id);
    UpdateNow();
  }
}

void LVideoPositionControl::EndTracking() {
  // The pointer taken at the press goes back with the release: kept, it
  // would take every later click in the window.
  if (HasCapture()) LReleaseMouseCapture();
  // Runs for both release and leave; the flag lets only the first of them report the end.
  if (m_tracking) m_notify->OnTrackingEnded();
  m_tracking = false;
}

void LVideoPositionControl::OnLButtonUp(int x, int y) {
  (void)x, (void)y;
  EndTracking();
}

void LVideoPositionControl::OnMouseLeave() { EndTracking(); }

void LVideoPositionControl::OnLButtonDblClk(int x, int y) { m_notify->OnDoubleClick(x, y); }

void LVideoPositionControl::OnMouseWheel(int x, int y, int delta) {
  (void)y;
  if (m_usableWidth > 0) Zoom(x, 1 + double(delta / 8) * 150 / m_usableWidth);
}

void LVideoPositionControl::OnMouseHWheel(int x, int y, int delta) {
  (void)x, (void)y;
  Pan(delta);
}

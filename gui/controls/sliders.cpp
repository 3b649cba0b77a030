// Track bars (sliders) with their value tip, and scroll bars: the toolkit's
// integer positions against the native double values.
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

#include "gui/controls/controls.h"

// --- track bar ---

LCocoaTrackBarImpl::LCocoaTrackBarImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  setTickPosition(QSlider::TicksBelow);
  QSlider::setRange(0, 100);
  setTickInterval(10);
  m_tip = std::make_unique<LCocoaTooltipImpl>(QString(), true);
  // This signal fires for the user's moves and for the program's setValue alike, and m_setting
  // tells them apart. A user's move replaces m_value with the slider's whole number, so a fraction
  // set earlier by the program is gone from then on.
  QObject::connect(this, &QSlider::valueChanged, this, [this](int value) {
    if (m_setting) return;
    m_value = value;
    trackBarChanged();
  });
}

// m_value keeps the number exactly as given, while the slider gets it limited to the range and
// rounded. With a range of 0 to 100, 42.6 is kept as 42.6 and shown at 43, and 150 is kept as 150
// with the knob at 100.
void LCocoaTrackBarImpl::setDoubleValue(double value) {
  m_value = value;
  // Qt emits valueChanged inside setValue, so the flag has to be up before the call, or the
  // program's own setting would go out as a change command.
  m_setting = true;
  setValue(static_cast<int>(std::lround(std::clamp(value, m_min, m_max))));
  m_setting = false;
}

// The minimum must not exceed the maximum, because setDoubleValue clamps between the two. A
// narrower range can make Qt move the knob and emit valueChanged, which m_setting keeps from
// overwriting m_value or sending a command.
void LCocoaTrackBarImpl::setRange(double minimum, double maximum) {
  m_min = minimum;
  m_max = maximum;
  m_setting = true;
  QSlider::setRange(static_cast<int>(minimum), static_cast<int>(maximum));
  // A ninth of the range lies between two ticks: 0 to 100 gives 11. A short range such as 0 to 5
  // would come out as 0, which tells Qt to choose the interval itself, so 1 is the least.
  setTickInterval(std::max(1, static_cast<int>((maximum - minimum) / 9)));
  m_setting = false;
}

void LCocoaTrackBarImpl::trackBarChanged() {
  if (!m_window) return;
  // The tip is brought up to date before the command goes out, so it shows the new value while the
  // window handles the change.
  if (m_showToolTip) updateTooltip();
  LViewSendCommandKey(this, LControlCommandKey::TrackBarChange, m_window);
}

void LCocoaTrackBarImpl::updateTooltip() {
  // The tip belongs to a mouse drag. Changes by key or wheel arrive here without m_tracking and
  // show none.
  if (!m_tracking) return;
  m_tip->hide();
  if (QWidget* top = window()) m_tip->setParentWindow(top);
  m_tip->setText(QString::number(static_cast<long>(m_value)));
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The knob's place is up to the style, so the style is asked for the handle's rectangle. The
  // middle of its top edge, in screen coordinates, is where the tip goes.
  const QRect knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  m_tip->moveToScreenPoint(mapToGlobal(QPoint(knob.center().x(), knob.top())));
  m_tip->show();
}

void LCocoaTrackBarImpl::mousePressEvent(QMouseEvent* event) {
  if (!isEnabled()) return;
  LLoseEditControlFocus(m_window);
  // TrackingBegin and m_tracking come before Qt handles the press, since the press itself may
  // already move the knob. The window then hears of the start before the first change, and that
  // change can show the tip.
  LViewSendCommandKey(this, LControlCommandKey::TrackingBegin, m_window);
  m_tracking = true;
  QSlider::mousePressEvent(event);
}

void LCocoaTrackBarImpl::mouseReleaseEvent(QMouseEvent* event) {
  // Qt finishes the drag first, so a last change still counts as part of the tracking. TrackingEnd
  // is the final command, and it is sent only after a press that started tracking.
  QSlider::mouseReleaseEvent(event);
  if (!m_tracking) return;
  m_tracking = false;
  m_tip->hide();
  LViewSendCommandKey(this, LControlCommandKey::TrackingEnd, m_window);
}

// --- scroll bar ---

LCocoaScrollBarImpl::LCocoaScrollBarImpl(const LPointRect& frame, Qt::Orientation orientation, LWindow* window,
                                         QWidget* parent)
    : QScrollBar(orientation, parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  LViewSetInsetKind(this, LControlInsetKind::kScrollBar);
  setRange(0, kSteps);
  QObject::connect(this, &QScrollBar::valueChanged, this, [this](int value) {
    if (m_setting) return;
    // The native value is a fraction of the whole travel: a bar standing at half of kSteps reports
    // 0.5.
    m_value = static_cast<double>(value) / kSteps;
    LViewSendCommandKey(this, LControlCommandKey::ScrollBarChange, m_window);
  });
}

void LCocoaScrollBarImpl::setDoubleValue(double value) {
  m_value = value;
  m_setting = true;
  setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * kSteps)));
  m_setting = false;
}

void LCocoaScrollBarImpl::setKnobProportion(double proportion) {
  m_proportion = proportion;
  // Qt sizes the knob by page step / (range + page step).
  const double p = std::clamp(std::isfinite(proportion) ? proportion : 0.0, 0.0, 0.99);
  m_setting = true;
  // Solving page / (range + page) = p for the page gives p / (1 - p) times the range. For p = 0.25
  // that is a third of kSteps, and 1/3 over 4/3 is 0.25 again. The cap of 0.99 keeps the divisor
  // above zero.
  setPageStep(std::max(1, static_cast<int>(p / (1 - p) * kSteps)));
  m_setting = false;
}

// --- LWindow members ---

namespace {
// An id that belongs to another kind of control gives null, and the callers below then do nothing
// or return 0.
LCocoaScrollBarImpl* ScrollBarOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaScrollBarImpl*>(LGetDlgItem(window.GetHandle(), id));
}
LCocoaTrackBarImpl* TrackBarOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaTrackBarImpl*>(LGetDlgItem(window.GetHandle(), id));
}
}  // namespace

static LViewRef CreateScrollBar(LWindow& window, int32_t id, Qt::Orientation orientation) {
  if (!window.GetHandle()) return nullptr;
  const double w = LNativeScrollerWidthPoints();
  const LPointRect frame = orientation == Qt::Horizontal ? LPointRect{0, -300, 500, w} : LPointRect{0, 0, w, 500};
  // The parent widget owns the bar, so the pointer handed back must not be deleted by the caller.
  auto* bar = new LCocoaScrollBarImpl(frame, orientation, &window, window.GetHandle());
  bar->setID(id);
  bar->setEnabled(true);
  LViewSetDarkLook(bar, window.UsesDarkTheme());
  bar->show();
  return bar;
}

LViewRef LWindow::CreateHorzScrollBar(int32_t id) { return CreateScrollBar(*this, id, Qt::Horizontal); }
LViewRef LWindow::CreateVertScrollBar(int32_t id) { return CreateScrollBar(*this, id, Qt::Vertical); }

void LWindow::SetScrollBarRange(int32_t id, int minimum, int maximum) {
  LCocoaScrollBarImpl* bar = ScrollBarOf(*this, id);
  if (!bar) return;
  bar->setMinValue(minimum);
  bar->setMaxValue(maximum);
}

void LWindow::SetScrollBarThumbSize(int32_t id, int size) {
  LCocoaScrollBarImpl* bar = ScrollBarOf(*this, id);
  if (!bar) return;
  bar->setThumbSize(size);
  const int span = bar->maxValue() - bar->minValue();
  // The proportion is worked out from the range as it stands now, so the range has to be set
  // before the thumb size. A range of 0 to 100 and a size of 25 give 0.25, and an empty range
  // gives 0.
  bar->setKnobProportion(span != 0 ? static_cast<double>(size) / span : 0);
}

void LWindow::SetScrollBarPos(int32_t id, int position) {
  LCocoaScrollBarImpl* bar = ScrollBarOf(*this, id);
  if (!bar) return;
  // The thumb takes up part of the range, so the travel is shorter than the range. With 0 to 100
  // and a thumb of 20 the span is 80, and position 40 becomes 0.5.
  const int span = bar->maxValue() - bar->minValue() - bar->thumbSize();
  // A thumb as long as the range leaves nothing to scroll, and the division below would be by
  // zero.
  if (span == 0) return;
  const int p = position <= bar->minValue() ? bar->minValue() : (position >= bar->maxValue() ? bar->maxValue() : position);
  bar->setDoubleValue(static_cast<double>(p - bar->minValue()) / span);
}

int LWindow::GetScrollBarPos(int32_t id) const {
  LCocoaScrollBarImpl* bar = ScrollBarOf(*this, id);
  if (!bar) return 0;
  const int span = bar->maxValue() - bar->minValue() - bar->thumbSize();
  // The reverse of SetScrollBarPos: 0.5 of a span of 80 is 40, counted from the minimum. An empty
  // span gives the minimum.
  return static_cast<int>(bar->doubleValue() * span) + bar->minValue();
}

void LWindow::SetScrollBarCommand(int32_t id, int32_t command) {
  if (LCocoaScrollBarImpl* bar = ScrollBarOf(*this, id)) LViewSetCommand(bar, LControlCommandKey::ScrollBarChange, command);
}

int LWindow::GetVertScrollBarWidth() const {
  // The width is turned from points into pixels and rounded to the nearest: 15 points at a scale
  // of 1.5 are 22.5, so 23.
  return static_cast<int>(GetBackingScale() * LNativeScrollerWidthPoints() + 0.5);
}

LViewRef LWindow::CreateTrackBar(int32_t id) { return CreateTrackBarWithToolTip(id, ""); }

LViewRef LWindow::CreateTrackBarWithToolTip(int32_t id, const char* tip) {
  if (!m_contentView) return nullptr;
  auto* slider = new LCocoaTrackBarImpl({0, -300, 500, 20}, this, m_contentView);
  slider->setID(id);
  // The text is only a switch: null or empty turns the tip off, and any other text turns it on.
  // What the tip shows is the slider's value.
  slider->setShowToolTip(tip && tip[0]);
  LViewSetDarkLook(slider, UsesDarkTheme());
  slider->show();
  return slider;
}

LViewRef LWindow::CreateTrackBarAt(int32_t id, const char* tip, float x, float y, float width, int minimum,
                                   int maximum) {
  // The cast holds because CreateTrackBarWithToolTip returns either null or a track bar it has
  // just made.
  auto* slider = static_cast<LCocoaTrackBarImpl*>(CreateTrackBarWithToolTip(id, tip));
  if (!slider) return nullptr;
  // 1.29 character cells in pixels, so the same height in points at every
  // scale (as the number fields have it).
  const double height = CharCellPixels(m_charHeightPixels, 1.29f) / GetBackingScale();
  LSetViewFramePoints(slider, LAlignFrameToPixels(*this, {x, y, width, height}));
  slider->setRange(minimum, maximum);
  return slider;
}

void LWindow::SetTrackBarRange(int32_t id, int minimum, int maximum) {
  if (LCocoaTrackBarImpl* slider = TrackBarOf(*this, id)) slider->setRange(minimum, maximum);
}

void LWindow::SetTrackBarPos(int32_t id, int position) {
  LCocoaTrackBarImpl* slider = TrackBarOf(*this, id);
  if (!slider) return;
  if (slider->isVertical()) {
    // Vertical sliders are mirrored within their range.
    slider->setDoubleValue(std::trunc(slider->maxValue() + slider->minValue() - position));
  } else {
    slider->setDoubleValue(position);
  }
}

int LWindow::GetTrackBarPos(int32_t id) const {
  LCocoaTrackBarImpl* slider = TrackBarOf(*this, id);
  if (!slider) return 0;
  if (slider->isVertical()) {
    // The fraction is dropped before mirroring, so a stored 70.4 in a range of 0 to 100 reads as
    // 30.
    const double v = std::trunc(slider->doubleValue());
    return static_cast<int>(slider->maxValue() + slider->minValue() - v);
  }
  return static_cast<int>(slider->doubleValue());
}

void LWindow::SetTrackBarThumbSize(int32_t id, int size) {
  LCocoaTrackBarImpl* slider = TrackBarOf(*this, id);
  // The style decides the knob's look; the thickness is kept for it.
  if (slider) slider->setProperty("movraThumbSize", size);
}

void LWindow::SetTrackBarCommand(int32_t id, int32_t command) {
  if (LCocoaTrackBarImpl* slider = TrackBarOf(*this, id)) LViewSetCommand(slider, LControlCommandKey::TrackBarChange, command);
}

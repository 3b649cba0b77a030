/*
 * Runs a window's status bar: parts with text, icons and commands, plus an optional zoom group
 * made of a list, a slider and two painted buttons. Create must come first, since it builds the
 * view and stores the window handle through which later calls find the window and the zoom
 * controls. The painter forwards mouse and size events to the bar and draws from its parts array.
 * The slider holds the current zoom; buttons and list change it through SetZoom, then send the
 * zoom command. Painted geometry is in pixels, while Qt widget frames are in points, so layout
 * converts with the backing scale.
 */
#include "gui/paint/status_bar.h"

#include <QComboBox>
#include <QSlider>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "gui/window/control_commands.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"

static const char kStatusBarKey[] = "movraStatusBar";
// OnZoomListChanged recognises the fit items by these exact texts, so the items added to the list
// must use the same constants.
static const char kFitToView[] = "Fit to View";
static const char kFitToPage[] = "Fit to Page";

LStatusBar* LGetStatusBarOfHandle(LViewRef handle) {
  // A handle without the property yields an invalid QVariant, whose pointer value is null.
  return handle ? static_cast<LStatusBar*>(handle->property(kStatusBarKey).value<void*>()) : nullptr;
}

// The destination must hold at least 260 bytes; longer text is cut to fit with its terminator, and
// null becomes an empty string.
static void CopyText(char* out, const char* text) { snprintf(out, 260, "%s", text ? text : ""); }

LStatusBar::LStatusBar() { m_painter.bar = this; }

LStatusBar::~LStatusBar() {
  // The window may be gone before the bar, so the view is checked before it is touched. The
  // property is cleared just when it still names this bar, leaving a successor's registration
  // alone.
  if (m_handle && LCocoaViewBase::IsLiveView(m_handle) && LGetStatusBarOfHandle(m_handle) == this)
    m_handle->setProperty(kStatusBarKey, QVariant());
}

LWindow* LStatusBar::GetWindow() const { return m_handle ? LWindowFromHandle(m_handle) : nullptr; }

// Looked up by id on each call rather than kept as a pointer, because SetupZoom deletes and
// recreates these widgets.
LViewRef LStatusBar::Control(int id) const { return m_handle ? LGetDlgItem(m_handle, id) : nullptr; }

void LStatusBar::Create(LWindowHandle handle) {
  LWindow* window = handle ? LWindowFromHandle(handle) : nullptr;
  if (!window) return;
  int width = 0, height = 0;
  window->GetSizeWithoutBottomBar(&width, &height);
  LCreatePaintControlView(window, kLStatusBarControlId, 0, 0, std::max(1, width), 1);
  m_painter.Create(window, kLStatusBarControlId);
  m_painter.font.CreateSystem(window->GetBackingScale(), 0, false, false);
  m_handle = handle;
  // Until SetParts is called, the first part spans the whole bar.
  m_parts[0].width = unsigned(std::max(0, width));
  // Registered before the layout call below, so a lookup by handle already finds this bar by then.
  if (m_painter.GetParent()) handle->setProperty(kStatusBarKey, QVariant::fromValue(static_cast<void*>(this)));
  int w = 0, h = 0;
  window->GetSize(&w, &h);
  LayoutBottomBar(handle, &w, &h);
}

void LStatusBar::SetParts(int count, const int* edges) {
  LWindow* window = GetWindow();
  if (!m_painter.GetView() || !window) return;
  const double scale = window->GetBackingScale();
  // The view's frame is in points; part widths are in pixels.
  const int barWidth = int(LGetViewFramePoints(m_painter.GetView()).width * scale);
  unsigned widths[kLStatusBarMaxParts];
  count = LStatusBarComputeWidths(count, edges, barWidth, widths);
  for (int i = 0; i < count; ++i) m_parts[i].width = widths[i];
  // At least one part remains, even if the computed count is zero.
  m_partCount = std::max(1, count);
  // The zoom group's position comes from the widths of the parts before it, so new widths move it.
  if (m_zoomPart > 0) LayoutZoomControls();
  m_painter.Invalidate();
}

void LStatusBar::SetPartText(const char* text, int index) {
  if (index < 0 || index >= kLStatusBarMaxParts || !text || !m_painter.GetView()) return;
  CopyText(m_parts[index].text, text);
  // Setting text can add parts: index 3 raises the count to at least 4. Icons, tooltips and
  // commands don't.
  m_partCount = std::max(m_partCount, index + 1);
  m_painter.Invalidate();
}

void LStatusBar::SetPartIcon(int index, const LGuiImage& icon) {
  if (index < 0 || index >= kLStatusBarMaxParts) return;
  m_parts[index].icon = icon;
  m_painter.Invalidate();
}

void LStatusBar::SetPartToolTip(int index, const char* text) {
  if (index >= 0 && index < kLStatusBarMaxParts) CopyText(m_parts[index].tooltip, text);
}

void LStatusBar::SetPartCommand(int index, int command) {
  if (index >= 0 && index < kLStatusBarMaxParts) m_parts[index].command = command;
}

void LStatusBar::Show(bool show) {
  if (LWindow* window = GetWindow()) window->ShowControl(kLStatusBarControlId, show);
  // Recorded even when there is no window to show the control in.
  m_shown = show;
}

void LStatusBar::SetupZoom(LWindow* window, int part, int command, const int* levels, int count, int fitCommand,
                           int fitKey) {
  if (!window || part < 0 || part >= kLStatusBarMaxParts) return;
  static const int kDefaults[] = {100, 75, 50, 25, 5};
  // Null levels select the defaults, while a non-null array with a count of zero or less gives an
  // empty list.
  std::vector<int> list =
      levels ? std::vector<int>(levels, levels + std::max(0, count)) : std::vector<int>(kDefaults, kDefaults + 5);
  std::sort(list.begin(), list.end(), std::greater<int>());
  // The list is in descending order, so its ends are the limits. An empty list gets a maximum of
  // INT_MIN, which makes SetZoom return early.
  m_zoomMaximum = list.empty() ? INT_MIN : list.front();
  m_zoomMinimum = list.empty() ? INT_MAX : list.back();
  m_zoomPart = part;
  m_partCount = std::max(m_partCount, part + 1);
  QWidget* content = window->GetHandle();
  // Old controls go before new ones take the same ids, so a repeated setup doesn't leave two
  // widgets under one id. Their signal connections go with them.
  delete Control(kLStatusBarZoomSliderId);
  delete Control(kLStatusBarZoomListId);
  auto* slider = new QSlider(Qt::Horizontal, content);
  LSetViewTag(slider, kLStatusBarZoomSliderId);
  slider->setRange(list.empty() ? INT_MAX : m_zoomMinimum, list.empty() ? INT_MIN : m_zoomMaximum);
  m_zoomCommand = command;
  auto* combo = new QComboBox(content);
  LSetViewTag(combo, kLStatusBarZoomListId);
  combo->setFont(m_painter.font.GetQFont(combo));
  m_parts[part].zoomOut = std::make_unique<LStatusBarZoomButton>(435, 436, 437);
  m_parts[part].zoomIn = std::make_unique<LStatusBarZoomButton>(432, 433, 434);
  // The item data holds the level, so a choice needs no parsing of the text.
  for (int level : list) combo->addItem(QString::asprintf("%d%%", level), level);
  const int hundred = combo->findText("100%");
  if (hundred >= 0) combo->setCurrentIndex(hundred);
  // A fitCommand of -1 leaves the fit item out. For that item the data is a command, not a level.
  if (fitCommand != -1) {
    combo->insertSeparator(combo->count());
    combo->addItem(kFitToView, fitCommand);
    (void)fitKey;  // pull-down items carry no key equivalents here
  }
  combo->setToolTip("Set zooming scale");
  slider->setToolTip("Set zooming scale");
  CopyText(m_parts[part].zoomOut->tooltip, "Zoom out");
  CopyText(m_parts[part].zoomIn->tooltip, "Zoom in");
  // These signals report user actions, so setCurrentIndex in UpdateZoomText and setValue on a
  // slider that isn't held don't call back into the handlers.
  QObject::connect(slider, &QSlider::sliderMoved, slider, [this, slider](int) { OnZoomSliderChanged(slider); });
  QObject::connect(combo, &QComboBox::activated, combo, [this, combo](int) { OnZoomListChanged(combo); });
  // Both values describe the contents of the list just replaced, so they start over with the new
  // one.
  m_currentZoomItem = -1;
  m_separatorAdded = false;
  slider->show();
  combo->show();
  LayoutZoomControls();
}

void LStatusBar::SetZoom(int value, bool automatic) {
  // Stops before std::clamp, which needs its lower limit not to exceed the upper one; an empty
  // level list would break that.
  if (m_zoomMinimum < 1 || m_zoomMaximum <= 0) return;
  // With the default levels, 150 becomes 100 and 2 becomes 5. No command is sent from here;
  // callers that want one send it afterwards.
  value = std::clamp(value, m_zoomMinimum, m_zoomMaximum);
  if (auto* slider = qobject_cast<QSlider*>(Control(kLStatusBarZoomSliderId))) slider->setValue(value);
  UpdateZoomText(value, automatic);
}

int LStatusBar::GetZoom() const {
  auto* slider = qobject_cast<QSlider*>(Control(kLStatusBarZoomSliderId));
  return slider ? slider->value() : 0;
}

void LStatusBar::UpdateZoomText(int value, bool automatic) {
  snprintf(m_zoomText, sizeof m_zoomText, automatic ? "%d%% (Auto)" : "%d%%", value);
  auto* combo = qobject_cast<QComboBox*>(Control(kLStatusBarZoomListId));
  if (!combo) return;
  // The current zoom is shown as an extra last item, set off by a separator on the first call.
  // Later calls remove the previous extra item first, so just one exists. With the five default
  // levels and no fit item, the separator is at index 5 and the extra item stays at 6.
  if (!m_separatorAdded) {
    combo->insertSeparator(combo->count());
    m_separatorAdded = true;
  } else if (m_currentZoomItem >= 0 && m_currentZoomItem < combo->count()) {
    combo->removeItem(m_currentZoomItem);
  }
  // Carrying the value as data makes this item selectable like an ordinary level.
  combo->addItem(m_zoomText, value);
  m_currentZoomItem = combo->count() - 1;
  combo->setCurrentIndex(m_currentZoomItem);
}

void LStatusBar::SendZoomCommand() {
  // The command carries no zoom value; GetZoom supplies it.
  if (LWindow* window = GetWindow(); window && m_zoomCommand != -1) window->OnCommand(uint32_t(m_zoomCommand), 0);
}

void LStatusBar::ZoomIn() {
  // The slider is updated before the command goes out, so a handler calling GetZoom reads the new
  // value. SetZoom also keeps the step within the limits.
  SetZoom(LStatusBarZoomInValue(GetZoom()), false);
  SendZoomCommand();
}

void LStatusBar::ZoomOut() {
  SetZoom(LStatusBarZoomOutValue(GetZoom()), false);
  SendZoomCommand();
}

void LStatusBar::OnZoomSliderChanged(LViewRef view) {
  if (!view || view != Control(kLStatusBarZoomSliderId)) return;
  UpdateZoomText(static_cast<QSlider*>(view)->value(), false);
  SendZoomCommand();
}

void LStatusBar::OnZoomListChanged(LViewRef view) {
  if (!view || view != Control(kLStatusBarZoomListId)) return;
  auto* combo = static_cast<QComboBox*>(view);
  const int index = combo->currentIndex();
  if (index < 0) return;
  // Text and data are read before SetZoom, which removes and appends list items and so can change
  // what an index refers to.
  const QString text = combo->itemText(index);
  const int data = combo->itemData(index).toInt();
  // A fit item's data must not reach SetZoom, which would clamp the command number as if it were a
  // zoom level. The zoom shown is left alone here.
  if (text == kFitToView || text == kFitToPage) {
    if (data != -1)
      if (LWindow* window = GetWindow()) window->OnCommand(uint32_t(data), 0);
    return;
  }
  SetZoom(data, false);
  if (Control(kLStatusBarZoomSliderId)) SendZoomCommand();
}

void LStatusBar::OnBarResized() {
  if (m_zoomPart > 0) LayoutZoomControls();
}

// Places the group from left to right as list, zoom-out button, slider, zoom-in button, working in
// pixels. The list and slider are widgets of the window, so their frames are divided by the scale
// and shifted by the bar's y; the buttons are painted and stay in bar pixels.
void LStatusBar::LayoutZoomControls() {
  LWindow* window = GetWindow();
  QWidget* slider = Control(kLStatusBarZoomSliderId);
  QWidget* combo = Control(kLStatusBarZoomListId);
  if (m_zoomPart == -1 || !m_painter.GetView() || !window || (!slider && !combo)) return;
  const double cw = window->GetCharWidthPixels(), ch = window->GetCharHeightPixels();
  const double scale = window->GetBackingScale();
  const int pad = int(cw * 1.25 + 0.5);
  long before = 0;
  for (int i = 0; i < m_zoomPart; ++i) before += m_parts[i].width;
  const int x0 = std::max(0, int(pad + before));
  m_zoomX = x0;
  const LPointRect bar = LGetViewFramePoints(m_painter.GetView());
  const int partWidth = int(m_parts[m_zoomPart].width);
  LPaintContext measure;
  float textWidth = 0, textHeight = 0;
  measure.font = m_painter.font;
  LMeasureText(measure, textWidth, textHeight, "100% ()Auto", QRectF(), LDrawTextFormat{});
  // The list is as wide as a sample text plus four character widths, capped at fifteen. With cw 8
  // and a text 70 wide that is 102, under the cap of 120.
  const int w = std::min(int(cw * 15 + 0.5), int(std::ceil(textWidth)) + int(cw * 4 + 0.5));
  if (combo)
    LSetViewFramePoints(
        combo, LPointRect{x0 / scale, int(ch * 0.235 + 0.5) / scale + bar.y, w / scale, int(ch * 1.23 + 0.5) / scale});
  int b = int(cw * 2.25 + 0.5), bh = int(ch * 1.06 + 0.5);
  const int by = int(ch * 0.36 + 0.5);
  LStatusBarPart& part = m_parts[m_zoomPart];
  const int outX = x0 + w + pad;
  // Puts the button's right edge 7 pixels inside the part. With cw 8, pad is 10 and b is 18, so a
  // part 400 wide gives x0 + 365, and the edge lies at x0 + 383.
  const int inX = x0 + (partWidth - 7) - (pad + b);
  if (part.zoomOut) {
    // A size that rounds to zero leaves the button's earlier size in place.
    if (b) part.zoomOut->width = b;
    if (bh) part.zoomOut->height = bh;
    part.zoomOut->x = outX, part.zoomOut->y = by;
  }
  if (part.zoomIn) {
    if (b) part.zoomIn->width = b;
    if (bh) part.zoomIn->height = bh;
    part.zoomIn->x = inX, part.zoomIn->y = by;
  }
  // The slider fills the gap between the buttons: with the numbers above and w 102 it starts at x0
  // + 140 and is 215 wide, ending one pad before the zoom-in button. A part too narrow for it
  // gives width 0, not a negative one.
  if (slider)
    LSetViewFramePoints(slider, LPointRect{(outX + pad + b) / scale, bar.y + by / scale,
                                           std::max(0, (partWidth - 7) - pad - (w + pad) - 2 * (pad + b)) / scale,
                                           int(ch * 1.23 + 0.5) / scale});
}

bool LStatusBar::IsZoomSliderDisabled() const {
  QWidget* slider = Control(kLStatusBarZoomSliderId);
  // A missing slider doesn't count as disabled, so a bar without zoom still takes clicks.
  return slider && !slider->isEnabled();
}

void LStatusBar::OnMouseMove(int x, int y) {
  QWidget* view = m_painter.GetView();
  if (!view || !GetWindow()) return;
  const int index = LStatusBarPartAt(m_parts, m_partCount, x);
  if (index < 0) {
    if (m_toolTipShown) view->setToolTip(QString()), m_toolTipShown = false;
    return;
  }
  LStatusBarPart& part = m_parts[index];
  if (part.tooltip[0]) {
    view->setToolTip(QString::fromUtf8(part.tooltip));
    m_toolTipShown = true;
  }
  for (LStatusBarZoomButton* button : {part.zoomOut.get(), part.zoomIn.get()}) {
    if (!button) continue;
    const bool inside = button->Contains(x, y);
    // Acting just on a change of hover avoids a repaint for each mouse move.
    if (inside && !button->hovered) {
      button->hovered = true;
      m_painter.UpdateNow();
      view->setToolTip(QString::fromUtf8(button->tooltip));
    } else if (!inside && button->hovered) {
      // Moving off a button also ends its pressed look.
      button->hovered = button->down = false;
      m_painter.UpdateNow();
      view->setToolTip(QString());
    }
  }
}

void LStatusBar::OnMouseLeave() {
  QWidget* view = m_painter.GetView();
  if (m_toolTipShown && view) view->setToolTip(QString());
  m_toolTipShown = false;
  if (m_zoomPart < 0) return;
  bool hadHover = false;
  for (LStatusBarZoomButton* button : {m_parts[m_zoomPart].zoomOut.get(), m_parts[m_zoomPart].zoomIn.get()}) {
    if (!button) continue;
    // Noted before the flags are cleared, so the bar repaints just when a button was highlighted.
    hadHover = hadHover || button->hovered;
    button->hovered = button->down = false;
  }
  if (hadHover) m_painter.UpdateNow();
}

void LStatusBar::OnLButtonDown(int x, int y) {
  // A disabled slider turns off clicks on the whole bar, not just on the zoom buttons.
  if (IsZoomSliderDisabled()) return;
  const int index = LStatusBarPartAt(m_parts, m_partCount, x);
  if (index < 0) return;
  LStatusBarPart& part = m_parts[index];
  if (part.zoomOut && part.zoomOut->Contains(x, y)) {
    part.zoomOut->down = true;
    // Painted at once so the pressed look shows before the zoom command runs. Zooming happens on
    // press, unlike part commands, which go out on release.
    m_painter.UpdateNow();
    ZoomOut();
  } else if (part.zoomIn && part.zoomIn->Contains(x, y)) {
    part.zoomIn->down = true;
    m_painter.UpdateNow();
    ZoomIn();
  }
}

void LStatusBar::OnLButtonUp(int x, int y) {
  if (IsZoomSliderDisabled()) return;
  const int index = LStatusBarPartAt(m_parts, m_partCount, x);
  if (index < 0) return;
  LStatusBarPart& part = m_parts[index];
  if (part.command != -1)
    if (LWindow* window = GetWindow()) window->OnCommand(uint32_t(part.command), 0);
  LStatusBarZoomButton* button = part.zoomIn && part.zoomIn->Contains(x, y)     ? part.zoomIn.get()
                                 : part.zoomOut && part.zoomOut->Contains(x, y) ? part.zoomOut.get()
                                                                                : nullptr;
  if (button) {
    // Ends the pressed look without zooming again; if the pointer left the button first, the move
    // or leave handler has already cleared it.
    button->down = false;
    m_painter.UpdateNow();
  }
}

void LStatusBarPainter::OnMouseLeave() { bar->OnMouseLeave(); }
void LStatusBarPainter::OnMouseMove(int x, int y) { bar->OnMouseMove(x, y); }
void LStatusBarPainter::OnLButtonDown(int x, int y) { bar->OnLButtonDown(x, y); }
void LStatusBarPainter::OnLButtonUp(int x, int y) { bar->OnLButtonUp(x, y); }

void LStatusBarPainter::OnSize() {
  if (bar->m_zoomPart > 0) bar->LayoutZoomControls();
}

// The font is built for a given scale, so a move to a screen with another scale needs a new one.
void LStatusBarPainter::OnBackingScaleChanged(double scale) { font.CreateSystem(scale, 0, false, false); }

void LStatusBarPainter::OnPaint(LPaintContext& context) {
  LWindow* window = GetParent();
  if (!window || !m_view) return;
  const bool active = !window->GetHandle() || window->IsEnabled();
  // A repaint that starts right of the left edge asks for a full one. That one starts at x 0, so
  // the request doesn't repeat itself.
  if (active && context.paintRect.x() != 0) Invalidate();
  if (m_view->isHidden()) return;
  LStatusBarPaintMetrics metrics;
  metrics.charWidth = int(window->GetCharWidthPixels());
  metrics.charHeight = int(window->GetCharHeightPixels());
  metrics.backingScale = m_backingScale;
  metrics.darkTheme = window->UsesDarkTheme();
  metrics.active = active;
  LStatusBarPaint(context, bar->m_parts, bar->m_partCount, m_height, metrics, font);
}

/*
 * Runs the control strip shown over a full-screen window and the switch of that window into and
 * out of full-screen presentation. Attach builds the strip hidden, Enter makes the owner's window
 * full screen and shows the strip, and Leave undoes both. Mouse and paint events reach the inner
 * control, which forwards them to the bar, where one array of five buttons serves hit testing,
 * hover, tips and drawing. A release over an enabled button updates the button states at once and
 * posts a command to the owner.
 */
#include "app/panels/full_screen_bar.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/panels/recording_controls.h"
#include "gui/window/window_manager.h"

namespace {

int Round(double value) { return int(std::lround(value)); }

// These three tables and m_buttons share one index: 0 Record, 1 Pause, 2 Stop, 3 Snapshot, 4 Exit.
// Reordering one means reordering all of them, and also the index tests in MouseUp, PlaceButtons
// and the state setters.
const char* const kDefaultTips[5] = {"Record (F5)", "Pause (F6)", "Stop (F7)",
                                     "Capture a snapshot to a .jpg or .png file (F8)", "Exit full screen mode (ESC)"};
const int kCommands[5] = {102, 103, 104, 105, 2021};
const int kGlyphs[5] = {kSmallRecord, kSmallPause, kSmallStop, kSmallSnapshot, kSmallExit};

}  // namespace

// ------------------------------------------------ full-screen mode ---

void LWindowFullScreenMode::Enter(QWidget* window) {
  // A second Enter is ignored; otherwise the full-screen frame would overwrite the saved one and
  // Leave could not bring the old size back.
  if (!window || m_window) return;
  m_window = window;
  m_wasMaximized = window->isMaximized();
  m_saved = window->geometry();
  window->showFullScreen();
}

void LWindowFullScreenMode::Leave() {
  if (!m_window) return;
  QWidget* window = m_window;
  // Cleared before the window changes, so IsEntered is already false for handlers that run during
  // the show calls, and a nested Leave returns at once.
  m_window = nullptr;
  window->showNormal();
  // A maximized window goes back through showMaximized, and its saved geometry is not used.
  if (m_wasMaximized)
    window->showMaximized();
  else
    window->setGeometry(m_saved);
}

// -------------------------------------------------------------- bar ---

LMovraFullScreenWindow::LMovraFullScreenWindow() : LEmbeddedWindow(false, false) {
  for (int i = 0; i < 5; ++i) snprintf(m_tips[i], sizeof(m_tips[i]), "%s", kDefaultTips[i]);
  m_tipTimer.setSingleShot(true);
  // The timeout shows a tip only if a button is still recorded, so HideTip cancels a tip even
  // without stopping the timer.
  QObject::connect(&m_tipTimer, &QTimer::timeout, [this] {
    m_tipShown = m_tipButton >= 0;
    m_control.Invalidate();
  });
}

LMovraFullScreenWindow::~LMovraFullScreenWindow() {
  m_tipTimer.stop();
  if (m_active) Leave();
}

void LMovraFullScreenWindow::Attach(LWindow* owner, int controlId, bool recording) {
  m_owner = owner;
  // Stored before CreateInParent because OnCreate creates the control under this id.
  m_controlId = controlId;
  recording ? SetRecordingState() : SetStoppedState();
  CreateInParent(owner);
  if (QWidget* view = GetOuterView()) view->hide();
}

void LMovraFullScreenWindow::OnCreate() {
  if (LCreatePaintControlView(this, m_controlId, 0, 0, 1, 1)) (void)m_control.Create(this, m_controlId);
  if (QWidget* view = GetHandle()) view->setObjectName("movraFullScreenBar");
  m_created = true;
}

void LMovraFullScreenWindow::OnDestroy() {
  m_tipTimer.stop();
  m_created = false;
}

// The same 3.364 line heights PlaceButtons starts from: a 16 pixel line gives 54. Without an owner
// the height is 0.
int LMovraFullScreenWindow::GetBarHeight() const { return m_owner ? Round(3.364 * m_owner->GetCharHeightPixels()) : 0; }

void LMovraFullScreenWindow::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x, (void)y;
  if (!m_created) return;
  MoveControl(m_controlId, 0, 0, width, height);
  PlaceButtons(width, height);
}

// Button size comes from the owner's character metrics, margins from the bar's own. With both at 8
// by 16, e is 10 and g is 9, so buttons are 66 - 20 = 46 wide and 54 - 18 = 36 high. The first
// four start at 10, 66, 122 and 178; in a 1000 pixel strip Exit spans 944 to 990.
void LMovraFullScreenWindow::PlaceButtons(int width, int height) {
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const double ocw = m_owner ? m_owner->GetCharWidthPixels() : cw;
  const double och = m_owner ? m_owner->GetCharHeightPixels() : ch;
  const float e = float(Round(1.25 * cw)), g = float(Round(0.59 * ch));
  m_buttonWidth = float(Round(8.25 * ocw)) - 2 * e;
  m_buttonHeight = float(Round(3.364 * och)) - 2 * g;
  for (int i = 0; i < 4; ++i) {
    LMovraFullScreenButton& b = m_buttons[i];
    b.left = e + float(i) * (e + m_buttonWidth);
    b.top = g;
    b.right = b.left + m_buttonWidth;
    b.bottom = g + m_buttonHeight;
  }
  LMovraFullScreenButton& exit = m_buttons[4];
  exit.left = float(width) - e - m_buttonWidth;
  exit.top = g;
  exit.right = float(width) - e;
  exit.bottom = float(height) - g;
}

void LMovraFullScreenWindow::Enter() {
  if (!m_owner) return;
  m_mode.Enter(m_owner->GetNativeWindow());
  // Paint draws nothing until this is set, so it comes before the strip is shown.
  m_active = true;
  if (QWidget* view = GetOuterView()) {
    view->show();
    view->raise();
  }
  m_control.Invalidate();
}

void LMovraFullScreenWindow::Leave() {
  m_tipTimer.stop();
  HideTip();
  m_mode.Leave();
  m_active = false;
  if (QWidget* view = GetOuterView()) view->hide();
}

void LMovraFullScreenWindow::SetRecordingState() {
  m_buttons[0].enabled = false;
  m_buttons[1].enabled = m_buttons[2].enabled = true;
  m_control.Invalidate();
}

void LMovraFullScreenWindow::SetPausedState() {
  m_buttons[0].enabled = m_buttons[2].enabled = true;
  m_buttons[1].enabled = false;
  m_control.Invalidate();
}

void LMovraFullScreenWindow::SetStoppedState() {
  m_buttons[0].enabled = true;
  m_buttons[1].enabled = m_buttons[2].enabled = false;
  m_control.Invalidate();
}

void LMovraFullScreenWindow::SetButtonEnabled(int index, bool enabled) {
  if (index < 0 || index > 4) return;
  m_buttons[index].enabled = enabled;
  // Hover is otherwise recomputed only on mouse events, so a button disabled under a resting
  // pointer would keep its mark.
  if (!enabled) m_buttons[index].hovered = false;
  m_control.Invalidate();
}

void LMovraFullScreenWindow::SetTipText(int index, const char* text) {
  if (index < 0 || index > 4) return;
  snprintf(m_tips[index], sizeof(m_tips[index]), "%s", text ? text : "");
}

int LMovraFullScreenWindow::HitTest(float x, float y) const {
  for (int i = 0; i < 5; ++i) {
    const LMovraFullScreenButton& b = m_buttons[i];
    // Strict comparisons also mean that buttons not yet placed, with all edges 0, are never hit.
    if (x > b.left && x < b.right && y > b.top && y < b.bottom) return i;
  }
  return -1;
}

void LMovraFullScreenWindow::HideTip() {
  m_tipShown = false;
  m_tipButton = -1;
}

void LMovraFullScreenWindow::MouseMove(int x, int y) {
  // Each move restarts the wait, so the tip opens only after 500 ms without movement. Disabled
  // buttons get a tip too, but no hover or hand cursor.
  m_tipTimer.stop();
  HideTip();
  const int under = HitTest(float(x), float(y));
  for (int i = 0; i < 5; ++i) m_buttons[i].hovered = i == under && m_buttons[i].enabled;
  if (under >= 0) {
    m_tipTimer.start(500);
    m_tipButton = under;
    const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
    const float t = float(Round(1.25 * ch)), gap = float(Round(1.25 * cw));
    QFont font("Arial");
    // Paint must use this same font and size, or the width measured here no longer fits the text
    // drawn.
    font.setPixelSize(std::max(6, Round(ch)));
    const float width = 1.75f * float(QFontMetrics(font).horizontalAdvance(QString::fromUtf8(m_tips[under])));
    // Exit sits at the right edge, so its tip opens to the left of the pointer; the others open to
    // the right.
    const float left = under == 4 ? float(x) - gap - width : float(x) + gap;
    m_tipRect = QRectF(left, float(y) + t / 2, width, t);
  }
  if (QWidget* view = GetControlView(m_controlId))
    view->setCursor(under >= 0 && m_buttons[under].enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  m_control.Invalidate();
}

void LMovraFullScreenWindow::MouseUp(int x, int y) {
  m_tipTimer.stop();
  HideTip();
  const int under = HitTest(float(x), float(y));
  if (under >= 0 && m_buttons[under].enabled) {
    // States change before the owner has handled the command. Snapshot and Exit leave them alone.
    if (under == 0) SetRecordingState();
    if (under == 1) SetPausedState();
    if (under == 2) SetStoppedState();
    // Posted: the command may stop a recording, which runs the event loop
    // while the mouse event is still being handled.
    if (m_owner) m_owner->PostCommand(uint32_t(kCommands[under]));
  }
  m_control.Invalidate();
}

void LMovraFullScreenWindow::Paint(QPainter& p, int width, int height) {
  if (!m_active) return;
  // Placed again on each paint, so the hit rectangles match the size actually drawn.
  PlaceButtons(width, height);
  p.fillRect(QRect(0, 0, width, height), QColor(75, 75, 75));
  p.setPen(QPen(Qt::white, 1));
  // The half-pixel offset centres the one-pixel pen on the outermost pixels.
  p.drawRect(QRectF(0.5, 0.5, width - 1, height - 1));
  for (int i = 0; i < 5; ++i) {
    const LMovraFullScreenButton& b = m_buttons[i];
    const QRectF r(b.left, b.top, b.right - b.left, b.bottom - b.top);
    if (!b.enabled) {
      p.fillRect(r, QColor(64, 64, 64));
    } else {
      QLinearGradient gradient(r.topLeft(), r.bottomLeft());
      // Hover swaps the two ends of the gradient, which makes the button look lit from below.
      gradient.setColorAt(b.hovered ? 1 : 0, QColor(100, 100, 100));
      gradient.setColorAt(b.hovered ? 0 : 1, QColor(75, 75, 75));
      p.fillRect(r, gradient);
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    const double side = std::min(r.width(), r.height()) * 0.7;
    const QRectF glyph(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.setOpacity(b.enabled ? 1.0 : 0.5);
    LDrawRecordingGlyph(p, kGlyphs[i], true, kSmallStopped, false, glyph);
    p.setOpacity(1.0);
  }
  if (m_tipShown && m_tipButton >= 0) {
    QRectF tip = m_tipRect;
    // A tip that would run past the strip is moved up: in a 54 pixel strip, a 20 pixel tip at 50
    // moves to 34. It is drawn last so that it covers the buttons.
    if (tip.bottom() > height) tip.moveTop(std::max(0.0, double(height) - tip.height()));
    p.fillRect(tip, Qt::white);
    QFont font("Arial");
    font.setPixelSize(std::max(6, Round(GetCharHeightPixels())));
    p.setFont(font);
    p.setPen(QColor(48, 48, 48));
    p.drawText(tip, Qt::AlignCenter, QString::fromUtf8(m_tips[m_tipButton]));
  }
}

// ---------------------------------------------------------- control ---

void LMovraFullScreenBarControl::OnMouseEnter() {
  m_bar.m_tipTimer.stop();
  m_bar.HideTip();
}

void LMovraFullScreenBarControl::OnMouseMove(int x, int y) { m_bar.MouseMove(x, y); }

void LMovraFullScreenBarControl::OnMouseLeave() {
  m_bar.m_tipTimer.stop();
  m_bar.HideTip();
  // No further move arrives once the pointer is outside, so hover has to be cleared here.
  for (LMovraFullScreenButton& b : m_bar.m_buttons) b.hovered = false;
  Invalidate();
}

void LMovraFullScreenBarControl::OnLButtonUp(int x, int y) { m_bar.MouseUp(x, y); }

void LMovraFullScreenBarControl::OnPaint(LPaintContext& context) {
  if (QPainter* painter = context.GetPainter()) m_bar.Paint(*painter, m_width, m_height);
}

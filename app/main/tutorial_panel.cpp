/*
 * Draws a small banner with a close box and turns mouse input on it into numbered messages for the
 * dialog that owns it. The control works out its parts from its size, tracks hover and press state
 * against them, and sends a message through notify; the dialog's OnMessage then changes the
 * tooltip, opens the page or asks for the close. Closing on a click or on the timer goes through
 * PostClose, which defers it to the event loop, so the view is not destroyed inside its own mouse
 * handler.
 */
#include "app/main/tutorial_panel.h"

#include <QFont>
#include <QFontMetrics>
#include <QObject>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/services/service_hosts.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/gui_image.h"

namespace {

constexpr int kControlId = 1001;
const char kTip[] = "Watch getting started video tutorials for Movra";

}  // namespace

// Converts character widths to pixels, rounded to the nearest for positive values. Without a
// parent a width of 8 is assumed: 0.9 gives 7.2 + 0.5, cut to 7.
int MovraTutorialNowInvitePaintControl::X(double u) const {
  return static_cast<int>(u * (m_parent ? m_parent->GetCharWidthPixels() : 8.0) + 0.5);
}

int MovraTutorialNowInvitePaintControl::Y(double u) const {
  return static_cast<int>(u * (m_parent ? m_parent->GetCharHeightPixels() : 17.0) + 0.5);
}

// The close box is one character width square, centred vertically and as far from the right edge
// as from the top. With 8 x 17 pixel characters the panel is 208 x 51, so g = (51 - 8) / 2 = 21
// and the box spans 179 to 187 across and 21 to 29 down. The hit area widens that by 6 and 7
// pixels, to 173 to 193 and 14 to 36.
void MovraTutorialNowInvitePaintControl::LayoutParts() {
  const int a = X(0.9), b = X(1.0);
  textArea = LRectangle(a + b, 0, m_width - a - b, m_height);
  const int g = (m_height - b) / 2;
  closeBox = LRectangle(m_width - g - b, g, m_width - g, g + b);
  closeHitArea =
      LRectangle(closeBox.left - X(0.8), closeBox.top - Y(0.4), closeBox.right + X(0.8), closeBox.bottom + Y(0.4));
}

void MovraTutorialNowInvitePaintControl::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  QPainter& p = *painter;
  p.save();
  p.fillRect(0, 0, m_width, m_height, bannerHovered ? QColor(218, 81, 35) : QColor(198, 61, 15));
  const double scale = GetView() ? GetView()->devicePixelRatioF() : 1.0;
  // The text ends before the close box's hit area: where the title at 1.5
  // times the standard size would run into the box, it is set smaller (down
  // to the standard size) and shortened after that.
  const QRect text(textArea.left + 2, textArea.top,
                   std::max(0, std::min(textArea.right, closeHitArea.left) - textArea.left - 2), textArea.GetHeight());
  const QString title = QStringLiteral("Movra Tutorial");
  QFont shown;
  for (int tenths = 15; tenths >= 10; --tenths) {
    LGuiFont font;
    font.Create(nullptr, false, false, 0, kLGuiSystemFontSize * scale * tenths / 10.0);
    shown = font.GetQFont(p.device());
    if (QFontMetrics(shown, p.device()).horizontalAdvance(title) <= text.width()) break;
  }
  p.setFont(shown);
  p.setPen(Qt::white);
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(shown, p.device()).elidedText(title, Qt::ElideRight, text.width()));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::white, std::max(X(0.5), 1) * GetBackingScale()));
  p.drawLine(closeBox.left, closeBox.top, closeBox.right, closeBox.bottom);
  p.drawLine(closeBox.left, closeBox.bottom, closeBox.right, closeBox.top);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A 4 pixel pen is centred on its line, so a rectangle inset by 2 puts the frame on the
  // outermost 4 pixels.
  p.setPen(QPen(QColor(100, 100, 100), 4));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(2, 2, m_width - 4, m_height - 4));
  p.restore();
}

// The close box's hit area wins over the banner, so the two are not hovered together. The dialog
// hears only of banner changes, while a change of either repaints. The bounds are checked because
// a captured mouse can report positions outside the control.
void MovraTutorialNowInvitePaintControl::OnMouseMove(int x, int y) {
  LSetHandCursor();
  const bool close = closeHitArea.Contains(x, y);
  const bool banner = !close && x >= 0 && y >= 0 && x < m_width && y < m_height;
  const bool changed = close != closeHovered || banner != bannerHovered;
  closeHovered = close;
  if (banner != bannerHovered) {
    bannerHovered = banner;
    Send(1, banner ? 1 : 0);
  }
  if (changed) Invalidate();
}

void MovraTutorialNowInvitePaintControl::OnMouseLeave() {
  const bool was = bannerHovered;
  bannerHovered = closeHovered = false;
  if (was) Send(1, 0);
  Invalidate();
}

void MovraTutorialNowInvitePaintControl::OnLButtonDown(int x, int y) {
  closePressed = closeHitArea.Contains(x, y);
  SetCapture();
  m_captured = true;
}

// A click counts only when press and release fall on the same part; a release outside the control
// sends nothing. The capture is given up before any of these checks, so it ends on each path.
void MovraTutorialNowInvitePaintControl::OnLButtonUp(int x, int y) {
  if (!m_captured) return;
  m_captured = false;
  LReleaseMouseCapture();
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  const bool onClose = closeHitArea.Contains(x, y);
  if (closePressed && onClose) {
    Send(3, 0);
  } else if (!closePressed && !onClose) {
    Send(2, 0);
  }
}

MovraTutorialNowInviteDialog::MovraTutorialNowInviteDialog() : m_context(new QObject()) {
  m_control.notify = [this](int message, int value) { OnMessage(message, value); };
}

// Destroying the context first cancels a close still waiting in the event loop, which would
// otherwise run on a destroyed panel.
MovraTutorialNowInviteDialog::~MovraTutorialNowInviteDialog() {
  m_context.reset();
  ClosePanel();
}

void MovraTutorialNowInviteDialog::PostClose() {
  // After the event that asked: the panel's view is still handling it.
  QTimer::singleShot(0, m_context.get(), [this] { ClosePanel(); });
}

std::string MovraTutorialNowInviteDialog::GetTutorialAddress() {
  return LServiceUrl(LServiceHost::MainWeb, "/capture/tutorial.html");
}

// A panel that is already open stays where it is and counts as success. If the control cannot be
// created, the half-built window is destroyed, so a later call starts afresh.
bool MovraTutorialNowInviteDialog::Open(LWindow* owner, int x, int y) {
  if (IsWindow()) return true;
  const float cw = owner ? owner->GetCharWidthPixels() : 8, ch = owner ? owner->GetCharHeightPixels() : 17;
  const int width = int(cw * 26 + 0.5f), height = int(ch * 3 + 0.5f);
  if (!CreateBorderlessWindow(width, height, true, owner ? owner->GetHandle() : nullptr)) return false;
  if (!LCreatePaintControlView(this, kControlId, 0, 0, width, height) || !m_control.Create(this, kControlId)) {
    Destroy();
    return false;
  }
  m_control.UpdateSize();
  m_control.LayoutParts();
  if (QWidget* view = GetControlView(kControlId)) view->setToolTip(kTip);
  SetPosition(x, y);
  ShowModeless(owner, 0, true);
  // Clicks count once the panel is on screen.
  EnableControl(kControlId, true);
  // 60000 milliseconds: the minute after which OnTimer closes the panel.
  SetTimer(1, 60000);
  return true;
}

// May be reached twice, for instance by a click and the timer close together; the second call
// finds no window and does nothing more.
void MovraTutorialNowInviteDialog::ClosePanel() {
  KillAllTimers();
  if (IsWindow()) Destroy();
}

void MovraTutorialNowInviteDialog::OnTimer(int32_t id) {
  if (id == 1) PostClose();
}

void MovraTutorialNowInviteDialog::OnMessage(int message, int value) {
  switch (message) {
    case 1:
      // The tooltip belongs to the banner alone: moving onto the close box sends 0, which clears
      // it.
      if (QWidget* view = GetControlView(kControlId)) view->setToolTip(value == 1 ? kTip : "");
      break;
    case 2:
      // Without an address the page is not opened (the banner only shows
      // with one).
      if (const std::string address = GetTutorialAddress(); !address.empty())
        (void)LOpenURL(address.c_str());  // a failure is told in a box
      // The panel closes whether or not the page could be opened.
      PostClose();
      break;
    case 3:
      PostClose();
      break;
    default:
      break;
  }
}

/*
 * Shows one message at a time in a strip of its owner window and turns a completed click into a
 * command. ShowMessage stores texts, commands and colours and makes the view visible; painting
 * then lays the items out and records their rectangles, which the mouse methods use for hit
 * testing. Hovered and pressed item indices, with 3 for the close box, link the mouse methods to
 * the painting. CreateIn has to come first, because sizes, visibility and commands go through the
 * owner.
 */
#include "gui/paint/info_bar.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/window/window.h"

namespace {

// Adds a half and truncates, so it rounds to nearest for non-negative sizes only: 2.5 gives 3, but
// -1.2 gives 0.
int Round(double v) { return static_cast<int>(v + 0.5); }

// The button painter's colours: frame with and without the style flag,
// text with and without it.
const QColor kFrameOn(155, 138, 50), kFrameOff(185, 173, 111), kTextOn(0, 0, 0), kTextOff(185, 173, 111);

// The limit counts bytes, not characters, and strnlen reads no further than that; null gives an
// empty string.
std::string Copy259(const char* text) { return text ? std::string(text, strnlen(text, 259)) : std::string(); }

}  // namespace

bool LInfoBar::CreateIn(LWindow* owner, int id) {
  m_owner = owner;
  m_id = id;
  // The host view has to exist before Create binds to its id. Its 1 x 1 size is a placeholder
  // until the owner lays the bar out.
  if (!owner || !LCreatePaintControlView(owner, id, 0, 0, 1, 1) || !Create(owner, id)) return false;
  owner->ShowControl(id, false);
  return true;
}

int LInfoBar::GetBarHeight() const {
  if (!m_owner) return 0;
  // A character height of 16 gives 38 + 2 = 40 pixels. OnPaint centres its items with the same
  // 2.375 factor, so the two must change together.
  return Round(m_owner->GetCharHeightPixels() * 2.375) + 2;
}

void LInfoBar::ShowMessage(const char* message, const char* text1, int32_t command1, const char* text2,
                           int32_t command2, const char* text3, int32_t command3, int32_t closeCommand, int style) {
  // Resetting whole entries also drops the old areas, so a button of the previous message cannot
  // be hit.
  for (LInfoBarButton& b : m_buttons) b = LInfoBarButton{};
  m_style = style;
  const struct {
    uint8_t background[3], text[3], accent[4];
  } kStyles[3] = {{{255, 245, 131}, {0, 0, 0}, {155, 138, 50, 255}},
                  {{73, 162, 69}, {255, 255, 255}, {255, 255, 255, 185}},
                  {{230, 69, 69}, {255, 255, 255}, {255, 255, 255, 185}}};
  // An unknown style takes the notice colours, while GetStyle still returns the value passed in.
  const auto& colours = kStyles[style == 1 || style == 2 ? style : 0];
  memcpy(m_background, colours.background, 3);
  memcpy(m_text, colours.text, 3);
  memcpy(m_accent, colours.accent, 4);
  m_message = Copy259(message);
  // A program run by a test (MOVRA_MESSAGE_BOXES set, as for its boxes)
  // says on standard error what its bar shows.
  if (getenv("MOVRA_MESSAGE_BOXES")) {
    fprintf(stderr, "movra: info bar: %s\n", m_message.c_str());
    fflush(stderr);
  }
  const char* texts[3] = {text1, text2, text3};
  const int32_t commands[3] = {command1, command2, command3};
  for (int i = 0; i < 3; ++i)
    if (texts[i]) {
      m_buttons[i].text = Copy259(texts[i]);
      m_buttons[i].command = commands[i];
    }
  // Zero means that the close box only hides the bar, since OnLButtonUp sends positive commands
  // alone.
  m_closeCommand = closeCommand == -1 ? 0 : closeCommand;
  // The whole message as the tooltip: one cut short on screen stays readable.
  if (QWidget* view = GetView()) view->setToolTip(QString::fromUtf8(m_message.c_str()));
  Invalidate();
  if (!m_shown) {
    // Set before the hook runs, so that a layout asking IsShown already reserves room for the bar.
    // A message replacing a visible one needs no new layout.
    m_shown = true;
    if (m_owner) {
      m_owner->EnableControl(m_id, true);
      m_owner->ShowControl(m_id, true);
    }
    Relayout();
  }
}

void LInfoBar::Hide() {
  if (!m_shown) return;
  m_shown = false;
  // Forgotten here so that the next message does not start with an item drawn as pressed.
  m_hovered = m_pressed = -1;
  if (m_owner) {
    m_owner->EnableControl(m_id, false);
    m_owner->ShowControl(m_id, false);
  }
  Relayout();
}

void LInfoBar::Relayout() {
  if (m_relayout) m_relayout(m_relayoutContext);
}

// Works from right to left for the sizes and from left to right for the drawing: the close box
// fixes the right limit, the buttons reserve their widths, and the message gets what remains. The
// areas stored on the way are the ones ItemAt tests.
void LInfoBar::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter || !m_owner) return;
  QPainter& p = *painter;
  p.save();
  p.setBrush(Qt::NoBrush);
  const int W = m_width, H = m_height;
  const double cw = m_owner->GetCharWidthPixels(), ch = m_owner->GetCharHeightPixels();
  p.fillRect(0, 0, W, H, QColor(m_background[0], m_background[1], m_background[2]));
  p.setPen(QPen(QColor(145, 145, 145), std::max(1.0, GetBackingScale())));
  p.drawLine(0, 0, W, 0);
  if (!m_fontMade) {
    m_font.Create(nullptr, false, false, 0, kLGuiSystemFontSize * (GetView() ? GetView()->devicePixelRatioF() : 1.0));
    m_fontMade = true;
  }
  const QFont font = m_font.GetQFont(p.device());
  p.setFont(font);
  const QFontMetricsF metrics(font);
  // A pressed item is drawn one pixel down and right only while the pointer is on it; sliding off
  // lifts it again although m_pressed stays set.
  const auto pressedHere = [this](int item) { return m_hovered == item && m_pressed == item ? 1 : 0; };
  // Close box.
  const int s = Round(ch * 2.375);
  {
    const int d = pressedHere(3);
    const int y = (s - 1) / 2 + 1 + d;
    const int x = W - Round(cw * 2) + d;
    // With a character height of 16, s is 38 and the unpressed cross is 12 pixels wide and 12
    // high, from y 13 to 25.
    m_closeArea = LRectangle(x - s / 3, y - s / 6, x, y + s / 6);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(m_accent[0], m_accent[1], m_accent[2], m_accent[3]), 1));
    p.drawLine(m_closeArea.left, m_closeArea.top, m_closeArea.right, m_closeArea.bottom);
    p.drawLine(m_closeArea.left, m_closeArea.bottom, m_closeArea.right, m_closeArea.top);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  // Button widths.
  const double scale = GetBackingScale() > 0 ? GetBackingScale() : 1;
  int widths[3] = {0, 0, 0};
  int total = 0, count = 0;
  for (int i = 0; i < 3; ++i) {
    if (m_buttons[i].text.empty()) continue;
    const double text = metrics.horizontalAdvance(QString::fromUtf8(m_buttons[i].text.c_str()));
    // At scale 2 a text 20 pixels wide needs 28, so the minimum of 30 applies.
    widths[i] = static_cast<int>(std::max(15 * scale, text + 4 * scale));
    total += widths[i] + Round(cw * 1.25);
    ++count;
  }
  // The gap between message and buttons counts only when there are buttons; the drawing below adds
  // the same gaps, and both must agree for the group to stay centred.
  if (count) total += Round(cw * 2);
  const int closeLeft = m_closeArea.left;
  const int space = std::max(0, closeLeft - total - Round(cw * 2));
  const QString message = QString::fromUtf8(m_message.c_str());
  const double natural = metrics.horizontalAdvance(message);
  const int messageWidth = static_cast<int>(std::min<double>(natural, space));
  const QString shown = natural > space ? metrics.elidedText(message, Qt::ElideRight, space) : message;
  // Centres message and buttons as one group left of the close box. A message cut to the available
  // space leaves a margin of about one character width on each side.
  int x = (closeLeft - total - messageWidth) / 2;
  p.setPen(QColor(m_text[0], m_text[1], m_text[2]));
  // The two extra pixels make up for the fraction lost when the width was truncated, which could
  // otherwise clip the last letter.
  p.drawText(QRect(x, 0, messageWidth + 2, H), Qt::AlignLeft | Qt::AlignVCenter, shown);
  x += messageWidth;
  if (count) x += Round(cw * 2);
  for (int i = 0; i < 3; ++i) {
    LInfoBarButton& b = m_buttons[i];
    if (b.text.empty()) continue;
    x += Round(cw * 1.25);
    const int d = pressedHere(i);
    const int h = std::min(Round(ch * 1.23), Round(ch * 1.9));
    const int top = (s - 1) / 2 + 1 + d - h / 2;
    const int left = x + d;
    p.fillRect(left + 1, top + 1, widths[i] - 2, h - 2, QColor(245, 245, 245));
    p.setPen(b.style ? kFrameOn : kFrameOff);
    // A one-pixel outline covers one pixel more than the size given to drawRect, hence the minus
    // one.
    p.drawRect(left, top, widths[i] - 1, h - 1);
    p.setPen(b.style ? kTextOn : kTextOff);
    p.drawText(QRect(left, top, widths[i], h), Qt::AlignCenter, QString::fromUtf8(b.text.c_str()));
    b.area = LRectangle(left, top, left + widths[i], top + h);
    x += widths[i];
  }
  p.restore();
}

int LInfoBar::ItemAt(int x, int y) const {
  for (int i = 0; i < 3; ++i)
    if (!m_buttons[i].text.empty() && m_buttons[i].area.Contains(x, y)) return i;
  return m_closeArea.Contains(x, y) ? 3 : -1;
}

int32_t LInfoBar::CommandOfItem(int item) const {
  // Any index outside 0 to 3 gives -1, which is not sent.
  return item == 3 ? m_closeCommand : item >= 0 && item < 3 ? m_buttons[item].command : -1;
}

void LInfoBar::OnMouseMove(int x, int y) {
  const int item = ItemAt(x, y);
  if (item != m_hovered) {
    m_hovered = item;
    Invalidate();
  }
}

void LInfoBar::OnMouseLeave() {
  if (m_hovered != -1) {
    m_hovered = -1;
    Invalidate();
  }
}

void LInfoBar::OnLButtonDown(int x, int y) {
  // Hover is set as well, so the item looks pressed even if no move came before the press.
  m_pressed = m_hovered = ItemAt(x, y);
  Invalidate();
}

void LInfoBar::OnLButtonUp(int x, int y) {
  const int item = ItemAt(x, y);
  // A click counts only if press and release hit the same item: pressing button 0 and releasing on
  // button 1 sends nothing and leaves the bar up.
  const bool same = item != -1 && item == m_pressed;
  m_pressed = -1;
  if (!same) {
    m_hovered = -1;
    Invalidate();
    return;
  }
  const int32_t command = CommandOfItem(item);
  // The command was read beforehand because the relayout hook may change the bar. Hiding comes
  // before sending, so a message shown by the command's handler stays visible.
  Hide();
  if (command > 0 && m_owner) m_owner->SendCommand(uint32_t(command));
}

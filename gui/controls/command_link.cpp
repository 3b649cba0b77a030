// The command-link button: a custom-drawn answer of a prompt with an
// enlarged title behind a bullet and a smaller wrapped note below; it
// highlights under the mouse and queues its id to the window on release.
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>
#include <cstring>

#include "gui/controls/command_link.h"
#include "gui/window/control_commands.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {

// Menu-accelerator ampersands removed ("&&" keeps one); at most 259 bytes.
void CopyLabel(char* out, const char* text) {
  size_t n = 0;
  // Stopping at 259 leaves the last byte of a 260-byte buffer for the terminator. Null text gives
  // an empty label.
  for (const char* p = text ? text : ""; *p && n < 259; ++p) {
    if (*p == '&') {
      // A single ampersand is dropped and the next character is kept as usual; of a pair, the
      // second is copied. "A&&B &C" becomes "A&B C". Reading p[1] stays inside the string, as p is
      // not at its terminator.
      if (p[1] != '&') continue;
      ++p;
    }
    out[n++] = *p;
  }
  out[n] = 0;
}

// Lays the text out line by line and adds up the line heights. Empty text must give 0, so that a
// button without a note reserves no line for it.
double WrappedTextHeight(const QFont& font, const QString& text, double width) {
  if (text.isEmpty()) return 0;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides where this line ends, so it has to be set before createLine() starts the
    // next one.
    line.setLineWidth(width);
    height += line.height();
  }
  layout.endLayout();
  return height;
}

}  // namespace

// The view Qt knows, joined to the object that draws and reacts. The view owns that object and
// deletes it when it is destroyed itself, so pointers to the button are valid only as long as the
// view and must not be deleted elsewhere.
class LCocoaCommandLinkButton : public LCocoaPaintControlImpl {
 public:
  LCocoaCommandLinkButton(const LPointRect& frame, int64_t id, LWindow* window, QWidget* parent)
      : LCocoaPaintControlImpl(frame, id, window, parent) {}
  ~LCocoaCommandLinkButton() override { delete button; }
  LCommandLinkButton* button = nullptr;
};

LCommandLinkButton::~LCommandLinkButton() = default;

// The view with this id must already exist in the window, otherwise nothing is set and the result
// is false.
bool LCommandLinkButton::Create(LWindow* window, int id, const char* title, const char* note) {
  if (!window || !window->GetControlView(id)) return false;
  CopyLabel(m_title, title);
  CopyLabel(m_note, note);
  return LPaintControl::Create(window, id);
}

QFont LCommandLinkButton::FontOf(double factor) const {
  QFont font = GetView() ? GetView()->font() : QFont();
  // Qt reports -1 for a font sized in pixels, so 13 stands in. A 12 point font with factor 1.25
  // and a backing scale of 2 gives 30.
  const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 13;
  font.setPointSizeF(points * factor * GetBackingScale());
  return font;
}

// Computes the size that fits what OnPaint draws, with the same fonts, factors and gaps, so a
// change to one must be made in the other. The height holds three equal gaps: above the title,
// between title and note, and below the note. Without a parent window both results are 0.
void LCommandLinkButton::Measure(int* width, int* height) {
  *width = *height = 0;
  LWindow* window = GetParent();
  if (!window) return;
  const float cw = window->GetCharWidthPixels();
  const float ch = window->GetCharHeightPixels();
  const QFont titleFont = FontOf(1.25);
  const QFont noteFont = FontOf(0.85);
  const double tw = std::ceil(QFontMetricsF(titleFont).horizontalAdvance(QString::fromUtf8(m_title)));
  const double th = std::ceil(WrappedTextHeight(titleFont, QString::fromUtf8(m_title), tw));
  const double nw = std::ceil(QFontMetricsF(noteFont).horizontalAdvance(QString::fromUtf8(m_note)));
  // The note gets its own width plus some slack, up to a limit beyond which it wraps and adds
  // height instead. If the slack were 6 and the limit 248, a note 100 wide would get 106 and one
  // 500 wide would get 248.
  const double box = std::min<double>(DluToPixelsX(1.5) + nw, DluToPixelsX(62));
  const double nh = std::ceil(WrappedTextHeight(noteFont, QString::fromUtf8(m_note), box));
  *width = static_cast<int>(std::max(box, tw) +
                            2 * (DluToPixelsX(1.2) + DluToPixelsX(0.25) + LWindow::CharCellPixels(cw, 1.25f)));
  *height = static_cast<int>(th + nh + 2 * DluToPixelsX(0.25) + 3 * LWindow::CharCellPixels(ch, 0.59f));
}

// Draws from back to front: hover background, frame, bullet, title, underline, note. Positions
// build on each other, so moving the bullet or the title moves what follows.
void LCommandLinkButton::OnPaint(LPaintContext& context) {
  LWindow* window = GetParent();
  QPainter* painter = context.GetPainter();
  if (!window || !painter) return;
  const float cw = window->GetCharWidthPixels();
  const float ch = window->GetCharHeightPixels();
  const bool dark = window->UsesDarkTheme();
  const int W = GetWidth();
  const int H = GetHeight();
  const int e = DluToPixelsX(0.25);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  // No background is filled unless the mouse is over the button; the pressed state merely changes
  // its colours.
  if (m_hover) {
    const QRectF area(e, e, W - 2 * e, H - 2 * e);
    if (dark) {
      QLinearGradient gradient(area.topLeft(), area.bottomLeft());
      // Pressing reverses the shading: 100 at the top to 75 at the bottom becomes 64 to 92, which
      // makes the button look pushed in.
      gradient.setColorAt(0, m_pressed ? QColor(64, 64, 64) : QColor(100, 100, 100));
      gradient.setColorAt(1, m_pressed ? QColor(92, 92, 92) : QColor(75, 75, 75));
      painter->fillRect(area, gradient);
    } else {
      const int g = m_pressed ? 200 : 225;
      painter->fillRect(area, QColor(g, g, g));
    }
  }
  const QPalette palette = GetView() ? GetView()->palette() : QPalette();
  painter->setPen(QPen(m_hover || m_pressed ? palette.color(QPalette::Shadow) : palette.color(QPalette::Midlight), 1));
  painter->setBrush(Qt::NoBrush);
  // The half points centre the one-pixel pen on whole pixels, so straight edges stay sharp. With W
  // = 100 the sides run at 0.5 and 98.5.
  painter->drawRoundedRect(QRectF(QPointF(0.5, 0.5), QPointF(W - 1.5, H - 1.5)), e, e);

  const QFont titleFont = FontOf(1.25);
  const QString title = QString::fromUtf8(m_title);
  const double tw = std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title));
  const double th = std::ceil(WrappedTextHeight(titleFont, title, tw));
  const double c = DluToPixelsX(1.2);
  const double bx = e + LWindow::CharCellPixels(cw, 1.25f);
  const double ty = e + LWindow::CharCellPixels(ch, 0.59f);
  // Centres the bullet on the title's height: with ty 10, th 20 and c 8 it starts at 16.
  const double by = ty + (th - c) / 2;
  painter->setPen(Qt::NoPen);
  painter->setBrush(dark ? QColor(200, 200, 200) : QColor(64, 64, 64));
  painter->drawEllipse(QRectF(bx, by, c, c));
  const QColor text = dark ? QColor(Qt::white) : palette.color(QPalette::WindowText);
  const double tx = bx + c + LWindow::CharCellPixels(cw, 1.25f);
  painter->setFont(titleFont);
  painter->setPen(text);
  // The extra pixel each way keeps rounding from cutting the title's edge, as drawText clips to
  // its rectangle.
  painter->drawText(QRectF(tx, ty, tw + 1, th + 1), Qt::AlignLeft | Qt::AlignTop, title);
  if (m_hover || m_pressed) painter->drawLine(QPointF(tx, ty + th), QPointF(tx + tw, ty + th));

  const QFont noteFont = FontOf(0.85);
  const QString note = QString::fromUtf8(m_note);
  const double nw = std::ceil(QFontMetricsF(noteFont).horizontalAdvance(note));
  // The same width as in Measure, so the note wraps at the same places and fits the height
  // reserved for it.
  const double box = std::min<double>(DluToPixelsX(1.5) + nw, DluToPixelsX(62));
  const double nh = std::ceil(WrappedTextHeight(noteFont, note, box));
  painter->setFont(noteFont);
  painter->setPen(dark ? QColor(Qt::white) : palette.color(QPalette::WindowText));
  painter->drawText(QRectF(tx + DluToPixelsX(1.5), ty + th + LWindow::CharCellPixels(ch, 0.59f), box, nh),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note);
  painter->restore();
}

void LCommandLinkButton::OnMouseEnter() {
  m_hover = true;
  Invalidate();
}

void LCommandLinkButton::OnMouseLeave() {
  // Leaving the button cancels a press.
  m_hover = m_pressed = false;
  Invalidate();
}

void LCommandLinkButton::OnLButtonDown(int x, int y) {
  (void)x, (void)y;
  // A press only arms the button; the command waits for the release.
  m_pressed = true;
  Invalidate();
}

void LCommandLinkButton::OnLButtonUp(int x, int y) {
  (void)x, (void)y;
  // Leaving the button has already cleared m_pressed, so a release after dragging out sends
  // nothing. The lines below still use this object, so the command must be queued and not handled
  // here, where a handler could destroy the button.
  if (m_pressed && GetParent() && GetView()) GetParent()->PostCommand(static_cast<uint32_t>(LGetViewTag(GetView())));
  m_pressed = false;
  Invalidate();
}

// The view is made first because Create looks it up by id. The window's handle is its Qt parent
// and the view owns the button, so the caller frees neither.
LCommandLinkButton* LCreateCommandLinkButton(LWindow* window, int32_t id, const char* title, const char* note) {
  if (!window || !window->GetHandle()) return nullptr;
  auto* view = new LCocoaCommandLinkButton({0, 0, 500, 30}, id, window, window->GetHandle());
  view->show();
  view->button = new LCommandLinkButton();
  view->button->Create(window, id, title, note);
  return view->button;
}

LViewRef LWindow::CreateCommandLinkButton(int32_t id, const char* title, const char* note) {
  LCommandLinkButton* button = LCreateCommandLinkButton(this, id, title, note);
  return button ? LGetDlgItem(m_contentView, id) : nullptr;
}

void LWindow::GetCommandLinkButtonSize(int32_t id, int* width, int* height) {
  *width = *height = 0;
  // An unknown id or a control of another kind leaves both sizes at 0. The two pointers themselves
  // must not be null.
  auto* view = dynamic_cast<LCocoaCommandLinkButton*>(LGetDlgItem(m_contentView, id));
  if (view && view->button) view->button->Measure(width, height);
}

/*
 * Draws a row of tabs above one row of buttons and turns mouse input into commands for the owner
 * window. Attach copies the caller's descriptions into a model of tabs and buttons. The layout
 * steps store pixel positions there, painting runs them first, and the mouse handlers test against
 * the stored positions. A button posts its command, while a tab change sends one. Buttons that
 * don't fit move to a menu behind an overflow button. The handle class at the end forwards to a
 * heap object, which must be created before the toolbar can be attached.
 */
#include "gui/paint/tabbed_toolbar.h"

#include <QDateTime>
#include <QMenu>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/window/menu.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {

const QColor kTabRowBackground(48, 48, 48);
const QColor kTabRowLine(92, 92, 92);
const QColor kSeparator(160, 160, 160);
const QColor kSelectedOutline(92, 92, 92), kSelectedFill(75, 75, 75);
const QColor kHoverOutline(0, 137, 255), kHoverFill(85, 170, 255);
const QColor kArrow(205, 205, 205);
const QColor kOutlinePen(160, 160, 160);
constexpr int kHelpImage = 354;
const char kHelpTip[] = "Show the program help pages";

// Cuts toward zero, so callers that want rounding add 0.5 first.
int Truncate(double v) { return static_cast<int>(v); }

// True for buttons that carry a command of their own. Lookups by command use it, so that
// separators, spacers and the overflow button never match.
bool IsNormalButton(const LTabbedToolBarButton& b) { return !b.overflow && !(b.flags & (kLTBSeparator | kLTBSpacer)); }

// The right and bottom edges are excluded, so neighbours share no pixel: a button at x = 0 with
// width 64 owns 0 to 63, and the next one starts at 64.
bool Inside(const LTabbedToolBarButton& b, int x, int y) {
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

}  // namespace

// Maps a style number from the descriptions to a set of flags that the rest of the code tests one
// by one. Style 8, for example, becomes checkable, radio and split at once. A number not listed
// gives a plain button.
uint32_t LTabbedToolBarFlagsOfStyle(uint8_t style) {
  switch (style) {
    case 5:
      return kLTBSpacer;
    case 6:
      return kLTBSeparator;
    case 7:
    case 14:
      return kLTBCheckable | kLTBRadio;
    case 8:
      return kLTBCheckable | kLTBRadio | kLTBSplit;
    case 9:
      return kLTBCheckable | kLTBRadio | kLTBMenu;
    case 10:
    case 15:
      return kLTBCheckable;
    case 3:
    case 11:
      return kLTBSplit;
    case 17:
      return kLTBCheckable | kLTBSplit;
    case 16:
      return kLTBMenu;
    case 18:
      return kLTBCheckable | kLTBMenu;
    default:
      return kLTBPlain;
  }
}

LTabbedToolBarPrivate::LTabbedToolBarPrivate() = default;

// The timer's callback uses this object, so the timer is stopped and freed first. Then the tooltip
// is taken off the view.
LTabbedToolBarPrivate::~LTabbedToolBarPrivate() {
  if (resetTimer) resetTimer->stop();
  resetTimer.reset();
  SetTooltip("");
}

// Converts a width in character widths to whole pixels, rounded. With characters 8 pixels wide,
// X(0.4) is 3 and X(1.875) is 15. Without an owner, a width of 8 times the scale stands in.
int LTabbedToolBarPrivate::X(double u) const {
  return Truncate(u * (owner ? owner->GetCharWidthPixels() : 8.0 * s) + 0.5);
}

// The same for heights: with characters 17 pixels high, Y(16.0 / 17.0) is 16.
int LTabbedToolBarPrivate::Y(double u) const {
  return Truncate(u * (owner ? owner->GetCharHeightPixels() : 17.0 * s) + 0.5);
}

// The font is resolved for the view, and the width is rounded up so that a fraction of a pixel
// doesn't cut the last letter.
int LTabbedToolBarPrivate::TextWidth(const LGuiFont& font, const std::string& text) const {
  if (text.empty()) return 0;
  const QFontMetricsF metrics(font.GetQFont(GetView()));
  return static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromUtf8(text.c_str()))));
}

// Derives the fixed sizes from the backing scale. At scale 1 the tab row is 26 pixels and the
// button row 32 + 26 + 1 = 59. At 1.5 they are 39 and 48 + 39 + 1 = 88. Each product is cut
// separately, so the sums stay whole pixels. Must run again whenever the scale changes.
void LTabbedToolBarPrivate::ComputeMetrics() {
  s = owner ? owner->GetBackingScale() : 1.0;
  // Other code divides by the scale, so zero or a negative value becomes 1.
  if (s <= 0) s = 1;
  tabRow = Truncate(26 * s);
  topInset = Truncate(2 * s);
  tabBody = tabRow - topInset;
  buttonRow = Truncate(32 * s) + Truncate(26 * s) + 1;
  minTabWidth = Truncate(74 * s);
  tabGap = Truncate(4 * s);
  helpSize = Y(16.0 / 17.0);
}

// Builds the model, then the view, then the fonts and shortcuts. The descriptions end at an entry
// with a null name, and a null list is accepted. Strings are copied. On false the tabs are already
// filled, but fonts and shortcuts are not set.
bool LTabbedToolBarPrivate::Attach(LWindow* window, const LToolBarTab* descriptions, const LKeyToCommandMap* keys,
                                   int keyCount, int id) {
  owner = window;
  controlId = id;
  (void)helpImage.Load(kHelpImage);
  ComputeMetrics();
  tabs.clear();
  // Index 0 is taken by an entry with flag 0x02, which layout, painting and hit tests pass over.
  // The caller's first description therefore becomes tab 1.
  LTabbedToolBarTab file;
  file.name = "File";
  file.flags = 0x02;
  tabs.push_back(std::move(file));
  for (const LToolBarTab* d = descriptions; d && d->name; ++d) {
    LTabbedToolBarTab tab;
    tab.command = d->command;
    tab.name.assign(d->name, strnlen(d->name, 259));
    for (int i = 0; i < d->count; ++i) {
      const LToolBarItem& item = d->items[i];
      LTabbedToolBarButton b;
      b.command = item.command;
      b.imageId = static_cast<int16_t>(item.imageId);
      if (item.caption) b.label.assign(item.caption, strnlen(item.caption, 259));
      if (item.tooltip) b.tooltip.assign(item.tooltip, strnlen(item.tooltip, 259));
      b.flags = LTabbedToolBarFlagsOfStyle(item.style);
      tab.buttons.push_back(std::move(b));
    }
    // Each tab ends in a spacer followed by the overflow button. LayoutButtons relies on this
    // order: it measures the row up to the spacer and takes the last element as the overflow
    // button.
    LTabbedToolBarButton spacer;
    spacer.flags = kLTBSpacer;
    tab.buttons.push_back(std::move(spacer));
    LTabbedToolBarButton more;
    more.tooltip = "Show the hidden options";
    more.hidden = true;
    more.overflow = true;
    tab.buttons.push_back(std::move(more));
    tabs.push_back(std::move(tab));
  }
  // Starts on the first described tab. With no descriptions, index 0 stays selected and there are
  // no buttons to show.
  selected = tabs.size() > 1 ? 1 : 0;
  if (!window || !LCreatePaintControlView(window, id, 0, 0, 1, 1) || !Create(window, id)) return false;
  CreateFonts();
  // The earlier of two rows naming one command wins: walk backwards. A row
  // whose key an earlier row takes runs nothing: it shows no key.
  for (int i = keyCount - 1; keys && i >= 0; --i) {
    if (LKeyRowIsShadowed(keys, size_t(i))) continue;
    for (LTabbedToolBarTab& tab : tabs)
      for (LTabbedToolBarButton& b : tab.buttons)
        if (IsNormalButton(b) && b.command == keys[i].command) {
          b.shortcut = keys[i].key;
          char text[260];
          b.shortcut.GetText(text);
          b.shortcutText = text;
        }
  }
  return true;
}

// Sizes are multiplied by the view's pixel ratio because the toolbar is laid out in pixels. That
// is why the fonts are made anew when the scale changes.
void LTabbedToolBarPrivate::CreateFonts() {
  // The standard size for the tabs, 0.9 times it for the button labels.
  const double scale = GetView() ? GetView()->devicePixelRatioF() : 1.0;
  tabFont.Create(nullptr, false, false, 0, kLGuiSystemFontSize * scale);
  buttonFont.Create(nullptr, false, false, 0, kLGuiSystemFontSize * scale * 0.9);
}

// Returns null for index 0 as well as for an index out of range, so callers need one test before
// they touch the buttons. The pointer goes into the tabs vector and is valid until that vector
// changes.
LTabbedToolBarTab* LTabbedToolBarPrivate::Selected() {
  if (selected <= 0 || selected >= int(tabs.size())) return nullptr;
  return &tabs[size_t(selected)];
}

// Collects the buttons of all tabs, since one command may appear on several. Setters change each
// match, and getters read the first one in tab order.
std::vector<LTabbedToolBarButton*> LTabbedToolBarPrivate::Matches(int32_t command) {
  std::vector<LTabbedToolBarButton*> out;
  for (LTabbedToolBarTab& tab : tabs)
    for (LTabbedToolBarButton& b : tab.buttons)
      if (IsNormalButton(b) && b.command == command) out.push_back(&b);
  return out;
}

// Sets width and position of the tabs for the current view width. Needs the metrics and fonts, and
// leaves behind the limit that painting and hit tests use.
void LTabbedToolBarPrivate::LayoutTabs() {
  // Room for the help button with half a character on both sides: a view 800 wide with a help size
  // of 16 and characters of 8 gives 800 - 16 - 8 = 776.
  rightLimit = m_width - helpSize - 2 * X(0.5);
  int total = 0, shown = 0;
  for (LTabbedToolBarTab& tab : tabs) {
    tab.shrink = 0;
    if (tab.flags & 0x02) continue;
    const int natural = TextWidth(tabFont, tab.name) + Truncate(8 * s);
    // A name 40 pixels wide gives 48, below the minimum of 74 at scale 1, so the tab becomes 74 +
    // 2 * 3 = 80 wide.
    tab.width = std::max(minTabWidth, natural) + 2 * X(0.4);
    total += tab.width;
    ++shown;
  }
  int excess = total + tabGap * std::max(0, shown - 1) - rightLimit;
  // Tabs give up room from the right end, each down to its text plus 8 pixels. With three tabs of
  // 80, names of 40 and an excess of 48, the last gives 32, the middle one 16 and the first
  // nothing. Once all are at their floor, any excess left stays.
  for (size_t i = tabs.size(); excess > 0 && i-- > 0;) {
    LTabbedToolBarTab& tab = tabs[i];
    if (tab.flags & 0x02) continue;
    const int give = std::min(excess, std::max(0, tab.width - (TextWidth(tabFont, tab.name) + 8)));
    tab.shrink = give;
    tab.width -= give;
    excess -= give;
  }
  // Positions follow from the final widths, so this comes after the shrinking. The first shown tab
  // starts one gap from the left edge.
  const LTabbedToolBarTab* previous = nullptr;
  for (LTabbedToolBarTab& tab : tabs) {
    if (tab.flags & 0x02) continue;
    tab.x = previous ? tabGap + previous->x + previous->width : tabGap;
    previous = &tab;
  }
  // A selection on a skipped tab moves to the nearest shown one to the right, or else to the left.
  // No command is sent for it. If no tab is shown, the selection stays.
  if (selected >= 0 && selected < int(tabs.size()) && (tabs[size_t(selected)].flags & 0x02)) {
    int next = -1;
    for (int i = selected + 1; i < int(tabs.size()) && next < 0; ++i)
      if (!(tabs[size_t(i)].flags & 0x02)) next = i;
    for (int i = selected - 1; i >= 0 && next < 0; --i)
      if (!(tabs[size_t(i)].flags & 0x02)) next = i;
    if (next >= 0) selected = next;
  }
}

// Lays out the selected tab in four passes: which separators show, widths, positions, and which
// buttons fit. For normal buttons the hidden flag is input and the inRow flag is the result. Later
// passes depend on earlier ones, since hidden buttons take no room.
void LTabbedToolBarPrivate::LayoutButtons() {
  LTabbedToolBarTab* tab = Selected();
  if (!tab) return;
  std::vector<LTabbedToolBarButton>& buttons = tab->buttons;
  // Separators and the spacer: shown only with a visible button after them
  // before the next one; the leftmost is hidden when nothing precedes it.
  bool seen = false;
  // Going backwards, each separator knows whether a visible button follows. For A, separator,
  // separator, B, the right separator sees B and shows, then clears the mark, so the left one is
  // hidden.
  for (size_t i = buttons.size(); i-- > 0;) {
    LTabbedToolBarButton& b = buttons[i];
    if (b.overflow) continue;
    if (b.flags & kLTBSeparator) {
      b.hidden = !seen;
      seen = false;
    } else if (b.flags & kLTBSpacer) {
      if (seen) b.hidden = false;
      seen = false;
    } else if (!b.hidden) {
      seen = true;
    }
  }
  // Hides what stands before the first visible button, so the row doesn't open with a separator.
  for (LTabbedToolBarButton& b : buttons) {
    if (b.overflow) continue;
    if (IsNormalButton(b) && !b.hidden) break;
    if (!b.hidden) b.hidden = true;
  }
  // Widths.
  for (LTabbedToolBarButton& b : buttons) {
    if (b.flags & (kLTBSeparator | kLTBSpacer)) {
      b.width = Truncate(10 * s);
    } else if (b.overflow) {
      b.width = Truncate(22 * s);
    } else {
      const int label = TextWidth(buttonFont, b.label);
      // At scale 1 with characters of 8, the least width is 4 * 8 + 32 = 64. A label of 30 needs
      // 46 and gets 64, and a label of 60 gets 76.
      int w = std::max(Truncate(4 * (owner ? owner->GetCharWidthPixels() : 8 * s) + 32 * s), X(2) + label);
      if (b.flags & kLTBMenu) w += X(1.875);
      if (b.flags & kLTBSplit) {
        // The arrow part of a split button first uses up spare room beside a short label. A label
        // of 30 has 18 to spare, so the width is 64 + 15 - 18 = 61. A label of 60 has none, and
        // its width grows from 76 to 91.
        const int slack = std::clamp(w - (X(2) + label), 0, X(2.5));
        w += X(1.875) - slack;
      }
      b.width = w;
    }
  }
  // A hidden button gets the x of the one after it and adds nothing. The walk ends at the spacer,
  // whose x marks the end of the visible content.
  int x = 0, spacerX = -1;
  for (LTabbedToolBarButton& b : buttons) {
    if (b.overflow) continue;
    if (b.flags & kLTBSpacer) {
      spacerX = x;
      b.x = x, b.y = tabRow, b.height = buttonRow - 2;
      break;
    }
    b.x = x, b.y = tabRow, b.height = buttonRow - 2;
    if (!b.hidden) x += b.width;
  }
  if (spacerX < 0) spacerX = x;
  LTabbedToolBarButton& more = buttons.back();
  more.x = m_width - 1 - Truncate(22 * s);
  more.y = tabRow;
  more.height = buttonRow;
  // The overflow button shows once the content reaches its left edge. The fit test below uses the
  // same edge, so a button that doesn't fit has a menu to go to. In a view 800 wide at scale 1
  // that edge is 777: content ending at 776 fits, and at 777 the overflow button appears.
  more.hidden = !(more.x <= spacerX);
  more.inRow = !more.hidden;
  for (LTabbedToolBarButton& b : buttons) {
    if (b.overflow) continue;
    if (b.flags & kLTBSpacer) {
      b.inRow = false;
      break;
    }
    const bool fits = !b.hidden && b.x + b.width < more.x;
    // A button that leaves the row is no longer painted or hit, so its hover and pressed marks are
    // dropped here.
    if (!fits && b.inRow) b.hover = b.pressed = b.tooltipShown = false;
    b.inRow = fits;
  }
}

// Layout runs inside the paint, so what is drawn and what the mouse handlers test come from the
// same positions. Tabs come first because they set the limit that places the help button.
void LTabbedToolBarPrivate::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  const int W = m_width;
  p.fillRect(0, 0, W, tabRow, kTabRowBackground);
  LayoutTabs();
  p.setPen(kTabRowLine);
  p.drawLine(0, tabRow - 1, W, tabRow - 1);
  p.setFont(tabFont.GetQFont(p.device()));
  const int inset = X(0.4);
  const int si = std::max(1, Truncate(s));
  for (int i = 0; i < int(tabs.size()); ++i) {
    LTabbedToolBarTab& tab = tabs[size_t(i)];
    if (tab.flags & 0x02) continue;
    const bool isSelected = i == selected;
    const bool isHovered = i == hoveredTab && !isSelected;
    if (isSelected || isHovered) {
      const QColor fill = isSelected ? kSelectedFill : kHoverFill;
      const QColor outline = isSelected ? kSelectedOutline : kHoverOutline;
      p.fillRect(tab.x + si, 3 * si, tab.width - si, tabRow - 2 * si, fill);
      p.setPen(outline);
      // Draws the left, top and right sides and leaves the bottom open.
      const QPoint edge[4] = {QPoint(tab.x + si, tabRow - 2 * si), QPoint(tab.x + si, 2 * si),
                              QPoint(tab.x + tab.width - 1, 2 * si), QPoint(tab.x + tab.width - 1, tabRow - si)};
      p.drawPolyline(edge, 4);
    }
    QColor label(255, 255, 255);
    // In soft mode the labels are grey, apart from a hovered tab, until the first press on a tab
    // ends the mode.
    if (softTab == 0 && !isHovered) label = QColor(150, 150, 150);
    p.setPen(label);
    p.drawText(QRect(tab.x + inset, 0, std::max(0, tab.width - 2 * inset), tabRow), Qt::AlignCenter,
               QString::fromUtf8(tab.name.c_str()));
  }
  // The share strip's place: its owner draws it; here it only decides room.
  helpX = rightLimit + X(0.5);
  helpY = (tabRow - helpSize) / 2;
  // Without a loaded image, a circle with a question mark is drawn instead. Smoothing is on for
  // the circle alone, because the lines drawn afterwards are meant to fall on whole pixels.
  if (helpImage.source.IsValid()) {
    const LGuiCocoaImage& image = helpPressed && helpInside ? helpImage.darkened : helpImage.source;
    image.Draw(p, float(helpX), float(helpY), float(helpSize), float(helpSize));
  } else {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(helpPressed && helpInside ? QColor(140, 140, 140) : QColor(205, 205, 205), std::max(1.0, s)));
    p.drawEllipse(QRectF(helpX + 0.5, helpY + 0.5, helpSize - 1, helpSize - 1));
    QFont font = tabFont.GetQFont(p.device());
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(helpX, helpY, helpSize, helpSize), Qt::AlignCenter, "?");
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  LayoutButtons();
  QLinearGradient gradient(0, tabRow, 0, tabRow + buttonRow);
  gradient.setColorAt(0, QColor(75, 75, 75));
  gradient.setColorAt(1, QColor(48, 48, 48));
  p.fillRect(0, tabRow, W, buttonRow, gradient);
  p.setPen(Qt::black);
  p.drawLine(0, tabRow + buttonRow - 1, W, tabRow + buttonRow - 1);
  if (LTabbedToolBarTab* tab = Selected()) {
    p.setFont(buttonFont.GetQFont(p.device()));
    for (size_t i = tab->buttons.size(); i-- > 0;) {
      LTabbedToolBarButton& b = tab->buttons[i];
      // Buttons that didn't fit have inRow cleared by the layout just done and are left to the
      // overflow menu.
      if (b.hidden || (b.flags & kLTBSpacer) || !b.inRow) continue;
      PaintButton(p, b);
    }
  }
  p.restore();
}

// Paints the raised or sunken background. Position and width are passed apart from the button so
// that a split button can have its arrow part drawn alone. Top and height come from the button.
void LTabbedToolBarPrivate::PaintLook(QPainter& p, const LTabbedToolBarButton& b, bool pressedLook, int x, int w) {
  const int y = b.y, h = b.height;
  QLinearGradient gradient(0, y, 0, y + h);
  if (pressedLook) {
    gradient.setColorAt(0, QColor(51, 51, 51));
    gradient.setColorAt(0.5, QColor(75, 75, 75));
    gradient.setColorAt(1, QColor(51, 51, 51));
  } else {
    gradient.setColorAt(0, QColor(75, 75, 75));
    gradient.setColorAt(1, QColor(57, 57, 57));
  }
  p.fillRect(x + 1, y + 1, w - 2, h - 2, gradient);
  p.setPen(pressedLook ? QColor(0, 0, 0) : kOutlinePen);
  // A cut-corner outline inset by one pixel.
  const int l = x + 1, t = y + 1, r = x + w - 2, btm = y + h - 2;
  const QPoint outline[9] = {QPoint(l + 2, t),   QPoint(r - 2, t),   QPoint(r, t + 2),
                             QPoint(r, btm - 2), QPoint(r - 2, btm), QPoint(l + 2, btm),
                             QPoint(l, btm - 2), QPoint(l, t + 2),   QPoint(l + 2, t)};
  p.drawPolyline(outline, 9);
}

void LTabbedToolBarPrivate::PaintArrow(QPainter& p, const LTabbedToolBarButton& b, int iconTop) {
  const int width = std::max(3, Truncate(7 * s));
  int left = 0, top = 0;
  // A menu button has its arrow beside the icon, starting 19 scaled pixels right of the centre. A
  // split button has it centred in the right part: with a part of 15 and an arrow of 7 it starts 4
  // pixels in.
  if (b.flags & kLTBMenu) {
    left = b.x + b.width / 2 + Truncate(19 * s);
    top = iconTop + Truncate(16 * s) - width / 4;
  } else {
    const int part = X(1.875);
    left = b.x + b.width - part + (part - width) / 2;
    top = b.y + b.height / 2 - width / 4;
  }
  p.setPen(kArrow);
  // Each row is two pixels shorter and starts one further right, so a width of 7 gives rows of 7,
  // 5, 3 and 1, pointing down.
  for (int row = 0, w = width; w > 0; ++row, w -= 2) {
    const int x1 = left + row, x2 = left + row + w - 1;
    // The chevron keeps just the ends of the wide rows. At width 7 the rows of 7 and 5 become two
    // stubs of 2 pixels each, and the rows of 3 and 1 stay whole as the tip.
    if (chevronArrows && w > 4) {
      const int stub = std::max(2, w / 4);
      p.drawLine(x1, top + row, x1 + stub - 1, top + row);
      p.drawLine(x2 - stub + 1, top + row, x2, top + row);
    } else {
      p.drawLine(x1, top + row, x2, top + row);
    }
  }
}

// Separators and the overflow button are drawn and left early. What follows, from loading the
// image to the label, applies to normal buttons.
void LTabbedToolBarPrivate::PaintButton(QPainter& p, LTabbedToolBarButton& b) {
  if (b.flags & kLTBSeparator) {
    p.setPen(kSeparator);
    const int x = b.x + b.width / 2;
    p.drawLine(x, b.y + Truncate(4 * s), x, b.y + b.height - Truncate(4 * s));
    return;
  }
  if (b.overflow) {
    if (b.pressed) {
      PaintLook(p, b, true, b.x, b.width);
    } else if (b.hover) {
      PaintLook(p, b, false, b.x, b.width);
    }
    const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    const int e = X(0.4), f = X(0.5);
    const struct {
      QColor colour;
      int grow;
    } passes[] = {{QColor(255, 255, 255), 0}, {QColor(0, 0, 0), 1}, {QColor(96, 96, 128), 2}};
    // Each pass draws two arrowheads side by side, pointing right. The first is white, and the
    // next two are one and two pixels larger, which puts a dark and a blue-grey rim around it.
    for (const auto& pass : passes) {
      p.setPen(pass.colour);
      for (int shift : {0, f}) {
        const int tip = cx + shift + pass.grow - f / 2;
        p.drawLine(tip, cy, tip - e - pass.grow, cy - e - pass.grow);
        p.drawLine(tip, cy, tip - e - pass.grow, cy + e + pass.grow);
      }
    }
    return;
  }
  // Images are loaded at the first paint. The mark is set before the attempt, so an id that fails
  // to load isn't tried again at every paint. SetButtonImage clears it.
  if (b.imageId && !b.imagesTried) {
    b.imagesTried = true;
    if (!b.images.Load(b.imageId)) b.images.Release();
  }
  const int icon = Truncate(32 * s);
  const int a = (b.flags & (kLTBSplit | kLTBMenu)) ? X(1.875) : 0;
  // The icon is centred in what the arrow part leaves: a split button 61 wide with a part of 15
  // has its 32 pixel icon 23 - 16 = 7 pixels from the left.
  int iconX = b.x + (b.width - a) / 2 - icon / 2;
  int iconY = b.y + Truncate(8 * s);
  const bool hasIcon = b.images.source.IsValid();
  if (b.disabled) {
    if (hasIcon) b.images.greyed.Draw(p, float(iconX), float(iconY), float(icon), float(icon));
  } else {
    if ((b.flags & kLTBMenu) && b.pressed) {
      QLinearGradient gradient(0, iconY - 4 * s, 0, iconY + icon + 2 * s);
      gradient.setColorAt(0, QColor(75, 75, 75));
      gradient.setColorAt(1, QColor(51, 51, 51));
      const QRect box(iconX - Truncate(4 * s), iconY - Truncate(4 * s), icon + Truncate(16 * s),
                      icon + Truncate(6 * s));
      p.fillRect(box, gradient);
      p.setPen(Qt::black);
      p.drawRect(box.adjusted(0, 0, -1, -1));
    }
    // Pressed and checked share the sunken look and take precedence over hover.
    if (!b.pressed && !b.checked) {
      // The whole button is drawn raised first and the arrow part sunken on top of it. In the
      // other order the raised background would cover the arrow part.
      if (b.dropDownPressed) {
        PaintLook(p, b, false, b.x, b.width);
        const int part = X(1.875);
        p.setPen(kOutlinePen);
        p.drawLine(b.x + b.width - part, b.y + 2, b.x + b.width - part, b.y + b.height - 3);
        PaintLook(p, b, true, b.x + b.width - part, part);
      } else if (b.hover) {
        PaintLook(p, b, false, b.x, b.width);
      }
    } else {
      PaintLook(p, b, true, b.x, b.width);
      // The icon moves with the sunken look by at least one pixel. The arrow is placed from the
      // button's own top, so it stays where it is.
      iconX += std::max(1, Truncate(s));
      iconY += std::max(1, Truncate(s));
    }
    if (hasIcon) b.images.source.Draw(p, float(iconX), float(iconY), float(icon), float(icon));
  }
  if (b.flags & (kLTBSplit | kLTBMenu)) PaintArrow(p, b, b.y + Truncate(8 * s));
  p.setPen(b.disabled ? QColor(160, 160, 160) : QColor(255, 255, 255));
  const int bottom = b.y + b.height - X(0.25);
  // On a split button the label is centred beside the arrow part. A menu button has its arrow next
  // to the icon, so its label uses the full width.
  const int labelWidth = (b.flags & kLTBSplit) ? b.width - X(1.875) : b.width;
  const QFontMetrics metrics(p.font());
  p.drawText(QRect(b.x, bottom - metrics.height(), labelWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignBottom,
             QString::fromUtf8(b.label.c_str()));
}

// Runs OnLeave and a repaint 300 ms after the latest call, because starting a running timer
// restarts it. It serves the presses on menu buttons, drop-down parts and the overflow button,
// which act at once and which the release handler passes over.
void LTabbedToolBarPrivate::ArmResetTimer() {
  if (!resetTimer) {
    resetTimer.reset(new QTimer());
    resetTimer->setSingleShot(true);
    QObject::connect(resetTimer.get(), &QTimer::timeout, [this] {
      OnLeave();
      Invalidate();
    });
  }
  resetTimer->start(300);
}

void LTabbedToolBarPrivate::SetTooltip(const std::string& text) {
  // Called on nearly each mouse move, so an unchanged text returns before it reaches the view.
  if (text == m_tooltip) return;
  m_tooltip = text;
  if (QWidget* view = GetView()) view->setToolTip(QString::fromUtf8(text.c_str()));
}

// Tests the tab row, the help button and the buttons in turn. Tabs, help and plain buttons act on
// release, so for them a press just records what was hit. Menus and drop-down parts act here.
void LTabbedToolBarPrivate::OnLButtonDown(int x, int y) {
  hoveredTab = -1;
  helpHover = false;
  if (x < rightLimit && y >= topInset && y < tabRow) {
    for (int i = 0; i < int(tabs.size()); ++i) {
      const LTabbedToolBarTab& tab = tabs[size_t(i)];
      if (tab.flags & 0x02) continue;
      if (x >= tab.x && x < tab.x + tab.width) {
        // The tab changes on release. Until then the index alone remembers the press.
        pressedTab = i;
        if (softTab == 0) softTab = -1;
        Invalidate();
        return;
      }
    }
  }
  if (x >= helpX && x < helpX + helpSize && y >= helpY && y < helpY + helpSize) {
    helpPressed = true;
    helpInside = true;
    Invalidate();
  }
  LTabbedToolBarTab* tab = Selected();
  if (!tab || y < tabRow || y >= tabRow + buttonRow) return;
  for (LTabbedToolBarButton& b : tab->buttons) {
    if (!b.inRow || b.hidden || (b.flags & (kLTBSeparator | kLTBSpacer))) continue;
    if (!Inside(b, x, y)) {
      b.hover = false;
      continue;
    }
    // The button is marked and a repaint requested before the menu opens. The timer is armed once
    // ShowOverflowMenu has returned.
    if (b.overflow) {
      b.pressed = true;
      Invalidate();
      ShowOverflowMenu();
      ArmResetTimer();
      return;
    }
    // A menu button posts its command on the press and takes no capture.
    if (b.flags & kLTBMenu) {
      if (b.flags & kLTBSplit)
        b.dropDownPressed = true;
      else
        b.pressed = true;
      Invalidate();
      if (owner) owner->PostCommand(uint32_t(b.command));
      ArmResetTimer();
      return;
    }
    if ((b.flags & kLTBSplit) && x >= b.x + b.width / 2 + 19) {
      b.dropDownPressed = true;
      Invalidate();
      // A drop-down command of 0 or less posts nothing, though the part still shows as pressed.
      if (owner && b.dropDownCommand > 0) owner->PostCommand(uint32_t(b.dropDownCommand));
      ArmResetTimer();
      return;
    }
    // Capture keeps mouse moves coming when the pointer leaves the view, so OnMouseMove can lift
    // or restore the pressed look. The stored pointer goes into the tab's button vector, which
    // must not change its size before the release.
    SetCapture();
    captured = &b;
    b.hover = false;
    b.pressed = true;
    Invalidate();
    return;
  }
}

// Finishes what the press recorded. Capture goes first, and a pressed tab excludes the rest. The
// button that was captured is reset at the end wherever the pointer is.
void LTabbedToolBarPrivate::OnLButtonUp(int x, int y) {
  LReleaseMouseCapture();
  if (pressedTab >= 0) {
    const LTabbedToolBarTab& tab = tabs[size_t(pressedTab)];
    // A release may miss the tab by up to one character width. With 8 pixels of tolerance, a tab
    // at x = 88 with width 80 accepts 80 to 175.
    const int grow = X(1);
    const int index = pressedTab;
    // Cleared before SelectTab, because that sends a command to the owner and the press should be
    // over by then. The index is copied first for this reason.
    pressedTab = -1;
    if (x >= tab.x - grow && x < tab.x + tab.width + grow && y >= topInset - grow && y < tabRow + grow)
      SelectTab(index);
    Invalidate();
    return;
  }
  if (helpPressed) {
    const bool inside = x >= helpX && x < helpX + helpSize && y >= helpY && y < helpY + helpSize;
    helpPressed = helpInside = false;
    Invalidate();
    if (inside && owner) owner->OnHelp(0, 0);
  }
  LTabbedToolBarTab* tab = Selected();
  if (tab && y >= tabRow && y < tabRow + buttonRow) {
    for (LTabbedToolBarButton& b : tab->buttons) {
      // OnMouseMove clears the pressed mark when the pointer leaves a captured button, so dragging
      // off and releasing posts nothing.
      if (!b.inRow || (b.flags & (kLTBSeparator | kLTBSpacer | kLTBMenu)) || b.overflow || !b.pressed) continue;
      const int right = (b.flags & kLTBSplit) ? b.x + b.width / 2 + 19 : b.x + b.width;
      if (!(x >= b.x && x < right)) continue;
      if (b.flags & kLTBCheckable) {
        // Checking a radio button clears the other radio buttons of the same tab. A second click
        // leaves it checked, whereas other checkable buttons toggle.
        if (b.flags & kLTBRadio) {
          for (LTabbedToolBarButton& other : tab->buttons)
            if (&other != &b && (other.flags & kLTBRadio)) other.checked = other.clicked = false;
          b.checked = true;
        } else {
          b.checked = !b.checked;
        }
        b.pressed = false;
      }
      b.clicked = true;
      // The check state is already updated here, so the owner finds the new value when it handles
      // the command. Commands of 0 or less are not posted.
      if (b.command > 0 && owner) owner->PostCommand(uint32_t(b.command));
      if (!(b.flags & kLTBCheckable) || !b.checked) b.pressed = b.dropDownPressed = false;
      break;
    }
  }
  if (captured) {
    captured->pressed = false;
    captured = nullptr;
  }
  Invalidate();
}

// While a button is captured, just its pressed look follows the pointer, and tabs, help and
// tooltips stay untouched. Otherwise hover marks that no longer apply are cleared before new ones
// are set.
void LTabbedToolBarPrivate::OnMouseMove(int x, int y) {
  LTabbedToolBarTab* tab = Selected();
  if (captured) {
    // Capture can be taken away without a button release. The press is then dropped, so that a
    // later release doesn't run the command.
    if (!HasCapture()) {
      captured->pressed = false;
      captured = nullptr;
    } else {
      const bool inside =
          x >= captured->x && x < captured->x + captured->width && y >= tabRow && y < tabRow + buttonRow;
      if (inside != captured->pressed) {
        captured->pressed = inside;
        Invalidate();
      }
    }
    return;
  }
  if (tab) {
    for (LTabbedToolBarButton& b : tab->buttons) {
      const bool over = Inside(b, x, y);
      if (!b.pressed && !b.dropDownPressed) {
        if (!over && b.hover) b.hover = false, Invalidate();
      } else if (!over) {
        if (b.hover) b.hover = false, Invalidate();
        if (!b.clicked && b.pressed) b.pressed = false, Invalidate();
      }
    }
  }
  if (y >= topInset && y < tabRow && x < rightLimit) {
    int over = -1;
    for (int i = 0; i < int(tabs.size()); ++i)
      if (!(tabs[size_t(i)].flags & 0x02) && x >= tabs[size_t(i)].x && x < tabs[size_t(i)].x + tabs[size_t(i)].width)
        over = i;
    // The selected tab gets no hover look. Comparing with the current hover avoids a repaint for
    // each move within one tab.
    if (over >= 0 && over != selected && over != hoveredTab) {
      hoveredTab = over;
      SetTooltip("");
      Invalidate();
    }
  }
  const bool onHelp = x >= helpX && x < helpX + helpSize && y >= helpY && y < helpY + helpSize;
  // While the help button is held, its look follows the pointer, and nothing else reacts.
  if (helpPressed) {
    if (onHelp != helpInside) helpInside = onHelp, Invalidate();
    return;
  }
  if (onHelp != helpHover) {
    helpHover = onHelp;
    Invalidate();
  }
  const bool onTab = hoveredTab >= 0 && y >= topInset && y < tabRow && x >= tabs[size_t(hoveredTab)].x &&
                     x < tabs[size_t(hoveredTab)].x + tabs[size_t(hoveredTab)].width;
  // Catches moves off the tab into a gap, onto the selected tab or out of the row, which the
  // search above leaves unchanged.
  if (hoveredTab >= 0 && !onTab) {
    hoveredTab = -1;
    SetTooltip("");
    Invalidate();
  }
  if (onHelp) {
    char key[260];
    LKey(kLKeyCommand | kLKeyShift | '/', false).GetText(key);
    SetTooltip(std::string(kHelpTip) + " (" + key + ")");
    return;
  }
  std::string tip;
  bool any = false;
  if (tab && y >= tabRow && y < tabRow + buttonRow) {
    for (LTabbedToolBarButton& b : tab->buttons) {
      if (!b.inRow || b.hidden || (b.flags & (kLTBSeparator | kLTBSpacer))) continue;
      if (!Inside(b, x, y)) {
        b.tooltipShown = false;
        continue;
      }
      // Hover is set here, in the same pass that picks the tooltip, so both use the same test. A
      // pressed button gets a tooltip but no hover.
      if (!b.pressed && !b.hover) b.hover = true, Invalidate();
      b.tooltipShown = true;
      any = true;
      tip = b.shortcutText.empty() ? b.tooltip : b.tooltip + " (" + b.shortcutText + ")";
    }
  }
  // When the pointer is over no button, the empty text removes the last tooltip.
  SetTooltip(any ? tip : "");
}

// Ends hover and help state and repaints if something changed. Runs when the pointer leaves and
// also from the reset timer.
void LTabbedToolBarPrivate::OnLeave() {
  bool changed = hoveredTab >= 0 || helpHover || helpPressed;
  hoveredTab = -1;
  if (LTabbedToolBarTab* tab = Selected()) {
    for (LTabbedToolBarButton& b : tab->buttons) {
      if (b.hover) b.hover = false, changed = true;
      if (!b.clicked && (b.pressed || b.dropDownPressed)) b.pressed = b.dropDownPressed = false, changed = true;
      if (b.tooltipShown) b.tooltipShown = false, SetTooltip("");
    }
  }
  helpHover = helpPressed = helpInside = false;
  if (changed) Invalidate();
}

// Lists the buttons of the selected tab that are wanted but didn't fit. It reads the inRow flags,
// so the layout must be current.
std::vector<LTabbedToolBarMenuItem> LTabbedToolBarPrivate::GetOverflowMenuItems() {
  std::vector<LTabbedToolBarMenuItem> items;
  LTabbedToolBarTab* tab = Selected();
  if (!tab) return items;
  bool pendingSeparator = false;
  for (const LTabbedToolBarButton& b : tab->buttons) {
    if (b.overflow || b.hidden || b.inRow || (b.flags & kLTBSpacer)) continue;
    if (b.flags & kLTBSeparator) {
      // A separator is held back until another item follows. So none stands first or last, and
      // several in a row become one.
      pendingSeparator = !items.empty();
      continue;
    }
    if (pendingSeparator) items.push_back(LTabbedToolBarMenuItem{});
    pendingSeparator = false;
    LTabbedToolBarMenuItem item;
    // From the menu a split button offers its drop-down command, since the menu has no separate
    // arrow part to click. The dots mark entries of split and menu buttons.
    const bool split = (b.flags & kLTBSplit) && !(b.flags & kLTBMenu);
    item.command = split ? b.dropDownCommand : b.command;
    item.text = (b.flags & (kLTBSplit | kLTBMenu)) ? b.label + "..." : b.label;
    item.shortcut = b.shortcut;
    item.checked = b.checked;
    item.enabled = !b.disabled;
    items.push_back(std::move(item));
  }
  return items;
}

void LTabbedToolBarPrivate::ShowOverflowMenu() {
  LayoutButtons();
  lastMenu = GetOverflowMenuItems();
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  // A menu that ended less than 2 ms ago is not opened again.
  if (lastMenu.empty() || !owner || now - lastMenuMs < 2) return;
  LMenu menu;
  menu.Create(owner, "");
  for (const LTabbedToolBarMenuItem& item : lastMenu) {
    // An entry with command 0 and no text is how GetOverflowMenuItems marks a separator.
    if (item.command == 0 && item.text.empty()) {
      menu.AddSeparator();
    } else if (item.shortcut.code) {
      menu.AddItemWithKey(item.command, item.text.c_str(), item.shortcut);
    } else {
      menu.AddItem(item.command, item.text.c_str());
    }
    if (item.checked) menu.CheckItem(item.command, true);
    if (!item.enabled) menu.EnableItem(item.command, false);
  }
  int x = 0, y = 0, w = 0, h = 0;
  owner->GetControlRect(controlId, &x, &y, &w, &h);
  // Right-aligned at the toolbar's bottom right corner (points of the view).
  const double scale = s > 0 ? s : 1;
  // The control's rectangle is in pixels and the menu's width in points. A toolbar 1600 pixels
  // wide at x = 0 and scale 2, with a menu of 200, places the menu at 800 - 200 = 600.
  const double menuWidth = menu.GetMenu() ? menu.GetMenu()->sizeHint().width() : 0;
  LMenuPopup(&menu, owner, nullptr, false, (x + w) / scale - menuWidth, (y + h) / scale);
  lastMenuMs = QDateTime::currentMSecsSinceEpoch();
}

// Selecting the current tab again sends nothing. An index out of range or a skipped tab changes
// nothing either, and all of these still repaint.
void LTabbedToolBarPrivate::SelectTab(int index) {
  if (index < 0 || index >= int(tabs.size()) || (tabs[size_t(index)].flags & 0x02)) {
    Invalidate();
    return;
  }
  if (index != selected && owner) {
    // The mouse handlers look at the selected tab alone, so marks left on the old one would show
    // again when the user comes back to it.
    if (LTabbedToolBarTab* old = Selected())
      for (LTabbedToolBarButton& b : old->buttons) b.hover = b.tooltipShown = false;
    // Set before the command is sent, so an owner that asks for the selected tab while handling it
    // gets the new one.
    selected = index;
    owner->SendCommand(uint32_t(tabs[size_t(index)].command));
  }
  Invalidate();
}

// Fixed sizes and fonts both depend on the scale. Positions are left to the next paint.
void LTabbedToolBarPrivate::OnBackingScaleChanged(double scale) {
  (void)scale;
  ComputeMetrics();
  CreateFonts();
  Invalidate();
}

// --- the handle ---

void LTabbedToolBar::Create() {
  // A second call keeps the existing object and its tabs.
  if (!m_private) m_private = new LTabbedToolBarPrivate();
}

void LTabbedToolBar::Destroy() {
  delete m_private;
  // With the pointer null, the other methods do nothing or return a default, and Create may be
  // called again.
  m_private = nullptr;
}

bool LTabbedToolBar::Attach(LWindow* owner, const LToolBarTab* tabs, const LKeyToCommandMap* keys, int keyCount,
                            int id) {
  return m_private && m_private->Attach(owner, tabs, keys, keyCount, id);
}

void LTabbedToolBar::SetChevronArrows(bool on) {
  if (m_private) m_private->chevronArrows = on;
}

void LTabbedToolBar::SetSoftTabs(bool on) {
  if (m_private) m_private->softTab = on ? 0 : -1;
}

// At scale 1 this is 26 + 59 = 85.
int LTabbedToolBar::GetHeight() const { return m_private ? m_private->tabRow + m_private->buttonRow : 0; }

// Places the toolbar at *y and moves *y below it, so the caller can stack the next control: 0
// becomes 85 at scale 1. The order matters, because the height needs fresh metrics, and both
// layouts need the width that the view has after the move.
void LTabbedToolBar::SetPosition(int* y, int width) {
  if (!m_private || !y) return;
  m_private->ComputeMetrics();
  const int height = GetHeight();
  if (m_private->owner) m_private->owner->MoveControl(m_private->controlId, 0, *y, width, height);
  m_private->UpdateSize();
  *y += height;
  m_private->LayoutTabs();
  m_private->LayoutButtons();
  m_private->Invalidate();
}

int LTabbedToolBar::GetSelectedTab() const { return m_private ? m_private->selected : 0; }

void LTabbedToolBar::SelectTab(int index) {
  // Index 0 is the entry without a visible tab and can't be selected.
  if (!m_private || index == 0) return;
  m_private->SelectTab(index);
}

void LTabbedToolBar::SetButtonHidden(int32_t command, bool hidden) {
  if (!m_private) return;
  for (LTabbedToolBarTab& tab : m_private->tabs)
    for (LTabbedToolBarButton& b : tab.buttons)
      if (!b.overflow && b.command == command && (command != 0 || !(b.flags & kLTBSpacer))) b.hidden = hidden;
  m_private->LayoutButtons();
  m_private->Invalidate();
}

// Changes just the first match, searching from firstTab onwards, so one of several buttons with
// the same command can be addressed. A negative start counts as 0.
void LTabbedToolBar::SetButtonHiddenOnTab(int firstTab, int32_t command, bool hidden) {
  if (!m_private) return;
  for (size_t t = size_t(std::max(0, firstTab)); t < m_private->tabs.size(); ++t)
    for (LTabbedToolBarButton& b : m_private->tabs[t].buttons)
      if (!b.overflow && b.command == command) {
        b.hidden = hidden;
        m_private->LayoutButtons();
        m_private->Invalidate();
        return;
      }
}

void LTabbedToolBar::EnableButton(int32_t command, bool enable) {
  if (!m_private) return;
  for (LTabbedToolBarButton* b : m_private->Matches(command)) b->disabled = !enable;
  m_private->Invalidate();
}

bool LTabbedToolBar::IsButtonEnabled(int32_t command) const {
  if (!m_private) return false;
  const auto matches = m_private->Matches(command);
  // EnableButton changes all matches together, so the first stands for the rest. An unknown
  // command counts as not enabled.
  return !matches.empty() && !matches.front()->disabled;
}

bool LTabbedToolBar::IsButtonDrawn(int32_t command) const {
  if (!m_private) return false;
  const auto matches = m_private->Matches(command);
  // The flag comes from the last layout of the button's tab, and LayoutButtons handles the
  // selected tab alone.
  return !matches.empty() && matches.front()->inRow;
}

void LTabbedToolBar::SetButtonChecked(int32_t command, bool checked) {
  if (!m_private) return;
  for (size_t t = 0; t < m_private->tabs.size(); ++t) {
    for (LTabbedToolBarButton& b : m_private->tabs[t].buttons) {
      if (b.overflow || b.command != command) continue;
      // The first match that can't be checked ends the whole call.
      if (!(b.flags & kLTBCheckable)) return;
      // A radio button can't be unchecked directly. It loses its check when another one on its tab
      // is checked.
      if ((b.flags & kLTBRadio) && !checked) return;
      if (b.checked == checked) continue;
      if (b.flags & kLTBRadio) {
        for (LTabbedToolBarButton& other : m_private->tabs[t].buttons)
          if (&other != &b && (other.flags & kLTBRadio) && other.checked) {
            other.checked = false;
            // Stops at the first one found, as a radio group is expected to have a single checked
            // button.
            break;
          }
      }
      b.checked = checked;
      m_private->Invalidate();
    }
  }
}

bool LTabbedToolBar::IsButtonChecked(int32_t command) const {
  if (!m_private) return false;
  const auto matches = m_private->Matches(command);
  return !matches.empty() && matches.front()->checked;
}

void LTabbedToolBar::SetButtonImage(int32_t command, int imageId) {
  if (!m_private) return;
  for (LTabbedToolBarButton* b : m_private->Matches(command))
    if (b->imageId != imageId) {
      b->imageId = static_cast<int16_t>(imageId);
      // Drops the old images and clears the mark, so the next paint loads the new id.
      b->images.Release();
      b->imagesTried = false;
    }
  m_private->Invalidate();
}

int LTabbedToolBar::GetButtonImage(int32_t command) const {
  if (!m_private) return 0;
  const auto matches = m_private->Matches(command);
  return matches.empty() ? 0 : matches.front()->imageId;
}

// Null clears the text, and longer text is cut to 259 bytes. No repaint is needed, as the next
// mouse move over the button reads it.
void LTabbedToolBar::SetButtonTooltip(int32_t command, const char* text) {
  if (!m_private) return;
  for (LTabbedToolBarButton* b : m_private->Matches(command))
    b->tooltip.assign(text ? text : "", text ? strnlen(text, 259) : 0);
}

// The buffer must hold 260 bytes. It becomes an empty string when no button matches.
void LTabbedToolBar::GetButtonLabel(int32_t command, char* out) const {
  if (!out) return;
  out[0] = 0;
  if (!m_private) return;
  const auto matches = m_private->Matches(command);
  if (!matches.empty()) snprintf(out, 260, "%s", matches.front()->label.c_str());
}

void LTabbedToolBar::SetDropDownCommand(int32_t command, int32_t dropDown) {
  if (!m_private) return;
  for (LTabbedToolBarButton* b : m_private->Matches(command)) b->dropDownCommand = dropDown;
}

// Makes both parts of a split button post the same command.
void LTabbedToolBar::UseCommandForDropDown(int32_t command) { SetDropDownCommand(command, command); }

// Gives the rectangle in the owner's coordinates, by adding the control's position to the
// button's. It searches the selected tab alone, and null output pointers are skipped.
bool LTabbedToolBar::GetButtonRect(int32_t command, int* x, int* y, int* width, int* height) const {
  if (!m_private || !m_private->owner) return false;
  LTabbedToolBarTab* tab = m_private->selected > 0 && m_private->selected < int(m_private->tabs.size())
                               ? &m_private->tabs[size_t(m_private->selected)]
                               : nullptr;
  if (!tab) return false;
  for (const LTabbedToolBarButton& b : tab->buttons) {
    if (b.overflow || b.command != command) continue;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    m_private->owner->GetControlRect(m_private->controlId, &cx, &cy, &cw, &ch);
    if (x) *x = cx + b.x + int(m_private->s);
    if (y) *y = cy + m_private->tabRow;
    if (width) *width = b.width;
    if (height) *height = m_private->buttonRow;
    return true;
  }
  return false;
}

// Shows a tip under a button of the selected tab. A button moved to the overflow menu has its tip
// at the overflow button, and a hidden one gives false. The layout runs first, so that this choice
// matches the current width.
bool LTabbedToolBar::ShowButtonTip(int32_t command, const char* text) {
  if (!m_private || !m_private->owner) return false;
  LTabbedToolBarTab* tab = m_private->selected > 0 && m_private->selected < int(m_private->tabs.size())
                               ? &m_private->tabs[size_t(m_private->selected)]
                               : nullptr;
  if (!tab) return false;
  m_private->LayoutButtons();
  const LTabbedToolBarButton* target = nullptr;
  for (const LTabbedToolBarButton& b : tab->buttons) {
    if (b.overflow || b.command != command) continue;
    if (b.inRow) {
      target = &b;
    } else if (!b.hidden && tab->buttons.back().inRow) {
      target = &tab->buttons.back();
    }
    break;
  }
  if (!target) return false;
  int cx = 0, cy = 0, cw = 0, ch = 0;
  m_private->owner->GetControlRect(m_private->controlId, &cx, &cy, &cw, &ch);
  // The tip points at the middle of the button but stays 1.25 character widths from the right
  // edge, which is 10 pixels for characters of 8.
  const int x =
      std::min(cx + target->x + target->width / 2, cx + cw - int(1.25 * m_private->owner->GetCharWidthPixels()));
  QWidget* view = m_private->GetView();
  if (!view) return false;
  // The view's own coordinates are points; the toolbar's are pixels.
  const double scale = m_private->s > 0 ? m_private->s : 1;
  const QPoint at = view->mapToGlobal(QPoint(int((x - cx) / scale), int(ch / scale)));
  // Qt doesn't move a tip whose text is unchanged, so the old one is hidden first.
  QToolTip::hideText();
  QToolTip::showText(at, QString::fromUtf8(text ? text : ""), view);
  return true;
}

void LTabbedToolBar::HideShareStrip() {
  if (!m_private) return;
  // Records the state and asks for a repaint. OnPaint in this class draws no strip.
  m_private->stripShown = false;
  m_private->stripWanted = false;
  m_private->Invalidate();
}

void LTabbedToolBar::ShowShareStrip() {
  if (!m_private) return;
  m_private->stripShown = true;
  m_private->stripWanted = true;
  m_private->Invalidate();
}

bool LTabbedToolBar::IsShareStripShown() const { return m_private && m_private->stripShown; }

/*
 * Implements a modal dialog that offers a suite of related programs by category and runs, installs
 * or opens the web page of the chosen one. The selected tab's label is the key: it filters the
 * task table into one tile per program in the list and up to three random rows in the featured
 * panel. Both panels paint themselves, keep their own hit rectangles and report clicks to the
 * dialog. A request to run is parked in two pending pointers and carried out by a posted command,
 * so downloads and nested dialogs start from the event loop. Usage counters and the last tab are
 * kept in the user settings.
 */
#include "app/services/related_programs_dialog.h"

#include <strings.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/services/related_programs.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/paint/colour.h"
#include "gui/paint/gui_image.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/modal.h"
#include "gui/window/scroll_view.h"
#include "gui/window/shared_routines.h"
#include "gui/window/tooltip.h"
#include "net/email_settings.h"

namespace {

// Control ids and posted commands meet in the same switch in OnCommand, so every value here has to
// stay distinct.
enum : int32_t {
  kTabs = 101,
  kProgramList = 102,
  kFeatured = 103,
  kSearchIcon = 104,
  kSearchField = 105,
  kSearchButton = 106,
  kMoreIcon = 107,
  kMoreLink = 108,
  kNewsIcon = 109,
  kNewsLink = 110,
  kLogo = 113,
  kLaunch = 1001,
  kShowLaunchMenu = 5011,
  kTabChanged = 5012,
  kLogoClick = 5020,
};

const QColor kBackground(75, 75, 75);
const QColor kPanelBackground(50, 50, 50);
// The list picks between these two at each painting by whether the program is present; the second
// also colours the "Open App" text of the featured rows.
const QColor kInstalledButton(83, 215, 192);
const QColor kMissingButton(83, 215, 92);
const QColor kTaskText(160, 217, 255);
const QColor kHotTaskText(63, 200, 230);

// Rounds to the nearest whole number and clamps, so Scaled and Shifted may overshoot freely: 215 *
// 1.05 = 225.75 gives 226, and a negative sum gives 0.
int Channel(double value) { return std::clamp(int(value + 0.5), 0, 255); }

// Multiplies each channel on its own: (83, 215, 92) at 0.87 becomes (72, 187, 80), the lower end
// of an idle button's gradient.
QColor Scaled(const QColor& c, double factor) {
  return QColor(Channel(c.red() * factor), Channel(c.green() * factor), Channel(c.blue() * factor));
}

// Adds a separate offset to each channel, so a pressed button can change hue as well as darken:
// (83, 215, 192) becomes (73, 175, 162).
QColor Shifted(const QColor& c, int r, int g, int b) {
  return QColor(Channel(c.red() + r), Channel(c.green() + g), Channel(c.blue() + b));
}

// Character cells of the dialog in pixels.
double CellX(const LWindow* w) { return w ? w->GetCharWidthPixels() : 8.0; }
// Without a window both cell functions fall back to fixed sizes, so the layout arithmetic still
// yields usable numbers.
double CellY(const LWindow* w) { return w ? w->GetCharHeightPixels() : 17.0; }

// The point offset is added before scaling: a 10 point application font with offset 1 at scale 2
// gives 22 points. Qt reports a size of -1 for a font set in pixels, hence the fallback to 10.
QFont BaseFont(double scale, double points, bool bold) {
  QFont font = QApplication::font();
  const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
  font.setPointSizeF((size + points) * scale);
  font.setBold(bold);
  return font;
}

// Height of the text once wrapped to the width. The very tall rectangle leaves the height
// unconstrained, and the width is kept at 1 or more because a narrow window can make the caller's
// text width negative.
int TextHeight(const QFont& font, const QString& text, int width) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
}

// The format has to contain exactly one %s and nothing else to fill in. Longer results are cut to
// 599 bytes.
std::string Format(const char* format, const char* text) {
  char out[600];
  snprintf(out, sizeof out, format, text);
  return out;
}

// A counter that does not exist yet reads as 0, so its first use stores 1.
void AddToCounter(const char* key) {
  (void)LUserSettingSetInt("SuiteUsage", key, LUserSettingGetInt("SuiteUsage", key, 0) + 1);
}

}  // namespace

// --------------------------------------------------------------- tiles --

LRelatedProgramsTile::~LRelatedProgramsTile() = default;

// Has to run before SetPointer can set a tooltip, since that goes through the dialog by control
// id.
void LRelatedProgramsTile::BindToControl(LRelatedProgramsDialog* dialog, int id) {
  m_dialog = dialog;
  m_id = id;
}

// The hot pointers refer to objects owned by m_items, so they are reset along with it; otherwise a
// later menu or repaint would follow a dangling pointer.
void LRelatedProgramsTile::Clear() {
  m_hotProgram = nullptr;
  m_hotTask = nullptr;
  m_tooltipShown = false;
  m_items.clear();
}

// Finds the program's tile or appends one, which is how several tasks of one program share a tile.
// Programs are compared by address, so callers must pass pointers from the same table. Items are
// held by unique_ptr, so references to them survive growth of the vector.
LRelatedProgramItem& LRelatedProgramsTile::ItemFor(const LRelatedProgramInfo* program) {
  for (auto& item : m_items)
    if (item->program == program) return *item;
  auto item = std::make_unique<LRelatedProgramItem>();
  item->program = program;
  item->installed = IsRelatedProgramInstalled(program->shortName);
  m_items.push_back(std::move(item));
  return *m_items.back();
}

void LRelatedProgramsTile::SetPointer(QWidget* view, bool hand, const std::string& tooltip) {
  if (view) {
    if (hand)
      view->setCursor(Qt::PointingHandCursor);
    else
      view->unsetCursor();
  }
  // Mouse moves arrive constantly, so the tooltip is set again only when its text changes. Before
  // binding, the text is not remembered either, so the first call after binding still takes
  // effect.
  if (tooltip == m_tooltip || !m_dialog) return;
  m_tooltip = tooltip;
  m_dialog->SetControlToolTip(m_id, tooltip.c_str(), nullptr, 0);
}

// ---------------------------------------------------------- program list --

void LRelatedProgramsList::BindToControl(LRelatedProgramsDialog* dialog, int id) {
  // The scroll view with this id has to exist already; OnCreate makes it just before this call.
  LRelatedProgramsTile::BindToControl(dialog, id);
  (void)LPaintControlCreateInScrollView(this, dialog, id);
}

// Stacks the tiles from top to bottom and returns the total height. Rectangles are in document
// coordinates, without the scroll offset. With cells of 8 by 17 pixels the gap is 12, the left
// margin 12, the button 108 wide and at least 31 high, and a width of 660 leaves 524 for text.
int LRelatedProgramsList::LayOut(int width) {
  LWindow* w = GetParent();
  const double cx = CellX(w), cy = CellY(w), s = GetBackingScale();
  const int gap = int(0.7 * cy + 0.5);
  const int left = int(1.5 * cx + 0.5);
  const int buttonWidth = int(13.5 * cx + 0.5);
  const int unit = int(cx + 0.5);
  const int minButton = int(1.8 * cy + 0.5);
  const QFont title = BaseFont(s, 1, true), description = BaseFont(s, -1, false);
  const int textWidth = width - left - buttonWidth - 2 * unit;
  int y = gap / 2;
  for (auto& item : m_items) {
    const int th = TextHeight(title, QString::fromUtf8(item->program->title), textWidth);
    const int dh = TextHeight(description, QString::fromUtf8(item->program->description), textWidth);
    // A tile is as high as its two texts or the smallest button, whichever is more, plus the gap.
    // Texts of 18 and 15 pixels give 34 + 12 = 46.
    const int tile = std::max(th + dh + 1, minButton) + gap;
    item->hit = QRect(0, y, width, tile);
    const int bh = std::max(minButton, QFontMetrics(BaseFont(s, 0, true)).height() + 8);
    item->button = QRect(width - unit - buttonWidth, y + (tile - bh) / 2, buttonWidth, bh);
    y += tile;
  }
  // Remembered so that PaintContent can tell when the rectangles no longer fit the width it
  // paints.
  m_laidOutWidth = width;
  return y + gap / 2;
}

// Call after the items change. The viewport's width is used rather than the control's own,
// converted to pixels by the backing scale, and the tiles are laid out first because the
// document's size depends on their height.
void LRelatedProgramsList::Refill() {
  int width = GetWidth();
  if (LCustomCocoaScrollView* scroll = GetScrollView()) width = int(scroll->viewport()->width() * GetBackingScale());
  const int height = LayOut(width);
  int x = 0, y = 0, visibleWidth = 0, visibleHeight = 0;
  GetViewRect(x, y, visibleWidth, visibleHeight);
  // The document is never shorter than the view, so a short list still has its background painted
  // to the bottom.
  SetDocumentSize(width, std::max(height, visibleHeight));
  ScrollTo(0, 0);
  Invalidate();
}

// Works in two modes: measuring lays out the tiles and reports the size without touching the
// painter, and painting draws them at the current scroll offset.
void LRelatedProgramsList::PaintContent(LPaintContext& context, int& height, int& width, bool measure) {
  if (measure) {
    width = GetWidth();
    height = std::max(LayOut(width), GetHeight());
    return;
  }
  // Text wraps differently at another width, so the tiles and their hit rectangles are computed
  // again before anything is drawn from them.
  if (width != m_laidOutWidth) LayOut(width);
  QPainter* p = context.GetPainter();
  if (!p) return;
  const int scrollY = GetScrollOffsetY();
  const double s = GetBackingScale();
  p->fillRect(QRect(0, 0, width, height), kBackground);
  LWindow* w = GetParent();
  const int left = int(1.5 * CellX(w) + 0.5), unit = int(CellX(w) + 0.5);
  const QFont title = BaseFont(s, 1, true), description = BaseFont(s, -1, false), button = BaseFont(s, 0, true);
  for (auto& item : m_items) {
    // The stored rectangles stay in document coordinates for the mouse handlers; only these copies
    // are moved by the scroll offset.
    const QRect hit = item->hit.translated(0, -scrollY), box = item->button.translated(0, -scrollY);
    // Works out to the same text width as in LayOut: at 660 the button starts at 544, and 544 - 8
    // - 12 = 524. Change both together, or the texts wrap to other heights than the tiles were
    // sized for.
    const int textWidth = box.left() - unit - left;
    const QString titleText = QString::fromUtf8(item->program->title);
    const int th = TextHeight(title, titleText, textWidth);
    const int dh = TextHeight(description, QString::fromUtf8(item->program->description), textWidth);
    // Centres title and description as one block: in a tile of 46 with texts of 18 and 15 the
    // block starts 6 pixels down.
    const int top = hit.top() + (hit.height() - th - dh) / 2;
    p->setFont(title);
    p->setPen(Qt::white);
    p->drawText(QRect(left, top, textWidth, th), Qt::TextWordWrap, titleText);
    p->setFont(description);
    p->setPen(item->hot ? QColor(205, 205, 205) : QColor(Qt::white));
    p->drawText(QRect(left, top + th, textWidth, dh), Qt::TextWordWrap, QString::fromUtf8(item->program->description));
    // The start button follows the program's presence at each painting.
    const bool installed = IsRelatedProgramInstalled(item->program->shortName);
    QColor colour = installed ? kInstalledButton : kMissingButton;
    if (item->pressed)
      colour = Shifted(colour, -10, -40, -30);
    else if (item->hot)
      colour = Shifted(colour, 30, 30, 30);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, Scaled(colour, 1.05));
    gradient.setColorAt(1, Scaled(colour, 0.87));
    p->fillRect(box, gradient);
    p->setPen(item->pressed ? QColor(209, 209, 209) : QColor(129, 130, 135));
    p->setBrush(Qt::NoBrush);
    p->drawRect(box.adjusted(0, 0, -1, -1));
    // A second frame one pixel further in makes the border of a pressed button look thicker.
    if (item->pressed) p->drawRect(box.adjusted(1, 1, -2, -2));
    p->setFont(button);
    p->setPen(Qt::white);
    p->drawText(box, Qt::AlignCenter, installed ? "Run It Now" : "Open App");
  }
}

// Expects document coordinates, as LayOut stores them. The gap is part of each tile's rectangle,
// so there is no dead strip between neighbours. The pointer returned stays valid until Clear.
LRelatedProgramItem* LRelatedProgramsList::TileAt(int x, int y) {
  for (auto& item : m_items)
    if (item->hit.contains(x, y)) return item.get();
  return nullptr;
}

// Tracks two things: m_hotProgram is the tile under the pointer and feeds the launch menu, while
// the item's hot flag is set only over its button and changes the colours. m_tooltipShown also
// tells OnLButtonUp that the pointer is still on a tile.
void LRelatedProgramsList::OnMouseMove(int x, int y) {
  LRelatedProgramItem* tile = TileAt(x, y);
  for (auto& item : m_items) item->hot = false;
  m_hotProgram = tile;
  if (!tile) {
    m_tooltipShown = false;
    SetPointer(GetView(), false, "");
    Invalidate();
    return;
  }
  const bool onButton = tile->button.contains(x, y);
  tile->hot = onButton;
  std::string tip;
  if (onButton)
    tip =
        Format(IsRelatedProgramInstalled(tile->program->shortName) ? "Click to run %s" : "Click to install and run %s",
               tile->program->title);
  else
    tip = Format("Click to visit the webpage for %s", tile->program->title);
  m_tooltipShown = true;
  SetPointer(GetView(), true, tip);
  Invalidate();
}

// A press on the button only arms it, and OnLButtonUp decides. A press anywhere else on the tile
// opens the program's page at once.
void LRelatedProgramsList::OnLButtonDown(int x, int y) {
  LRelatedProgramItem* tile = TileAt(x, y);
  if (!tile || !m_dialog) return;
  if (tile->button.contains(x, y)) {
    tile->pressed = true;
    Invalidate();
    return;
  }
  m_dialog->OnTileMessage(kLTileOpenPage, tile->program, nullptr);
}

void LRelatedProgramsList::OnLButtonUp(int x, int y) {
  LRelatedProgramItem* pressed = nullptr;
  // Every pressed flag is cleared before the release is judged, so letting go elsewhere cancels
  // the press and no button stays drawn as pressed.
  for (auto& item : m_items) {
    if (item->pressed) pressed = item.get();
    item->pressed = false;
  }
  Invalidate();
  // Released over the button it was pressed on: start the program.
  if (pressed && m_dialog && m_tooltipShown && pressed->button.contains(x, y))
    m_dialog->OnTileMessage(kLTileRun, pressed->program, nullptr);
}

void LRelatedProgramsList::OnRButtonDown(int x, int y) {
  LRelatedProgramItem* tile = TileAt(x, y);
  if (tile && tile->button.contains(x, y) && m_dialog) {
    // ShowLaunchMenu takes its program from the hot pointer, so it is set here in case no mouse
    // move came first.
    m_hotProgram = tile;
    m_dialog->ShowLaunchMenu();
  }
}

void LRelatedProgramsList::OnRButtonUp(int x, int y) {
  LRelatedProgramItem* tile = TileAt(x, y);
  if (tile && tile->button.contains(x, y)) Invalidate();
}

// Leaving also drops the pressed state, so a press dragged out of the list and released there
// starts nothing.
void LRelatedProgramsList::OnMouseLeave() {
  for (auto& item : m_items) item->pressed = item->hot = false;
  m_hotProgram = nullptr;
  m_tooltipShown = false;
  SetPointer(GetView(), false, "");
  Invalidate();
}

// -------------------------------------------------------- featured panel --

void LFeaturedTasksList::BindToControl(LRelatedProgramsDialog* dialog, int id) {
  LRelatedProgramsTile::BindToControl(dialog, id);
  (void)LPaintControl::Create(dialog, id);
}

// Adds up the same vertical steps as OnPaint for three rows, the most LRelatedPickFeatured
// returns. With a cell height of 17 and fonts 16 high a row takes 16 + 9 = 25, and the panel 2 +
// 16 + 3 + 75 + 2 = 98. Keep it in step with OnPaint.
int LFeaturedTasksList::NeededHeight() const {
  LWindow* w = GetParent();
  const double s = GetBackingScale(), cy = CellY(w);
  const int heading = QFontMetrics(BaseFont(s, 0, true)).height();
  const int row = QFontMetrics(BaseFont(s, 0, false)).height() + int(0.5 * cy + 0.5);
  return 2 + heading + int(0.2 * cy + 0.5) + 3 * row + 2;
}

// Lays out the rows while drawing them and stores each one's hit rectangle, so a row reacts to the
// mouse only after it has been painted once.
void LFeaturedTasksList::OnPaint(LPaintContext& context) {
  QPainter* p = context.GetPainter();
  if (!p) return;
  LWindow* w = GetParent();
  const double s = GetBackingScale(), cx = CellX(w), cy = CellY(w);
  p->fillRect(QRect(0, 0, GetWidth(), GetHeight()), kPanelBackground);
  p->setPen(QColor(110, 110, 110));
  p->setBrush(Qt::NoBrush);
  p->drawRect(0, 0, GetWidth() - 1, GetHeight() - 1);
  const QFont heading = BaseFont(s, 0, true), text = BaseFont(s, 0, false);
  p->setFont(heading);
  p->setPen(Qt::white);
  const int headingHeight = QFontMetrics(heading).height();
  p->drawText(QRect(int(1.7 * cx), 2, GetWidth(), headingHeight), Qt::AlignLeft | Qt::AlignTop, "Featured Tasks");
  LGuiCocoaImage icon;
  (void)icon.LoadFromResourceID(332);
  const QFontMetrics metrics(text);
  const int iconSize = int(0.7 * cy + 0.5);
  int y = 2 + headingHeight + int(0.2 * cy + 0.5);
  for (auto& item : m_items) {
    // A row skipped here gets no hit rectangle and takes no vertical space, so RowAt cannot find
    // it.
    if (!showOwnProgram && strcasecmp(item->program->shortName, kLRelatedOwnProgram) == 0) continue;
    for (auto& task : item->tasks) {
      const QString label = QString::fromUtf8(task->task->taskText);
      const int x = int(3 * cx);
      const int textX = x + int(2 * cx);
      const int textWidth = metrics.horizontalAdvance(label);
      // With a cell width of 8 the icon is at 24 and the label at 40; a label 200 wide puts "Open
      // App" at 40 + 200 + 26 = 266.
      const int openX = textX + textWidth + int(3.3 * cx);
      const int openWidth = metrics.horizontalAdvance("Open App");
      const int h = metrics.height();
      icon.Draw(*p, float(x), float(y + (h - iconSize) / 2), float(iconSize), float(iconSize));
      p->setFont(text);
      p->setPen(task.get() == m_hotTask ? kHotTaskText : kTaskText);
      p->drawText(QRect(textX, y, textWidth + 2, h), Qt::AlignLeft | Qt::AlignVCenter, label);
      p->setPen(kMissingButton);
      p->drawText(QRect(openX, y, openWidth + 2, h), Qt::AlignLeft | Qt::AlignVCenter, "Open App");
      // One rectangle spans icon, label and "Open App", so the whole row acts as a single link.
      task->hit = QRect(x, y, openX + openWidth - x, h);
      y += h + int(0.5 * cy + 0.5);
    }
  }
}

LRelatedTaskItem* LFeaturedTasksList::RowAt(int x, int y) {
  for (auto& item : m_items)
    for (auto& task : item->tasks)
      if (!task->hit.isEmpty() && task->hit.contains(x, y)) return task.get();
  return nullptr;
}

void LFeaturedTasksList::OnMouseMove(int x, int y) {
  LRelatedTaskItem* row = RowAt(x, y);
  // Only the colour of the hot row depends on the pointer, so a repaint is needed only when the
  // row changes.
  if (row != m_hotTask) Invalidate();
  m_hotTask = row;
  m_tooltipShown = row != nullptr;
  SetPointer(GetView(), row != nullptr, row ? Format("Click to run %s", row->program->title) : "");
}

// Unlike the list's buttons, a row acts on the press itself. It needs an earlier mouse move, which
// sets m_tooltipShown.
void LFeaturedTasksList::OnLButtonDown(int x, int y) {
  LRelatedTaskItem* row = RowAt(x, y);
  if (row && m_tooltipShown && m_dialog) m_dialog->OnTileMessage(kLTileRun, row->program, row->task);
}

void LFeaturedTasksList::OnRButtonDown(int x, int y) {
  LRelatedTaskItem* row = RowAt(x, y);
  if (row && m_dialog) {
    m_hotTask = row;
    m_dialog->ShowLaunchMenu();
  }
}

// Clearing the hot task matters beyond the colour: ShowLaunchMenu prefers it to the list's hot
// program, so a stale one would launch the wrong program from the list's menu.
void LFeaturedTasksList::OnMouseLeave() {
  m_hotTask = nullptr;
  m_tooltipShown = false;
  SetPointer(GetView(), false, "");
  Invalidate();
}

// ------------------------------------------------------------------ logo --

void LRelatedLogoControl::OnPaint(LPaintContext& context) {
  QPainter* p = context.GetPainter();
  if (!p) return;
  LGuiCocoaImage image;
  if (!image.LoadFromResourceID(334)) return;
  int w = 0, h = 0;
  (void)image.GetSize(w, h);
  if (w < 1 || h < 1) return;
  // The smaller ratio fits the whole image without distorting it: 200 by 50 in a control of 96 by
  // 57 scales by 0.48 to 96 by 24, centred 16.5 pixels down. The check above keeps the division
  // from meeting zero.
  const double scale = std::min(double(GetWidth()) / w, double(GetHeight()) / h);
  const float dw = float(w * scale), dh = float(h * scale);
  image.Draw(*p, (GetWidth() - dw) / 2, (GetHeight() - dh) / 2, dw, dh);
}

// A release outside the control counts as a cancelled click. The command is posted, so the page
// opens after this handler has returned.
void LRelatedLogoControl::OnLButtonUp(int x, int y) {
  if (GetParent() && x >= 0 && y >= 0 && x < GetWidth() && y < GetHeight()) GetParent()->PostCommand(kLogoClick);
}

// ---------------------------------------------------------------- dialog --

LRelatedProgramsDialog::LRelatedProgramsDialog(const char* category) {
  // Copied, so the caller's string need not outlive the call; a name too long for the buffer is
  // cut. With null nothing is copied, and FillTabs falls back to the saved tab when the buffer is
  // empty.
  if (category) snprintf(m_wantedCategory, sizeof m_wantedCategory, "%s", category);
}

LRelatedProgramsDialog::~LRelatedProgramsDialog() = default;

// Both flags are set before the window is made, because filling the tiles during creation already
// depends on them. The size of 200 by 200 is provisional; OnCreate sets the real one.
bool LRelatedProgramsDialog::DoModal(LWindow* parent) {
  m_noParent = parent == nullptr;
  m_featured.showOwnProgram = m_noParent;
  return DoModalSized(parent ? parent->GetHandle() : nullptr, 200, 200);
}

// Places the controls from top to bottom with a running y, which finally becomes the client
// height. All sizes derive from the character cell: 8 by 17 pixels gives a width of 680, margins
// of 10 and an inner width of 660.
void LRelatedProgramsDialog::OnCreate() {
  m_startTime = LServicesNow();
  SetTitle("KOV Software Suite");
  const double cx = GetCharWidthPixels(), cy = GetCharHeightPixels();
  const int width = int(85 * cx + 0.5);
  const int mx = int(1.25 * cx + 0.5), my = int(0.59 * cy + 0.5);
  const int inner = width - 2 * mx;
  int y = my;
  CreateTabView(kTabs);
  const int tabHeight = int(1.9 * cy + 0.5);
  MoveControl(kTabs, mx, y, inner, tabHeight);
  SetTabCommand(kTabs, kTabChanged);
  y += tabHeight;

  const int listHeight = int(16 * cy + 0.5);
  // This local object only creates and places the scroll view; m_list then attaches its content to
  // it by control id.
  LScrollView placer;
  placer.Create(this, kProgramList);
  placer.SetDocument(0);
  placer.SetFrame(mx, y, inner, listHeight);
  m_list.BindToControl(this, kProgramList);
  y += listHeight + my;

  // The featured panel: 5 character heights, or what three rows need.
  LCreatePaintControlView(this, kFeatured, mx, y, inner, 10);
  // The panel is created with a placeholder height because NeededHeight asks the bound control for
  // its parent and scale. Binding therefore comes before measuring, and the final size after both.
  m_featured.BindToControl(this, kFeatured);
  const int featuredHeight = std::max(int(5 * cy + 0.5), m_featured.NeededHeight());
  MoveControl(kFeatured, mx, y, inner, featuredHeight);
  y += featuredHeight + my;

  const int rowHeight = GetButtonHeight();
  const int iconSize = std::min(int(4 * cx + 0.5), int(1.23 * cy + 0.5));
  CreateImageControlAt(kSearchIcon, 333, mx, y + (rowHeight - iconSize) / 2, iconSize, iconSize);
  const int buttonWidth = std::max(int(12.5 * cx + 0.5), GetPushButtonWidthForText("Search"));
  const int fieldX = mx + iconSize + int(cx);
  CreateEdit(kSearchField, LTextInputFlags{});
  // The field takes what icon and button leave. With an icon of 21 and a button of 100 it starts
  // at 39 and is 660 - 29 - 100 - 8 = 523 wide, ending 8 pixels before the button at 570.
  MoveControl(kSearchField, fieldX, y, inner - (fieldX - mx) - buttonWidth - int(cx), rowHeight);
  SetEditPrompt(kSearchField, "Search for more software");
  CreatePushButton(kSearchButton, "Search");
  MoveControl(kSearchButton, mx + inner - buttonWidth, y, buttonWidth, rowHeight);
  SetDefaultButton(kSearchButton);
  y += rowHeight + my;

  // The maker's logo on the right, the two links on the left.
  const int logoWidth = int(12 * cx + 0.5);
  const int linkRow = int(1.23 * cy + 0.5);
  const int logoHeight = 2 * linkRow + my;
  LCreatePaintControlView(this, kLogo, mx + inner - logoWidth, y, logoWidth, logoHeight);
  (void)m_logo.Create(this, kLogo);
  SetControlToolTip(kLogo, "Click to visit our website", nullptr, 0);
  const int linkIcon = int(cy + 0.5);
  struct Link {
    int32_t icon, link;
    int resource;
    const char *text, *tip;
  };
  const Link links[] = {
      {kMoreIcon, kMoreLink, 335, "See more of our software", "See the complete list of products made by KOV Software"},
      {kNewsIcon, kNewsLink, 338, "Subscribe to our newsletter",
       "Subscribe to our newsletter announcing new and updated products"},
  };
  int linkY = y;
  for (const Link& link : links) {
    CreateImageControlAt(link.icon, link.resource, mx, linkY + (linkRow - linkIcon) / 2, linkIcon, linkIcon);
    const int linkX = mx + linkIcon + int(cx);
    CreateHyperLinkAt(link.link, link.text, "", linkX, linkY, GetTextWidth(link.text) + int(2 * cx));
    SetHyperLinkColor(link.link, LGuiColor::FromBytes(160, 217, 255));
    SetControlToolTip(link.link, link.tip, nullptr, 0);
    linkY += linkRow + my / 2;
  }
  // Rounding can make either column the taller one: with a row of 21 and a margin of 11 the logo
  // takes 53 and the links 52.
  y = std::max(y + logoHeight, linkY) + my;
  SetClientSize(width, y);
  CenterOnParent();
  // Filling comes after the final size is set, since the list wraps its texts to the width of its
  // viewport.
  FillTabs();
  SetFocusControl(kSearchField);
}

void LRelatedProgramsDialog::OnWindowReady() {
  LDialog::OnWindowReady();
  SetFocusControl(kSearchField);
}

// The tab's label is read while the tab control still exists, and the panels are destroyed before
// the base class finishes. The time the dialog was open is added in whole seconds to a running
// total, so 12.6 seconds add 13.
void LRelatedProgramsDialog::OnDestroy() {
  const std::string tab = CurrentTabLabel();
  if (!tab.empty()) (void)LUserSettingSetString("Settings", "SelectedTab", tab.c_str());
  const int64_t seconds = int64_t(double(LServicesNow() - m_startTime) + 0.5);
  (void)LUserSettingSetInt("SuiteUsage", "os", int(LUserSettingGetInt("SuiteUsage", "os", 0) + seconds));
  m_list.Destroy();
  m_featured.Destroy();
  m_logo.Destroy();
  LDialog::OnDestroy();
}

bool LRelatedProgramsDialog::OnOK() {
  // Return while the search field is being edited searches.
  if (HasEditFocus(kSearchField)) {
    // Posting lets this handler finish first; returning false keeps the dialog open.
    PostCommand(kSearchButton);
    return false;
  }
  return true;
}

// Returns an empty string when no tab is selected. The label doubles as the category name in
// FillTiles, so tabs have to carry the table's text unchanged.
std::string LRelatedProgramsDialog::CurrentTabLabel() const {
  const int tab = GetCurrentTab(kTabs);
  if (tab < 0) return {};
  char label[260] = {};
  GetTabLabel(kTabs, tab, label);
  return label;
}

// Makes one tab per category in the order of first appearance, ignoring case: rows of "Video",
// "Audio", "video" give two tabs. m_filling holds off FillTiles while tabs are added and selected,
// and the tiles are then filled once at the end.
void LRelatedProgramsDialog::FillTabs() {
  m_filling = true;
  RemoveAllTabs(kTabs);
  char wanted[260];
  // A category given by the caller wins over the tab saved by the last run, and "Video" is the
  // default when nothing is saved.
  if (m_wantedCategory[0])
    snprintf(wanted, sizeof wanted, "%s", m_wantedCategory);
  else
    _LUserSettingGetString("Settings", "SelectedTab", "Video", wanted);
  // The "Dictation" tab appears only while the transcription program is installed.
  const bool dictation = IsRelatedProgramInstalled(kLRelatedTranscriptionProgram);
  std::vector<std::string> tabs;
  int selected = -1;
  for (int i = 0; i < LRelatedTaskCount(); ++i) {
    const char* category = LRelatedTaskAt(i).category;
    if (!dictation && strcasecmp(category, "Dictation") == 0) continue;
    if (std::any_of(tabs.begin(), tabs.end(),
                    [&](const std::string& t) { return strcasecmp(t.c_str(), category) == 0; }))
      continue;
    InsertTab(kTabs, category, int(tabs.size()));
    if (strcasecmp(category, wanted) == 0) selected = int(tabs.size());
    tabs.push_back(category);
  }
  // When the wanted category has no tab, the first one is selected.
  if (!tabs.empty()) SelectTab(kTabs, selected >= 0 ? selected : 0);
  m_filling = false;
  FillTiles();
}

// Keeps the address of the row, not a copy, so callers must pass the table's own rows. A task
// whose program is unknown is dropped, as is the suite's own program when the dialog was opened
// from a parent window.
void LRelatedProgramsDialog::AddTask(LRelatedProgramsTile& list, const LRelatedTask& row) {
  const LRelatedProgramInfo* program = LRelatedProgramInfoFind(row.programShortName);
  if (!program) return;
  if (!m_noParent && strcasecmp(program->shortName, kLRelatedOwnProgram) == 0) return;
  auto task = std::make_unique<LRelatedTaskItem>();
  task->task = &row;
  task->program = program;
  list.ItemFor(program).tasks.push_back(std::move(task));
}

void LRelatedProgramsDialog::FillTiles() {
  if (m_filling) return;
  const std::string category = CurrentTabLabel();
  m_list.Clear();
  m_featured.Clear();
  std::vector<int> rows;
  for (int i = 0; i < LRelatedTaskCount(); ++i) {
    if (strcasecmp(LRelatedTaskAt(i).category, category.c_str()) != 0) continue;
    AddTask(m_list, LRelatedTaskAt(i));
    rows.push_back(i);
  }
  // The picks index the rows of this category, not the whole table: with rows {4, 5, 9} a pick of
  // 2 means table row 9.
  for (int pick : LRelatedPickFeatured(int(rows.size()))) AddTask(m_featured, LRelatedTaskAt(rows[size_t(pick)]));
  m_list.Refill();
  // The featured panel needs no separate layout step, because its painting computes the rows.
  m_featured.Invalidate();
}

void LRelatedProgramsDialog::Search() {
  char text[260] = {};
  GetEditText(kSearchField, text);
  const std::string url = LRelatedSearchUrl(text);
  if (url.empty()) {
    ShowBubbleTip(GetBubbleTip(), kSearchButton, "Please enter keywords to search for");
    return;
  }
  LOpenWebPage(url.c_str());
}

void LRelatedProgramsDialog::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kSearchButton:
      Search();
      return;
    case kMoreLink: {
      const std::string url = LServiceUrl(LServiceHost::MainWeb, "/software/index.html");
      if (!url.empty()) LOpenWebPage(url.c_str());
      return;
    }
    case kNewsLink:
      OpenNewsletterPage();
      return;
    case kLogo:
    case kLogoClick:
      OpenMakerPage("+index");
      return;
    case kLaunch:
      // The request is taken out and cleared before it runs, because installing shows further
      // dialogs whose events can reach this window. A second launch command then finds nothing
      // pending and does nothing.
      if (m_pendingProgram) {
        const LRelatedProgramInfo* program = m_pendingProgram;
        const LRelatedTask* task = m_pendingTask;
        m_pendingProgram = nullptr;
        m_pendingTask = nullptr;
        RunOrInstall(program, task);
      }
      return;
    case kShowLaunchMenu:
      ShowLaunchMenu();
      return;
    case kTabChanged:
      FillTiles();
      return;
    default:
      LDialog::OnCommand(command, detail);
  }
}

void LRelatedProgramsDialog::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  OpenOnlineHelp(this, "relatedprograms");
}

// Both panels report here. Every code other than kLTileRun opens the program's page directly.
void LRelatedProgramsDialog::OnTileMessage(int code, const LRelatedProgramInfo* program, const LRelatedTask* task) {
  if (!program) return;
  if (code == kLTileRun) {
    // Started from the event loop, not from inside the mouse handler.
    m_pendingProgram = program;
    m_pendingTask = task;
    PostCommand(kLaunch);
    return;
  }
  OpenProgramPage(program);
}

// A hot featured row goes before the list's hot program. The choice is copied to the pending
// pointers before the menu opens, since moving the pointer into the menu may clear the hot ones;
// the menu item then sends the same command as a click.
void LRelatedProgramsDialog::ShowLaunchMenu() {
  const LRelatedTaskItem* task = m_featured.HotTask();
  const LRelatedProgramItem* item = m_list.HotProgram();
  if (task) {
    m_pendingProgram = task->program;
    m_pendingTask = task->task;
  } else if (item) {
    m_pendingProgram = item->program;
    m_pendingTask = nullptr;
  } else {
    return;
  }
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(kLaunch, "Launch...");
  PopupMenuAtMouse(&menu, false);
}

void LRelatedProgramsDialog::OpenProgramPage(const LRelatedProgramInfo* program) {
  const std::string url = LRelatedProgramPageUrl(*program);
  if (!url.empty()) LOpenWebPage(url.c_str());
}

// Installs the program first when it is absent, waits for it to appear, then runs it with the same
// request. Cancelling or failing to install ends here without a run.
void LRelatedProgramsDialog::RunOrInstall(const LRelatedProgramInfo* program, const LRelatedTask* task) {
  const bool installed = IsRelatedProgramInstalled(program->shortName);
  // Recorded before the outcome is known, so a cancelled or failed installation counts as a use
  // too.
  LRelatedRecordLinkUse(program->shortName, CurrentTabLabel().c_str(), task ? task->taskText : "", installed);
  LRelatedProgramRequest request;
  // The request names the installed application (the full name).
  request.programName = LProductTableGetWebName(program->shortName);
  request.arguments = "";
  request.referral = "su";
  if (!installed) {
    const int r = LServicesRunTask(
        "Install Program", this, [&](LProcessInterface& job) { return LRelatedProgramInstallOnDemand(job, request); });
    // The user's own cancel needs no message; other nonzero results are reported below.
    if (r == 1) return;
    if (r != 0) {
      const std::string site = LServiceUrl(LServiceHost::CompanyWeb, "/software/index.html");
      const std::string text = std::string(kLServicesProductName) +
                               " cannot launch the program required to perform the selected task. " +
                               (site.empty() ? std::string("It is not available for download.")
                                             : "Please go to " + site + " to download it and try again.");
      LMessageBoxError(GetHandle(), text.c_str(), kLServicesProductName, "OK");
      return;
    }
    // Wait (up to 30 s) until the program shows up; closing the dialog
    // ends the wait.
    bool found = false;
    // Each pass waits up to a second while events keep being handled, so the user can close the
    // dialog in between. That is why the window is checked on each pass and once more before the
    // program is started.
    for (int pass = 0; pass < 30 && !found && IsWindow() && !IsClosing(); ++pass)
      found = LRunLoopWaitUntilTimeout([&] { return IsRelatedProgramInstalled(program->shortName); }, 1000) == 1;
    if (!found || !IsWindow() || IsClosing()) return;
  }
  LRelatedProgramProgressDialog run("Running External Application", &request);
  (void)run.Run(GetHandle());
  // A program just installed changes its button, and painting looks up its presence again.
  m_list.Invalidate();
}

// ------------------------------------------------------------ functions --

void ShowRelatedProgramsDialog(LWindow* parent, const char* category) {
  AddToCounter(parent ? "oi" : "oe");
  LRelatedProgramsDialog dialog(category);
  (void)dialog.DoModal(parent);
}

// A leading "+" selects the main web host and is not part of the path: "+tools" leads to
// /tools/index.html there, "tools" to the same path on the company web host.
std::string LRelatedProgramPageUrl(const LRelatedProgramInfo& program) {
  const char* page = program.webPage ? program.webPage : "";
  const bool main = page[0] == '+';
  if (main) ++page;
  return LServiceUrl(main ? LServiceHost::MainWeb : LServiceHost::CompanyWeb,
                     ("/" + std::string(page) + "/index.html?ref=kovsuite").c_str());
}

// Returns an empty string when no keywords remain after trimming or the host yields no address;
// Search takes that as a sign not to open a page.
std::string LRelatedSearchUrl(const char* keywords) {
  std::string text = keywords ? keywords : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text.empty()) return {};
  std::string query = LServicesUrlEncode(text);
  if (query.size() > 259) {
    query.resize(259);
    // Never cut an escape in two.
    const size_t percent = query.rfind('%');
    // An escape is three characters long. After the cut to 259, a "%" at 257 would need to reach
    // 260, so the text ends before it; one at 256 just fits and stays.
    if (percent != std::string::npos && percent + 3 > query.size()) query.resize(percent);
  }
  std::string url =
      LServiceUrl(LServiceHost::Report,
                  ("/cgi-bin/search.exe?q=" + query + "&site=" + LServiceHostGet(LServiceHost::CompanyWeb)).c_str());
  if (url.empty()) return {};
  char host[260], account[260];
  // When a default mail account is found, it goes into the address as a further parameter, encoded
  // like the keywords.
  if (LGetDefaultMailAccount(host, account)) url += "&email=" + LServicesUrlEncode(account);
  return url;
}

// Counts uses per combination of program, tab and task text in numbered records. The search goes
// up from 1 and stops at the first number without an "lk" value, so the numbers have to stay
// contiguous. If record 1 differs and record 2 matches with a count of 4, record 2 becomes 5. None
// of the strings may be null; a run without a task passes "".
void LRelatedRecordLinkUse(const char* shortName, const char* tab, const char* taskText, bool installed) {
  AddToCounter(installed ? "ar" : "ai");
  for (int n = 1;; ++n) {
    LSharedSettingsRecord record(("SuiteUsage\\Links" + std::to_string(n)).c_str());
    char lk[260] = {}, lt[260] = {}, lf[260] = {}, lc[260] = {};
    const bool exists = LUserSettingTestExists(record.keyPath, "lk");
    if (!exists) {
      // No such record yet: a new one at the first free number.
      (void)record.SetString("lk", shortName);
      (void)record.SetString("lt", tab);
      (void)record.SetString("lf", taskText);
      (void)record.SetString("lc", "1");
      return;
    }
    record.GetString("lk", lk);
    record.GetString("lt", lt);
    record.GetString("lf", lf);
    if (strcmp(lk, shortName) != 0 || strcmp(lt, tab) != 0 || strcmp(lf, taskText) != 0) continue;
    record.GetString("lc", lc);
    (void)record.SetString("lc", std::to_string(lc[0] ? atoi(lc) + 1 : 1).c_str());
    return;
  }
}

// Draws up to three different numbers from 0 to n - 1 in random order, drawing again on a
// duplicate. The target is capped at n, so the loop always has enough distinct values to finish,
// and for n = 0 it never starts, which also avoids a modulo by zero. The generator is seeded once
// per run.
std::vector<int> LRelatedPickFeatured(int n) {
  static std::mt19937 random{std::random_device{}()};
  std::vector<int> picked;
  while (int(picked.size()) < std::min(n, 3)) {
    const int row = int(random() % unsigned(n));
    if (std::find(picked.begin(), picked.end(), row) == picked.end()) picked.push_back(row);
  }
  return picked;
}

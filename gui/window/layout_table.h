// Layout tables: dialogs and embedded panels place their controls through a
// grid of rows and columns measured in device pixels. Cells hold controls (by
// control id), gaps, nested tables or an alternatives cell that picks one of
// two arrangements. Measuring runs bottom-up (minimum and maximum sizes,
// integer stretch weights); a root table that does not fit its width is
// measured again at lower "levels", where collapsible strips stack, an
// alternatives cell takes its second arrangement and thresholded columns hide.
//
// The family is a template over the window type W, which provides
//   MoveControl(id, x, y, width, height), ShowControl(id, show),
//   GetCharWidthPixels(), GetCharHeightPixels()
// and a free function LGUILayoutIsControlVisible(W*, id).
// Main thread only, like every window operation.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

// Equal to INT32_MAX. As a maximum it means "no limit"; SumLimited passes it on instead of adding
// it up.
constexpr int32_t kLLayoutUnbounded = 2147483647;

// round(k x c): the product in single precision, widened, plus 0.5, truncated.
inline int32_t LGUILayoutRound(float k, float c) { return static_cast<int32_t>(static_cast<double>(k * c) + 0.5); }

// The width-based start level of a fitting loop.
inline double LGUILayoutStartLevelForWidth(int32_t width, float charWidth) {
  // The character width is rounded to whole pixels first. A width of 600 at 8 pixels per character
  // is 75 characters and starts at 1.0; 400 at 16 is 25 and starts at 0.3. A character width below
  // 0.5, such as the 0 used without a window, would divide by zero and takes the lowest level
  // instead.
  const int divisor = static_cast<int>(charWidth + 0.5);
  if (divisor == 0) return 0.3;
  const int chars = width / divisor;
  if (chars < 31) return 0.3;
  if (chars <= 60) return 0.6;
  if (chars <= 100) return 1.0;
  if (chars <= 125) return 1.25;
  return 1.5;
}

// The base of the family, and also the blank cell used for gaps: it takes part in measuring
// through its sizing fields but places and shows nothing. Containers delete cells through this
// type, so the destructor is virtual.
template <typename W>
class LGUILayoutCellTemplate {
 public:
  virtual ~LGUILayoutCellTemplate() = default;

  int32_t minWidth = 0;
  int32_t minHeight = 0;
  // Stretch weights: 0 keeps the cell at its minimum size, a larger value is its share of the
  // extra space. A table takes the smallest weight found in a column or row.
  int32_t stretchX = 0;
  int32_t stretchY = 0;
  // 0 places the cell at the left or top of its slot, 1 in the middle, 2 at the right or bottom.
  // It matters when the preferred size is smaller than the slot.
  int32_t alignX = 0;
  int32_t alignY = 0;
  int32_t columnSpan = 1;
  int32_t rowSpan = 1;
  // Used as the preferred size when the stretch weight is not 0; otherwise the minimum is
  // preferred and this limit has no effect.
  int32_t maxWidth = kLLayoutUnbounded;
  int32_t maxHeight = kLLayoutUnbounded;
  // For a container, after Measure(v): the next lower level at which its measurement may change,
  // or v if there is none. A plain cell stays at 2.0 and so never offers a breakpoint below the
  // level measured.
  double level = 2.0;
  // Cleared when a table or an alternatives cell takes the cell in. A container that is still a
  // root runs the fitting loop in its Layout; nested ones rely on the measurement of their root.
  bool isRoot = true;
  // An invisible cell still takes up its columns in the index count, but is neither measured nor
  // placed.
  bool visible = true;

  // A cell with minWidth 80 and no stretch prefers 80 pixels; with a stretch weight and no maximum
  // it fills whatever slot it gets.
  int32_t PreferredWidth() const { return stretchX != 0 ? maxWidth : minWidth; }
  int32_t PreferredHeight() const { return stretchY != 0 ? maxHeight : minHeight; }

  virtual void Measure() {}
  virtual void Measure(double v) {
    (void)v;
    Measure();
  }
  // Called after measuring, once the final width is known, for cells whose minimum height depends
  // on it.
  virtual void AdjustHeightForWidth(int32_t width) { (void)width; }
  virtual void Layout(W* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    (void)window, (void)x, (void)y, (void)width, (void)height;
  }
  virtual void Show(W* window, bool show) { (void)window, (void)show; }
  virtual bool HasVisibleControl(W* window) {
    (void)window;
    return false;
  }
  virtual int32_t GetLastCellWidth() { return 0; }
  virtual int32_t GetLastCellHeight() { return 0; }
  virtual LGUILayoutCellTemplate* FindCell(int32_t controlId) {
    (void)controlId;
    return nullptr;
  }
  virtual int32_t GetControlId() { return -1; }
  virtual void CollectCells(int32_t controlId, std::vector<LGUILayoutCellTemplate*>& out) {
    (void)controlId, (void)out;
  }
  virtual void CollectControlIds(std::vector<int>& out) { (void)out; }
  // The caller owns the copy. CopySizing carries isRoot along, so the clone of a nested cell stays
  // nested.
  virtual LGUILayoutCellTemplate* Clone() {
    auto* cell = new LGUILayoutCellTemplate;
    cell->CopySizing(*this);
    return cell;
  }
  virtual double GetStartLevel(W* window, int32_t width) {
    return LGUILayoutStartLevelForWidth(width, window ? window->GetCharWidthPixels() : 0.0f);
  }

  // The ten sizing fields, the level and the two flags.
  void CopySizing(const LGUILayoutCellTemplate& o) {
    minWidth = o.minWidth, minHeight = o.minHeight, stretchX = o.stretchX, stretchY = o.stretchY;
    alignX = o.alignX, alignY = o.alignY, columnSpan = o.columnSpan, rowSpan = o.rowSpan;
    maxWidth = o.maxWidth, maxHeight = o.maxHeight, level = o.level, isRoot = o.isRoot, visible = o.visible;
  }
};

// Stands for one control of the window, known by its id. The cell does not own the control, and
// clones refer to the same id.
template <typename W>
class LGUILayoutControlCellTemplate : public LGUILayoutCellTemplate<W> {
 public:
  using Cell = LGUILayoutCellTemplate<W>;
  explicit LGUILayoutControlCellTemplate(int32_t id = 0) : controlId(id) {}
  int32_t controlId;

  int32_t GetControlId() override { return controlId; }
  Cell* FindCell(int32_t id) override { return id == controlId ? this : nullptr; }
  void CollectCells(int32_t id, std::vector<Cell*>& out) override {
    if (id == controlId) out.push_back(this);
  }
  void CollectControlIds(std::vector<int>& out) override { out.push_back(controlId); }
  void Layout(W* window, int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (window) window->MoveControl(controlId, x, y, width, height);
  }
  void Show(W* window, bool show) override {
    if (window) window->ShowControl(controlId, show);
  }
  // The free function is found through the type of its argument when the template is instantiated,
  // so it has to be declared in the namespace of W.
  bool HasVisibleControl(W* window) override { return window && LGUILayoutIsControlVisible(window, controlId); }
  Cell* Clone() override {
    auto* cell = new LGUILayoutControlCellTemplate(controlId);
    cell->CopySizing(*this);
    return cell;
  }
};

// Stands for the controls id and id + 1 (a label and its field); only the
// first is moved, at the height of a text line.
template <typename W>
class LGUILayoutControlPairCellTemplate : public LGUILayoutControlCellTemplate<W> {
 public:
  using Cell = LGUILayoutCellTemplate<W>;
  // The inherited lookups know the first id only; asking a table for id + 1 does not lead to this
  // cell.
  explicit LGUILayoutControlPairCellTemplate(int32_t id = 0) : LGUILayoutControlCellTemplate<W>(id) {}
  void Layout(W* window, int32_t x, int32_t y, int32_t width, int32_t height) override {
    (void)height;
    // The slot's height is ignored: at a character height of 34 the control gets 1.29 * 34 =
    // 43.86, rounded to 44 pixels.
    if (window)
      window->MoveControl(this->controlId, x, y, width, LGUILayoutRound(1.29f, window->GetCharHeightPixels()));
  }
  void Show(W* window, bool show) override {
    if (!window) return;
    window->ShowControl(this->controlId, show);
    window->ShowControl(this->controlId + 1, show);
  }
  // Both controls must be visible for the pair to count as visible.
  bool HasVisibleControl(W* window) override {
    return window && LGUILayoutIsControlVisible(window, this->controlId) &&
           LGUILayoutIsControlVisible(window, this->controlId + 1);
  }
  Cell* Clone() override {
    auto* cell = new LGUILayoutControlPairCellTemplate(this->controlId);
    cell->CopySizing(*this);
    return cell;
  }
};

// A control that keeps its height however tall its slot is. It sits one pixel below the slot's top
// and is 1.23 text lines high, 42 pixels at a character height of 34.
template <typename W>
class LGUILayoutFixedHeightCellTemplate : public LGUILayoutControlCellTemplate<W> {
 public:
  using Cell = LGUILayoutCellTemplate<W>;
  explicit LGUILayoutFixedHeightCellTemplate(int32_t id = 0) : LGUILayoutControlCellTemplate<W>(id) {}
  void Layout(W* window, int32_t x, int32_t y, int32_t width, int32_t height) override {
    (void)height;
    if (window)
      window->MoveControl(this->controlId, x, y + 1, width, LGUILayoutRound(1.23f, window->GetCharHeightPixels()));
  }
  Cell* Clone() override {
    auto* cell = new LGUILayoutFixedHeightCellTemplate(this->controlId);
    cell->CopySizing(*this);
    return cell;
  }
};

// One row of a table; owns its cells.
template <typename W>
class LGUILayoutHorizontalTemplate {
 public:
  using Cell = LGUILayoutCellTemplate<W>;
  explicit LGUILayoutHorizontalTemplate(W* w) : window(w) {}
  std::vector<std::unique_ptr<Cell>> cells;
  W* window;

  void Show(W* w, bool show) {
    for (auto& c : cells) c->Show(w, show);
  }
  bool HasVisibleControl(W* w) {
    for (auto& c : cells)
      if (c->HasVisibleControl(w)) return true;
    return false;
  }
  void MeasureCells() {
    for (auto& c : cells)
      if (c->visible) c->Measure();
  }
  // Invisible cells are skipped and keep the sizes of their last measurement; the table ignores
  // those as well.
  void MeasureCells(double level) {
    for (auto& c : cells)
      if (c->visible) c->Measure(level);
  }
  // A deep copy: the new row owns clones of the cells but shares the window pointer.
  std::unique_ptr<LGUILayoutHorizontalTemplate> Clone() const {
    auto row = std::make_unique<LGUILayoutHorizontalTemplate>(window);
    for (auto& c : cells) row->cells.emplace_back(c->Clone());
    return row;
  }
};

// State of one column. A column with a threshold is shown while the threshold is at or below the
// level measured. Measure sets changed when that flips, and the next Layout passes the new state
// to the controls and clears it.
struct LGUILayoutTableColumnAttributes {
  bool shown = true;
  bool hasThreshold = false;
  double threshold = 2.0;
  bool changed = false;
};

// The sizing record of AddControlPair: the ten sizing fields of a cell.
struct LGUILayoutSizing {
  // The defaults equal those of a new cell, so fields left alone in a record mean an ordinary
  // unstretched cell.
  int32_t minWidth = 0, minHeight = 0, stretchX = 0, stretchY = 0, alignX = 0, alignY = 0;
  int32_t columnSpan = 1, rowSpan = 1, maxWidth = kLLayoutUnbounded, maxHeight = kLLayoutUnbounded;
};

template <typename W>
class LGUILayoutAlternativesTemplate;

// Leaves level, isRoot and visible alone, unlike CopySizing: those belong to the cell's place in
// the tree, not to its size.
template <typename W>
void LGUILayoutApplySizing(LGUILayoutCellTemplate<W>& c, const LGUILayoutSizing& s) {
  c.minWidth = s.minWidth, c.minHeight = s.minHeight, c.stretchX = s.stretchX, c.stretchY = s.stretchY;
  c.alignX = s.alignX, c.alignY = s.alignY, c.columnSpan = s.columnSpan, c.rowSpan = s.rowSpan;
  c.maxWidth = s.maxWidth, c.maxHeight = s.maxHeight;
}

// A grid of rows that owns its cells. Cells are added to an open row, which is committed to rows;
// Measure then derives minimum edges and weights from the children, AdjustHeightForWidth refines
// the row heights for a known width, and Layout turns the edges into positions. A root does all of
// this from Layout; a nested table is measured and adjusted by its parent first.
template <typename W>
class LGUILayoutRootTableTemplate : public LGUILayoutCellTemplate<W> {
 public:
  using Cell = LGUILayoutCellTemplate<W>;
  using Row = LGUILayoutHorizontalTemplate<W>;

  // Centred by default. The stretch values only hold until the first Measure, which replaces them
  // with values derived from the cells.
  LGUILayoutRootTableTemplate() { this->stretchX = 100, this->stretchY = 100, this->alignX = 1, this->alignY = 1; }
  explicit LGUILayoutRootTableTemplate(W* w) : LGUILayoutRootTableTemplate() { window = w; }

  // The open row, not owned here: it points at pendingRow, or in a row strip at the row already
  // stored in rows.
  Row* currentRow = nullptr;
  bool measured = false;
  W* window = nullptr;
  int32_t rowCount = 0, columnCount = 0;
  // Edge arrays with one entry more than there are columns: column k lies between entries k and k
  // + 1. The first holds the edges at minimum width, the second the running sum of the stretch
  // weights, the third the edges at the width last laid out. The row arrays below work the same
  // way.
  std::vector<int> columnMinPos, columnStretchSum, columnPos;
  std::vector<int> rowMinPos, rowStretchSum, rowPos;
  std::vector<std::unique_ptr<Row>> rows;
  int32_t lastCellWidth = 0, lastCellHeight = 0;
  std::vector<LGUILayoutTableColumnAttributes> columns;
  // With a collapse level set, measuring at or below that level stacks the cells instead of
  // forming a grid.
  bool hasCollapseLevel = false;
  double collapseLevel = 2.0;
  bool collapsed = false;
  int32_t levelMode = 0;

  bool HasRows() const { return !rows.empty() || currentRow != nullptr; }

  // --- building ---
  void SetWindow(W* w) {
    // Empties the table, so cell pointers handed out earlier become invalid. Column attributes,
    // with their thresholds, are kept.
    window = w;
    pendingRow.reset();
    currentRow = nullptr;
    rows.clear();
    rowCount = columnCount = 0;
    measured = false;
  }
  void FinishRow() { CommitRow(); }
  // An open row that is not yet committed survives. In a row strip the open row lives in rows and
  // has just been deleted, so the pointer to it must go too.
  void DeleteRows() {
    rows.clear();
    if (!pendingRow) currentRow = nullptr;
  }
  virtual void StartRow() {
    CommitRow();
    pendingRow = std::make_unique<Row>(window);
    currentRow = pendingRow.get();
  }
  // Does nothing and returns null without an open row, so StartRow, Measure and FinishRow can call
  // it at any time.
  virtual Row* CommitRow() {
    if (!pendingRow) return nullptr;
    Row* row = pendingRow.get();
    rows.push_back(std::move(pendingRow));
    currentRow = nullptr;
    return row;
  }
  // Takes ownership of the cell; null creates a blank one. A row is opened if none is.
  virtual Cell* AddCell(Cell* cell) {
    if (!currentRow) StartRow();
    return AppendToOpenRow(cell);
  }

  // Adds a row holding one blank cell, 0.59 text lines high: 20 pixels at a character height of
  // 34.
  Cell* AddRow() {
    StartRow();
    Cell* cell = AddCell(nullptr);
    cell->minHeight = window ? LGUILayoutRound(0.59f, window->GetCharHeightPixels()) : 0;
    // A column's weight is the smallest among its cells. Left at 0, this blank cell would keep the
    // whole first column from stretching.
    cell->stretchX = 100;
    CommitRow();
    return cell;
  }
  // Has no stretch in either direction, so it also holds its column and its row at their minimum
  // size. Without a window it falls back to 10 by 10 pixels.
  Cell* AddSpacing() {
    Cell* cell = AddCell(nullptr);
    cell->minWidth = window ? LGUILayoutRound(1.25f, window->GetCharWidthPixels()) : 10;
    cell->minHeight = window ? LGUILayoutRound(0.59f, window->GetCharHeightPixels()) : 10;
    return cell;
  }
  Cell* AddSpace(int32_t width, int32_t height) {
    Cell* cell = AddCell(nullptr);
    cell->minWidth = width, cell->minHeight = height;
    return cell;
  }
  // Fixes the width of its column, while stretchY lets the caller keep the gap from holding its
  // row at the minimum height.
  Cell* AddHorizontalSpace(int32_t width, int32_t stretchY) {
    Cell* cell = AddCell(nullptr);
    cell->minWidth = width, cell->stretchY = stretchY;
    return cell;
  }
  Cell* AddVerticalSpace(int32_t height, int32_t stretchY) {
    Cell* cell = AddCell(nullptr);
    cell->minHeight = height, cell->stretchX = 100, cell->stretchY = stretchY;
    return cell;
  }
  // Stops at count or at the first null entry and puts gaps between cells, not around them: three
  // cells with gaps add five. Without a window it returns before taking ownership, and the cells
  // remain the caller's.
  void AddCellsWithGaps(Cell** cells, int32_t count, bool gapX, bool gapY) {
    if (!window || !cells) return;
    for (int32_t i = 0; i < count && cells[i]; ++i) {
      if (i > 0 && (gapX || gapY)) {
        AddSpace(gapX ? LGUILayoutRound(1.25f, window->GetCharWidthPixels()) : 0,
                 gapY ? LGUILayoutRound(0.59f, window->GetCharHeightPixels()) : 0);
      }
      AddCell(cells[i]);
    }
  }
  void AddControlPair(int32_t id1, const LGUILayoutSizing& s1, int32_t id2, const LGUILayoutSizing& s2, bool gapX,
                      bool gapY) {
    auto* a = new LGUILayoutControlCellTemplate<W>(id1);
    auto* b = new LGUILayoutFixedHeightCellTemplate<W>(id2);
    LGUILayoutApplySizing<W>(*a, s1);
    LGUILayoutApplySizing<W>(*b, s2);
    Cell* cells[] = {a, b};
    // AddCellsWithGaps would not take the cells without a window, so they are deleted here.
    if (!window) {
      delete a, delete b;
      return;
    }
    AddCellsWithGaps(cells, 2, gapX, gapY);
  }
  // Counts committed rows only, and cells rather than the columns they span.
  int CountMaxCellsInRow() const {
    size_t most = 0;
    for (auto& r : rows) most = std::max(most, r->cells.size());
    return static_cast<int>(most);
  }

  // --- measuring and placing ---
  void Measure() override { Measure(2.0); }

  // Measures the table for level v. The children go first because their sizes and levels feed
  // everything after; then the grid's extent and the shown columns are settled, and last the sizes
  // are computed. The result is left in the sizing fields, the edge arrays and level.
  void Measure(double v) override {
    // Cells in a row still open would otherwise be missing from the measurement.
    CommitRow();
    if (hasCollapseLevel) collapsed = (v <= collapseLevel);
    for (auto& r : rows) r->MeasureCells(v);
    // Finds the highest child level below v, the next one worth trying. With v = 2.0 and children
    // at 0.6 and 1.0, w becomes 0.6 and then 1.0. If no child is below v, w stays at v, which
    // means no breakpoint.
    double w = v;
    for (auto& r : rows)
      for (auto& c : r->cells)
        if (c->level < v && (w == v || c->level > w)) w = c->level;
    // While not collapsed, the table's own collapse level is a breakpoint too.
    if (hasCollapseLevel && !collapsed) w = (w == v) ? collapseLevel : std::max(w, collapseLevel);

    rowCount = columnCount = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      int total = 0, tallest = 0;
      // The widest sum of spans gives the column count. A row span may reach past the last row,
      // which then adds rows to the count.
      for (auto& c : rows[i]->cells) total += c->columnSpan, tallest = std::max(tallest, c->rowSpan);
      columnCount = std::max(columnCount, total);
      if (rows[i]->cells.empty())
        rowCount += 1;
      else
        rowCount = std::max(rowCount, static_cast<int32_t>(i) + tallest);
    }

    // Grows but never shrinks, so thresholds set beforehand stay; added columns are shown and have
    // no threshold.
    if (static_cast<int32_t>(columns.size()) < columnCount) columns.resize(columnCount);
    double highest = 0;
    for (int32_t k = 0; k < columnCount; ++k) {
      auto& col = columns[k];
      if (!col.hasThreshold) continue;
      const bool shown = col.threshold <= v;
      if (shown != col.shown) col.changed = true;
      col.shown = shown;
      if (shown) highest = std::max(highest, col.threshold);
    }
    // A column is still shown at exactly its threshold, so the breakpoint lies just below it. For
    // a threshold of 0.6 measured at 1.0, w is 0.5999, and measuring there hides the column.
    if (highest > 0 && (w == v || w < highest)) w = highest - 0.0001;

    if (collapsed) {
      MeasureCollapsed();
    } else {
      MeasureGrid();
    }
    // Published last, for the parent's search above and for the fitting loop.
    this->level = w;
    measured = true;
  }

  // Rebuilds the minimum row edges once the column widths are final, because a child's height may
  // depend on its width. It needs the arrays MeasureGrid fills, so an unmeasured or collapsed
  // table is left as it is.
  void AdjustHeightForWidth(int32_t width) override {
    if (!measured || collapsed) return;
    Edges(columnPos, columnMinPos, columnStretchSum, width, this->minWidth, this->stretchX);
    std::fill(rowMinPos.begin(), rowMinPos.end(), 0);
    ForEachPlacedCell([&](Cell& c, int r, int col) {
      if (!c.visible) return;
      if (col < static_cast<int>(columns.size()) && !columns[col].shown) return;
      const int e = std::min(col + c.columnSpan, columnCount);
      // The child gets the width of all the columns it spans and may change its minHeight, which
      // is read right after.
      c.AdjustHeightForWidth(columnPos[e] - columnPos[col]);
      const int f = r + c.rowSpan;
      if (f > rowCount) return;
      // d is what the spanned rows lack for this cell. Moving every later edge by the same amount
      // keeps the heights of the rows below.
      const int d = rowMinPos[r] + c.minHeight - rowMinPos[f];
      if (d > 0)
        for (int k = f; k <= rowCount; ++k) rowMinPos[k] += d;
    });
    this->minHeight = rowMinPos[rowCount];
  }

  void Layout(W* w, int32_t x, int32_t y, int32_t width, int32_t height) override {
    // Fitting comes first because it may hide columns or collapse strips, and the heights then
    // follow from the final width.
    if (this->isRoot) {
      LGUILayoutFit(*this, w, width);
      AdjustHeightForWidth(width);
    }
    // Stacked arrangement: each shown cell gets its minimum height, one below the other, and
    // height left over stays empty at the bottom. In a width of 300 a cell preferring 80 is moved
    // by 110 when centred and by 220 when right aligned; one preferring more than the width is cut
    // to it.
    if (collapsed) {
      int32_t cy = y;
      ForEachPlacedCell([&](Cell& c, int, int col) {
        if (!c.visible || !IsColumnShown(col)) return;
        const int32_t pref = c.PreferredWidth();
        const int32_t cw = pref >= width ? width : pref;
        int32_t cx = x;
        if (cw < width) {
          if (c.alignX == 1) cx = x + ((width - cw) >> 1);
          if (c.alignX == 2) cx = x + width - cw;
        }
        c.Layout(w, cx, cy, cw, c.minHeight);
        cy += c.minHeight;
      });
    } else {
      Edges(columnPos, columnMinPos, columnStretchSum, width, this->minWidth, this->stretchX);
      Edges(rowPos, rowMinPos, rowStretchSum, height, this->minHeight, this->stretchY);
      // Cells of hidden columns are placed as well; the loop at the end of Layout then hides their
      // controls.
      ForEachPlacedCell([&](Cell& c, int r, int col) {
        if (!c.visible) return;
        // A span running past the last column or row ends at the last edge.
        const int e = std::min(col + c.columnSpan, columnCount);
        const int f = std::min(r + c.rowSpan, rowCount);
        int32_t cx = x + columnPos[col], cw = columnPos[e] - columnPos[col];
        int32_t cy = y + rowPos[r], chh = rowPos[f] - rowPos[r];
        const int32_t pw = c.PreferredWidth(), ph = c.PreferredHeight();
        // A cell never gets more than its preferred size; the rest of the slot is split according
        // to its alignment. A slot narrower than the preferred size is filled entirely.
        if (pw < cw) {
          if (c.alignX == 1) cx += (cw - pw) >> 1;
          if (c.alignX == 2) cx += cw - pw;
          cw = pw;
        }
        if (ph < chh) {
          if (c.alignY == 1) cy += (chh - ph) >> 1;
          if (c.alignY == 2) cy += chh - ph;
          chh = ph;
        }
        lastCellWidth = cw, lastCellHeight = chh;
        c.Layout(w, cx, cy, cw, chh);
      });
    }
    // Runs after placing, in both arrangements, and sets the visibility of controls in thresholded
    // columns. This happens on every Layout, not just on a change, so a control in a shown column
    // is shown again even if it was hidden elsewhere.
    ForEachPlacedCell([&](Cell& c, int, int col) {
      if (!c.visible || col >= static_cast<int>(columns.size())) return;
      auto& attr = columns[col];
      if (!attr.hasThreshold && !attr.changed) return;
      c.Show(w, attr.shown);
      attr.changed = false;
    });
  }

  // Showing the table does not bring back controls in columns hidden at the current level.
  void Show(W* w, bool show) override {
    ForEachPlacedCell([&](Cell& c, int, int col) {
      if (!c.visible) return;
      c.Show(w, IsColumnShown(col) ? show : false);
    });
  }
  bool HasVisibleControl(W* w) override {
    for (auto& r : rows)
      if (r->HasVisibleControl(w)) return true;
    return false;
  }
  int32_t GetLastCellWidth() override { return lastCellWidth; }
  int32_t GetLastCellHeight() override { return lastCellHeight; }
  // Searches depth first in row order and returns the first match. An open row that is not yet in
  // rows is not searched.
  Cell* FindCell(int32_t id) override {
    for (auto& r : rows)
      for (auto& c : r->cells) {
        if (c->GetControlId() == id) return c.get();
        if (Cell* found = c->FindCell(id)) return found;
      }
    return nullptr;
  }
  void CollectCells(int32_t id, std::vector<Cell*>& out) override {
    for (auto& r : rows)
      for (auto& c : r->cells) c->CollectCells(id, out);
  }
  void CollectControlIds(std::vector<int>& out) override {
    for (auto& r : rows)
      for (auto& c : r->cells) c->CollectControlIds(out);
  }
  Cell* Clone() override {
    auto* table = NewOfSameKind();
    CloneInto(*table);
    return table;
  }

 protected:
  std::unique_ptr<Row> pendingRow;

  // Virtual so that Clone gives a strip back as the same kind of strip, with its own way of adding
  // rows.
  virtual LGUILayoutRootTableTemplate* NewOfSameKind() const { return new LGUILayoutRootTableTemplate(window); }

  // Copies the structure and settings but no measuring results: counts, edges and the measured
  // flag start afresh, so a clone has to be measured before its cells can be placed.
  void CloneInto(LGUILayoutRootTableTemplate& t) const {
    t.CopySizing(*this);
    t.window = window;
    t.hasCollapseLevel = hasCollapseLevel;
    t.collapseLevel = collapseLevel;
    t.columns = columns;
    for (auto& r : rows) t.rows.push_back(r->Clone());
    if (pendingRow) {
      t.pendingRow = pendingRow->Clone();
      t.currentRow = t.pendingRow.get();
    } else if (currentRow) {
      // A strip keeps its open row inside its rows: the clone's last row.
      t.currentRow = t.rows.empty() ? nullptr : t.rows.back().get();
    }
  }

  // Needs an open row. Clearing isRoot keeps a nested table from running its own fitting loop when
  // it is laid out.
  Cell* AppendToOpenRow(Cell* cell) {
    if (!cell) cell = new Cell;
    cell->isRoot = false;
    currentRow->cells.emplace_back(cell);
    return cell;
  }

  bool IsColumnShown(int col) const { return col >= static_cast<int>(columns.size()) || columns[col].shown; }

  // Calls f(cell, row, column) for every cell, the column index advancing by
  // each cell's span (past invisible cells too).
  template <typename F>
  void ForEachPlacedCell(F&& f) {
    for (size_t r = 0; r < rows.size(); ++r) {
      int col = 0;
      for (auto& c : rows[r]->cells) {
        f(*c, static_cast<int>(r), col);
        // Only cells of the same row move the index. A row span from above does not shift the
        // cells below it, so such a row needs a blank cell under the span to keep its later cells
        // in line.
        col += c->columnSpan;
      }
    }
  }

  // Spreads the extra space by running weight sums. With minimum edges 0, 50, 100, sums 0, 100,
  // 200 and a size of 300, the extra 200 gives edges 0, 150, 300. Working from the sums keeps
  // rounding errors from adding up, and the product is taken in 64 bits so it cannot overflow. If
  // the size is below the minimum, or nothing stretches, the minimum edges stay.
  static void Edges(std::vector<int>& pos, const std::vector<int>& minPos, const std::vector<int>& sums, int32_t size,
                    int32_t minimum, int32_t stretch) {
    pos = minPos;
    if (minimum < size && stretch > 0) {
      for (size_t k = 0; k < pos.size(); ++k)
        pos[k] = minPos[k] + static_cast<int>(static_cast<int64_t>(size - minimum) * sums[k] / stretch);
    }
  }

  // Sizes of the stacked arrangement: the widest cell and the sum of the heights. Cells of 80 by
  // 20 and 120 by 30 need 120 by 50, where side by side they need 200 by 30. The edge arrays are
  // cleared, as they describe a grid.
  void MeasureCollapsed() {
    columnMinPos.clear(), columnStretchSum.clear(), columnPos.clear();
    rowMinPos.clear(), rowStretchSum.clear(), rowPos.clear();
    this->minWidth = 0, this->minHeight = 0, this->stretchX = 100, this->stretchY = 0, this->maxWidth = 0;
    ForEachPlacedCell([&](Cell& c, int, int col) {
      if (!c.visible || !IsColumnShown(col)) return;
      this->minWidth = std::max(this->minWidth, c.minWidth);
      this->minHeight += c.minHeight;
      this->maxWidth = std::max(this->maxWidth, c.PreferredWidth());
    });
  }

  // Adds up the weights into *stretch and returns the summed maxima. A weight of INT32_MAX marks a
  // row or column without a visible cell and is skipped. One unbounded entry makes the whole sum
  // unbounded; other sums are formed in 64 bits and capped.
  static int32_t SumLimited(const std::vector<int32_t>& weights, const std::vector<int32_t>& maxima, int32_t* stretch) {
    int64_t sumW = 0, sumMax = 0;
    bool unbounded = false;
    for (size_t i = 0; i < weights.size(); ++i) {
      if (weights[i] == INT32_MAX) continue;
      sumW += weights[i];
      if (maxima[i] == kLLayoutUnbounded) unbounded = true;
      sumMax += maxima[i];
    }
    *stretch = static_cast<int32_t>(std::min<int64_t>(sumW, INT32_MAX));
    if (unbounded) return kLLayoutUnbounded;
    return static_cast<int32_t>(std::min<int64_t>(sumMax, kLLayoutUnbounded));
  }

  void MeasureGrid() {
    // INT32_MAX lets the first cell's weight win the minimum below, and a value still there
    // afterwards marks a row or column no visible cell has touched.
    std::vector<int32_t> rowW(rowCount, INT32_MAX), rowMax(rowCount, 0);
    std::vector<int32_t> colW(columnCount, INT32_MAX), colMax(columnCount, 0);
    ForEachPlacedCell([&](Cell& c, int r, int col) {
      if (!c.visible || col >= columnCount || r >= rowCount) return;
      // A hidden column gets no weight, and its cells add nothing to the height of their rows.
      if (!IsColumnShown(col)) {
        colW[col] = 0;
        return;
      }
      // The smallest weight wins, so one cell without stretch fixes its whole row or column, while
      // the largest preferred size sets the maximum. A spanning cell counts in its first row and
      // column only.
      rowW[r] = std::min(rowW[r], c.stretchY);
      rowMax[r] = std::max(rowMax[r], c.PreferredHeight());
      colW[col] = std::min(colW[col], c.stretchX);
      colMax[col] = std::max(colMax[col], c.PreferredWidth());
    });
    this->maxHeight = SumLimited(rowW, rowMax, &this->stretchY);
    this->maxWidth = SumLimited(colW, colMax, &this->stretchX);

    columnMinPos.assign(columnCount + 1, 0), columnStretchSum.assign(columnCount + 1, 0);
    columnPos.assign(columnCount + 1, 0);
    rowMinPos.assign(rowCount + 1, 0), rowStretchSum.assign(rowCount + 1, 0), rowPos.assign(rowCount + 1, 0);
    // Cells spanning one column or row set the edges first; the second pass adds just what
    // spanning cells still lack. With columns of 50 and 60 and a cell of 150 across both, d is 40
    // and the second column grows to 100. In a single pass the result would depend on the order of
    // the cells.
    for (int pass = 0; pass < 2; ++pass) {
      ForEachPlacedCell([&](Cell& c, int r, int col) {
        if (!c.visible || !IsColumnShown(col)) return;
        const int e = col + c.columnSpan, f = r + c.rowSpan;
        if (e <= columnCount && (pass == 1 || c.columnSpan == 1)) {
          const int d = columnMinPos[col] + c.minWidth - columnMinPos[e];
          if (d > 0)
            for (int k = e; k <= columnCount; ++k) columnMinPos[k] += d;
        }
        if (f <= rowCount && (pass == 1 || c.rowSpan == 1)) {
          const int d = rowMinPos[r] + c.minHeight - rowMinPos[f];
          if (d > 0)
            for (int k = f; k <= rowCount; ++k) rowMinPos[k] += d;
        }
      });
    }
    // Running sums for Edges; columns and rows without a visible cell count as 0.
    for (int k = 0; k < columnCount; ++k)
      columnStretchSum[k + 1] = columnStretchSum[k] + (colW[k] == INT32_MAX ? 0 : colW[k]);
    for (int k = 0; k < rowCount; ++k) rowStretchSum[k + 1] = rowStretchSum[k] + (rowW[k] == INT32_MAX ? 0 : rowW[k]);
    // The last edge is the size of the whole grid.
    this->minWidth = columnMinPos[columnCount];
    this->minHeight = rowMinPos[rowCount];
  }
};

// The fitting loop of a root: measure at the start level, then at each lower
// breakpoint, until the minimum width fits or no lower breakpoint is left.
template <typename W>
void LGUILayoutFit(LGUILayoutCellTemplate<W>& cell, W* window, int32_t width) {
  // The level falls strictly with each retry, so the loop ends. Say it starts at 1.0 for a width
  // of 600 and needs 700: if the cell reports level 0.6, it is measured again at 0.6. When no
  // lower level is reported, the last measurement stands even if it is too wide.
  double v = cell.GetStartLevel(window, width);
  for (;;) {
    cell.Measure(v);
    if (cell.minWidth <= width) break;
    if (cell.level < v) {
      v = cell.level;
      continue;
    }
    break;
  }
}

// A single-row strip: every cell added goes into one row.
template <typename W>
class LGUILayoutRowTableTemplate : public LGUILayoutRootTableTemplate<W> {
 public:
  using Base = LGUILayoutRootTableTemplate<W>;
  using Base::Base;
  // Opens the one row straight inside rows, so further calls keep using it and Measure finds it
  // without a commit.
  void StartRow() override {
    if (this->currentRow) return;
    this->rows.push_back(std::make_unique<typename Base::Row>(this->window));
    this->currentRow = this->rows.back().get();
  }
  // A no-op, because committing would close the strip's only row. Calls such as FinishRow
  // therefore have no effect on a strip.
  typename Base::Row* CommitRow() override { return nullptr; }

 protected:
  Base* NewOfSameKind() const override { return new LGUILayoutRowTableTemplate(this->window); }
};

// A single-column strip: every cell becomes its own row.
template <typename W>
class LGUILayoutColumnTableTemplate : public LGUILayoutRootTableTemplate<W> {
 public:
  using Base = LGUILayoutRootTableTemplate<W>;
  using Cell = LGUILayoutCellTemplate<W>;
  using Base::Base;
  // Commits on both sides, so the cell neither joins a row left open nor leaves one open for the
  // next cell.
  Cell* AddCell(Cell* cell) override {
    this->CommitRow();
    this->StartRow();
    Cell* added = this->AppendToOpenRow(cell);
    this->CommitRow();
    return added;
  }

 protected:
  Base* NewOfSameKind() const override { return new LGUILayoutColumnTableTemplate(this->window); }
};

// A row strip that stacks its cells at levels at or below its collapse level.
template <typename W>
class LGUILayoutCollapsibleRowTableTemplate : public LGUILayoutRowTableTemplate<W> {
 public:
  using Base = LGUILayoutRootTableTemplate<W>;
  // At levels above the given one it is an ordinary row; at the level itself it already stacks.
  LGUILayoutCollapsibleRowTableTemplate(W* w, double level) : LGUILayoutRowTableTemplate<W>(w) {
    this->hasCollapseLevel = true;
    this->collapseLevel = level;
  }

 protected:
  Base* NewOfSameKind() const override {
    return new LGUILayoutCollapsibleRowTableTemplate(this->window, this->collapseLevel);
  }
};

// The table a dialog holds: it starts at the full level unless its level
// mode asks for the width-based start.
template <typename W>
class LGUILayoutDialogTableTemplate : public LGUILayoutRootTableTemplate<W> {
 public:
  using Base = LGUILayoutRootTableTemplate<W>;
  // Mode 1 selects the start by width. With any other value the fit begins at 2.0, so the full
  // arrangement is tried first however narrow the dialog is.
  LGUILayoutDialogTableTemplate() { this->levelMode = 1; }
  double GetStartLevel(W* window, int32_t width) override {
    return this->levelMode == 1 ? Base::GetStartLevel(window, width) : 2.0;
  }
};

// Owns two arrangements and acts as the one chosen by the last Measure, copying its minimum sizes
// and stretch to itself. Until both are set there is no choice, and measuring, placing and showing
// do nothing.
template <typename W>
class LGUILayoutAlternativesTemplate : public LGUILayoutCellTemplate<W> {
 public:
  using Cell = LGUILayoutCellTemplate<W>;
  explicit LGUILayoutAlternativesTemplate(double t = 0.3) : threshold(t) {
    this->stretchX = 100, this->stretchY = 100, this->alignX = 1, this->alignY = 1;
  }
  std::unique_ptr<Cell> first, second;
  double threshold;
  bool useSecond = false;
  bool measured = false;

  // Takes ownership. A slot can be filled once: a cell offered to a filled slot is deleted and the
  // earlier one stays.
  void SetFirst(Cell* cell) { Store(first, cell); }
  void SetSecond(Cell* cell) { Store(second, cell); }
  // Returns null if the first slot was already filled; otherwise the returned strip is owned by
  // this cell.
  LGUILayoutRootTableTemplate<W>* SetFirstRowTable(W* w) {
    auto* t = new LGUILayoutRowTableTemplate<W>(w);
    SetFirst(t);
    return first.get() == t ? t : nullptr;
  }
  LGUILayoutRootTableTemplate<W>* SetSecondRowTable(W* w) {
    auto* t = new LGUILayoutRowTableTemplate<W>(w);
    SetSecond(t);
    return second.get() == t ? t : nullptr;
  }
  Cell* Chosen() const { return first && second ? (useSecond ? second.get() : first.get()) : nullptr; }

  void Measure() override { Measure(2.0); }
  void Measure(double v) override {
    if (!first || !second) return;
    // At exactly the threshold the second arrangement is used, matching the collapse rule of the
    // strips.
    useSecond = threshold >= v;
    Cell* c = Chosen();
    c->Measure(v);
    if (c->visible) {
      this->minWidth = c->minWidth, this->minHeight = c->minHeight, this->stretchX = c->stretchX,
      this->stretchY = c->stretchY;
    } else {
      // An arrangement that is invisible takes no room.
      this->minWidth = this->minHeight = this->stretchX = this->stretchY = 0;
    }
    // While the first arrangement is in use, its own next breakpoint is offered if it lies above
    // the threshold, else the threshold itself, where the second takes over. With threshold 0.3
    // and a first arrangement that changes at 0.6, measuring at 1.0 reports 0.6 and measuring at
    // 0.6 reports 0.3.
    if (useSecond)
      this->level = std::min(v, second->level);
    else
      this->level = (v > first->level && first->level > threshold) ? first->level : threshold;
    measured = true;
  }
  void AdjustHeightForWidth(int32_t width) override {
    Cell* c = Chosen();
    if (!c || !c->visible) return;
    c->AdjustHeightForWidth(width);
    this->minHeight = c->minHeight;
  }
  void Layout(W* w, int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (!Chosen()) return;
    if (this->isRoot) LGUILayoutFit<W>(*this, w, width);
    // Fetched again because the fitting loop may have switched arrangements.
    Cell* c = Chosen();
    if (c->visible) c->Layout(w, x, y, width, height);
  }
  void Show(W* w, bool show) override {
    if (Cell* c = Chosen()) c->Show(w, show);
  }
  bool HasVisibleControl(W* w) override {
    Cell* c = Chosen();
    return c && c->HasVisibleControl(w);
  }
  // Looks in the arrangement in use, while the collecting methods below go through both. A control
  // present in both is therefore collected twice, the cell of the second arrangement first.
  Cell* FindCell(int32_t id) override {
    Cell* c = Chosen();
    return c ? c->FindCell(id) : nullptr;
  }
  void CollectCells(int32_t id, std::vector<Cell*>& out) override {
    if (second) second->CollectCells(id, out);
    if (first) first->CollectCells(id, out);
  }
  void CollectControlIds(std::vector<int>& out) override {
    if (second) second->CollectControlIds(out);
    if (first) first->CollectControlIds(out);
  }
  // The choice itself is not copied: a clone uses its first arrangement until it is measured.
  Cell* Clone() override {
    auto* a = new LGUILayoutAlternativesTemplate(threshold);
    a->CopySizing(*this);
    if (first) a->first.reset(first->Clone());
    if (second) a->second.reset(second->Clone());
    return a;
  }

 private:
  static void Store(std::unique_ptr<Cell>& slot, Cell* cell) {
    if (slot) {
      delete cell;
      return;
    }
    if (cell) cell->isRoot = false;
    slot.reset(cell);
  }
};

// --- building functions ---

template <typename W>
LGUILayoutRootTableTemplate<W>* LGUILayoutAddNestedTable(LGUILayoutRootTableTemplate<W>& table, W* window) {
  // The table owns the strip; the returned pointer is for filling it and lives as long as the
  // table keeps its rows.
  auto* t = new LGUILayoutRowTableTemplate<W>(window);
  table.AddCell(t);
  return t;
}

template <typename W>
LGUILayoutRootTableTemplate<W>* LGUILayoutAddNestedColumnTable(LGUILayoutRootTableTemplate<W>& table, W* window) {
  auto* t = new LGUILayoutColumnTableTemplate<W>(window);
  table.AddCell(t);
  return t;
}

template <typename W>
LGUILayoutRootTableTemplate<W>* LGUILayoutAddCollapsibleRowTable(LGUILayoutRootTableTemplate<W>& table, W* window,
                                                                 double collapseLevel) {
  // The strip brings its collapse level into the table's measurement as a breakpoint, so the
  // root's fitting loop can reach it.
  auto* t = new LGUILayoutCollapsibleRowTableTemplate<W>(window, collapseLevel);
  table.AddCell(t);
  return t;
}

template <typename W>
LGUILayoutAlternativesTemplate<W>* LGUILayoutAddAlternatives(LGUILayoutRootTableTemplate<W>& table, double threshold) {
  auto* a = new LGUILayoutAlternativesTemplate<W>(threshold);
  table.AddCell(a);
  return a;
}

// Frames a new inner table with margins; only the middle row and column
// stretch, so all extra space goes to the inner table.
template <typename W>
LGUILayoutRootTableTemplate<W>* LGUILayoutAddMarginTable(LGUILayoutRootTableTemplate<W>& table, W* window, int32_t left,
                                                         int32_t top, int32_t right, int32_t bottom) {
  // Empties the table first, so it must not hold anything worth keeping.
  table.SetWindow(window);
  table.StartRow();
  auto* topCell = table.AddCell(nullptr);
  topCell->minHeight = top, topCell->stretchX = 100;
  table.StartRow();
  // The side margins have no horizontal stretch, which fixes their columns, but a vertical weight
  // of 100, so that they do not hold the middle row at its minimum height.
  table.AddHorizontalSpace(left, 100);
  auto* inner = new LGUILayoutRootTableTemplate<W>(window);
  table.AddCell(inner);
  table.AddHorizontalSpace(right, 100);
  table.StartRow();
  auto* bottomCell = table.AddCell(nullptr);
  bottomCell->minHeight = bottom, bottomCell->stretchX = 100;
  table.FinishRow();
  return inner;
}

// The standard button row: Help, a stretching gap, an extra button, Cancel
// and OK, in a wide arrangement that keeps the dialog about 60 characters
// wide and a narrow one used at levels at or below 0.3.
template <typename W>
void LGUILayoutAddDialogButtonRow(LGUILayoutRootTableTemplate<W>& table, bool ok, bool cancel, bool help,
                                  int32_t extraCommand, int32_t okWidth, int32_t cancelWidth, int32_t extraWidth) {
  W* window = table.window;
  if (!window) return;
  const float cw = window->GetCharWidthPixels(), ch = window->GetCharHeightPixels();
  // Commits the row before it, so that CountMaxCellsInRow below sees that row too.
  table.StartRow();
  const int32_t defaultWidth = LGUILayoutRound(12, cw);
  // A negative width asks for the default of 12 characters, 192 pixels at a character width of 16.
  if (okWidth < 0) okWidth = defaultWidth;
  if (cancelWidth < 0) cancelWidth = defaultWidth;
  if (extraWidth < 0) extraWidth = defaultWidth;
  const int32_t h = LGUILayoutRound(1.23f, ch), mx = LGUILayoutRound(2, cw), my = LGUILayoutRound(0.94f, ch);
  const int32_t g = LGUILayoutRound(1.25f, cw);

  auto* row = new LGUILayoutRootTableTemplate<W>(window);
  table.AddCell(row);
  // Spans the columns of the widest row so far, so the button row's minimum width is not forced
  // onto the first column alone.
  row->columnSpan = std::max(1, table.CountMaxCellsInRow());
  auto* margin = LGUILayoutAddMarginTable(*row, window, mx, my, mx, my);
  margin->StartRow();
  auto* alternatives = LGUILayoutAddAlternatives(*margin, 0.3);
  margin->CommitRow();

  auto button = [&](LGUILayoutRootTableTemplate<W>& strip, int32_t id, int32_t width, int32_t alignX) {
    auto* cell = new LGUILayoutControlCellTemplate<W>(id);
    cell->minWidth = width, cell->minHeight = h, cell->alignX = alignX, cell->alignY = 1;
    strip.AddCell(cell);
  };
  // Fills one strip from left to right. budget is what remains of 60 characters after the margins
  // and the buttons. At a character size of 16 by 34 it starts at 960 - 64 = 896; Help (42),
  // Cancel and OK (192 each) and one gap (20) leave 450.
  auto fill = [&](LGUILayoutRootTableTemplate<W>& strip, bool wide) {
    int32_t budget = LGUILayoutRound(60, cw) - 2 * mx;
    if (help) {
      button(strip, static_cast<int32_t>(0x61686C70), h, wide ? 1 : 0);
      budget -= h;
    }
    auto* stretch = strip.AddCell(nullptr);
    // The one cell with a weight in the strip: it takes all extra width and pushes the buttons
    // after it to the right.
    stretch->stretchX = 100;
    if (extraCommand > 0) {
      button(strip, extraCommand, extraWidth, 1);
      budget -= extraWidth;
      // A gap is added only if another button follows, so the last button ends at the margin.
      if (ok || cancel) strip.AddSpace(g, 0), budget -= g;
    }
    if (cancel) {
      button(strip, static_cast<int32_t>(0x6E6F7421), cancelWidth, 1);
      budget -= cancelWidth;
      if (ok) strip.AddSpace(g, 0), budget -= g;
    }
    if (ok) {
      button(strip, static_cast<int32_t>(0x6F6B2020), okWidth, 1);
      budget -= okWidth;
    }
    // The wide strip holds the rest of the budget open, which brings the dialog to 60 characters;
    // with buttons wider than that the gap is 0. The narrow strip keeps just one gap: 466 pixels
    // in the example above, instead of 896.
    stretch->minWidth = wide ? std::max(0, budget) : g;
  };
  // Both strips use the same control ids. Only the chosen one is placed, so each button gets a
  // single position.
  fill(*alternatives->SetFirstRowTable(window), true);
  fill(*alternatives->SetSecondRowTable(window), false);
  row->FinishRow();
  margin->FinishRow();
  // Closes the button row, so a cell added to the table later starts a new row.
  table.CommitRow();
}

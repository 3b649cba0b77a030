// Layout tables over a window that records where its controls go.
#include "gui/window/layout_table.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

struct FakeWindow {
  float cw = 8, ch = 17;
  std::map<int, Rect> moved;
  std::map<int, bool> shown;
  void MoveControl(int32_t id, int x, int y, int w, int h) { moved[id] = {x, y, w, h}; }
  void ShowControl(int32_t id, bool show) { shown[id] = show; }
  float GetCharWidthPixels() const { return cw; }
  float GetCharHeightPixels() const { return ch; }
};

bool LGUILayoutIsControlVisible(FakeWindow* window, int32_t id) {
  auto it = window->shown.find(id);
  return it == window->shown.end() || it->second;
}

using Cell = LGUILayoutCellTemplate<FakeWindow>;
using Control = LGUILayoutControlCellTemplate<FakeWindow>;
using Table = LGUILayoutRootTableTemplate<FakeWindow>;

Control* MakeControl(int id, int minWidth, int minHeight, int stretchX = 0) {
  auto* c = new Control(id);
  c->minWidth = minWidth, c->minHeight = minHeight, c->stretchX = stretchX;
  return c;
}

// Records the levels the fitting loop measures at.
struct LevelProbe : Cell {
  std::vector<double>* levels;
  explicit LevelProbe(std::vector<double>* out) : levels(out) {}
  void Measure(double v) override { levels->push_back(v); }
};

constexpr int kOk = 0x6F6B2020, kCancel = 0x6E6F7421, kHelp = 0x61686C70;

}  // namespace

TEST(LayoutTable, EmptyTableMeasuresNothing) {
  Table table;
  table.Measure(2.0);
  EXPECT_EQ(table.minWidth, 0);
  EXPECT_EQ(table.minHeight, 0);
  EXPECT_EQ(table.maxWidth, 0);
  EXPECT_EQ(table.maxHeight, 0);
  EXPECT_EQ(table.stretchX, 0);
  EXPECT_EQ(table.stretchY, 0);
}

TEST(LayoutTable, SpanningCellWidensOnlyItsLastColumnByWhatIsMissing) {
  Table table;
  table.StartRow();
  table.AddCell(MakeControl(1, 100, 10))->columnSpan = 2;
  table.StartRow();
  table.AddCell(MakeControl(2, 30, 10));
  table.AddCell(MakeControl(3, 40, 10));
  table.Measure(2.0);
  EXPECT_EQ(table.columnCount, 2);
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.columnMinPos, (std::vector<int>{0, 30, 100}));
  EXPECT_EQ(table.minWidth, 100);
  EXPECT_EQ(table.minHeight, 20);
}

TEST(LayoutTable, ExtraWidthIsSharedByStretchWeights) {
  FakeWindow window;
  Table table(&window);
  table.StartRow();
  table.AddCell(MakeControl(1, 50, 10, 100));
  table.AddCell(MakeControl(2, 50, 10, 200));
  table.isRoot = false;  // laid out as a nested table: no fitting loop
  table.Measure(2.0);
  table.Layout(&window, 0, 0, 110, 10);
  // 10 extra pixels over weights 100 and 200: the middle edge moves by 3.
  EXPECT_EQ(table.columnPos, (std::vector<int>{0, 53, 110}));
  EXPECT_EQ(window.moved[1], (Rect{0, 0, 53, 10}));
  EXPECT_EQ(window.moved[2], (Rect{53, 0, 57, 10}));
}

TEST(LayoutTable, SmallestStretchOfAColumnCountsAndEmptyColumnsAddNothing) {
  Table table;
  table.StartRow();
  table.AddCell(MakeControl(1, 10, 10, 100));
  table.AddCell(MakeControl(2, 10, 10, 100))->visible = false;
  table.StartRow();
  table.AddCell(MakeControl(3, 10, 10, 0));
  table.Measure(2.0);
  EXPECT_EQ(table.stretchX, 0);  // column 0: weights 100 and 0; column 1: no visible cell
  // Column 0 counts (weight 0) and its stretching cell's preferred width is unbounded.
  EXPECT_EQ(table.maxWidth, kLLayoutUnbounded);
}

TEST(LayoutTable, StartLevelFollowsTheWidthInCharacters) {
  struct Case {
    int width;
    float cw;
    double level;
  } cases[] = {{30 * 8, 8, 0.3},   {31 * 8, 8, 0.6},  {60 * 8, 8, 0.6}, {61 * 8, 8, 1.0},
               {101 * 8, 8, 1.25}, {126 * 8, 8, 1.5}, {1000, 0.4f, 0.3}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LGUILayoutStartLevelForWidth(c.width, c.cw), c.level) << c.width;
}

// A dialog table: margins, one content row and the standard button row.
struct ButtonRowDialog {
  FakeWindow window;
  LGUILayoutDialogTableTemplate<FakeWindow> table;
  std::vector<double> levels;
  ButtonRowDialog() {
    auto* inner = LGUILayoutAddMarginTable<FakeWindow>(table, &window, 16, 16, 16, 16);
    inner->StartRow();
    inner->AddCell(new LevelProbe(&levels));
    inner->AddRow();
    LGUILayoutAddDialogButtonRow(*inner, true, true, true, 0, -1, -1, -1);
  }
};

TEST(LayoutTable, ThirtyCharactersStartNarrowThirtyOneTryTheWideButtonRowFirst) {
  // cw 8, ch 17: buttons 96 by 21, margins 16, gaps 10. The wide row keeps
  // the dialog 60 characters wide; the narrow one needs only its buttons.
  const int wide = 16 + 480 + 16, narrow = 16 + 16 + 21 + 10 + 96 + 10 + 96 + 16 + 16;

  ButtonRowDialog at30;
  at30.table.Layout(&at30.window, 0, 0, 30 * 8, 200);
  EXPECT_EQ(at30.levels, (std::vector<double>{0.3}));
  EXPECT_EQ(at30.table.minWidth, narrow);

  ButtonRowDialog at31;
  at31.table.Layout(&at31.window, 0, 0, 31 * 8, 200);
  EXPECT_EQ(at31.levels, (std::vector<double>{0.6, 0.3}));
  EXPECT_EQ(at31.table.minWidth, narrow);

  ButtonRowDialog at64;
  at64.table.Layout(&at64.window, 0, 0, 64 * 8, 200);
  EXPECT_EQ(at64.levels, (std::vector<double>{1.0}));
  EXPECT_EQ(at64.table.minWidth, wide);
  // Help left, OK at the right margin, Cancel a gap before it; all 21 high.
  EXPECT_EQ(at64.window.moved[kHelp], (Rect{32, at64.window.moved[kOk].y, 21, 21}));
  EXPECT_EQ(at64.window.moved[kOk].x + 96, 64 * 8 - 32);
  EXPECT_EQ(at64.window.moved[kCancel].x + 96 + 10, at64.window.moved[kOk].x);
  EXPECT_EQ(at64.window.moved[kOk].y, 16 + 10 + 16);  // nothing stretches vertically
}

TEST(LayoutTable, CollapsibleStripStacksBelowItsLevel) {
  FakeWindow window;
  Table root(&window);
  auto* strip = LGUILayoutAddCollapsibleRowTable<FakeWindow>(root, &window, 0.6);
  strip->AddCell(MakeControl(1, 50, 10));
  strip->AddCell(MakeControl(2, 80, 20))->alignX = 1;
  strip->AddCell(MakeControl(3, 150, 30, 100));
  // 200 pixels = 25 characters: start level 0.3, at or below 0.6.
  root.Layout(&window, 0, 0, 200, 100);
  EXPECT_TRUE(strip->collapsed);
  EXPECT_EQ(window.moved[1], (Rect{0, 0, 50, 10}));
  EXPECT_EQ(window.moved[2], (Rect{60, 10, 80, 20}));
  EXPECT_EQ(window.moved[3], (Rect{0, 30, 200, 30}));  // unbounded preference: the strip's width

  FakeWindow wide;
  Table root2(&wide);
  auto* strip2 = LGUILayoutAddCollapsibleRowTable<FakeWindow>(root2, &wide, 0.6);
  strip2->AddCell(MakeControl(1, 50, 10));
  strip2->AddCell(MakeControl(2, 80, 20));
  root2.Layout(&wide, 0, 0, 800, 100);  // 100 characters: level 1.0, side by side
  EXPECT_FALSE(strip2->collapsed);
  EXPECT_EQ(wide.moved[2].x, 50);
  EXPECT_EQ(wide.moved[2].y, 0);
}

TEST(LayoutTable, RootRetriesAtEachLowerBreakpointUntilItFits) {
  FakeWindow window;
  Table root(&window);
  root.levelMode = 0;
  auto* alt = LGUILayoutAddAlternatives<FakeWindow>(root, 1.0);
  auto* first = alt->SetFirstRowTable(&window);
  first->AddCell(MakeControl(1, 1100, 10));
  auto* second = alt->SetSecondRowTable(&window);
  auto* inner = LGUILayoutAddCollapsibleRowTable<FakeWindow>(*second, &window, 0.5);
  inner->AddCell(MakeControl(2, 400, 10));
  inner->AddCell(MakeControl(3, 400, 10));
  // 126 characters: start 1.5 -> first (1100 > 1010) -> 1.0: second, side
  // by side.
  root.Layout(&window, 0, 0, 1010, 100);
  EXPECT_TRUE(alt->useSecond);
  EXPECT_FALSE(inner->collapsed);
  EXPECT_EQ(window.moved.count(1), 0u);
  EXPECT_EQ(window.moved[3].x - window.moved[2].x, 400);
  EXPECT_EQ(window.moved[3].y, window.moved[2].y);

  // Narrower still: the strip stacks at its own level.
  window.moved.clear();
  root.Layout(&window, 0, 0, 700, 100);
  EXPECT_TRUE(inner->collapsed);
  // The stacked strip prefers its widest cell (400) and is centred in 700.
  EXPECT_EQ(window.moved[3], (Rect{150, 10, 400, 10}));
}

TEST(LayoutTable, CellKindsPlaceTheirControls) {
  FakeWindow window;
  Table table(&window);
  table.isRoot = false;
  LGUILayoutSizing label, field;
  label.minWidth = 40, label.minHeight = 10;
  field.minWidth = 60, field.minHeight = 21;
  table.AddControlPair(5, label, 6, field, true, false);
  table.AddCell(new LGUILayoutControlPairCellTemplate<FakeWindow>(7))->minWidth = 30;
  table.Measure(2.0);
  table.Layout(&window, 0, 0, table.minWidth, 40);
  EXPECT_EQ(window.moved[5], (Rect{0, 0, 40, 10}));
  EXPECT_EQ(window.moved[6], (Rect{50, 1, 60, 21}));  // a gap of round(1.25 cw); y + 1, height round(1.23 ch)
  EXPECT_EQ(window.moved[7].h, 22);                   // round(1.29 ch)
  EXPECT_EQ(window.moved.count(8), 0u);
  table.Show(&window, false);
  EXPECT_FALSE(window.shown[7]);
  EXPECT_FALSE(window.shown[8]);
  EXPECT_FALSE(table.HasVisibleControl(&window));
}

TEST(LayoutTable, ThresholdColumnHidesBelowItsThreshold) {
  FakeWindow window;
  Table root(&window);
  root.AddCell(MakeControl(1, 50, 10));
  root.AddCell(MakeControl(2, 50, 10));
  root.columns.resize(2);
  root.columns[1].hasThreshold = true;
  root.columns[1].threshold = 1.0;
  root.Layout(&window, 0, 0, 800, 20);  // level 1.0: shown
  EXPECT_TRUE(window.shown[2]);
  EXPECT_DOUBLE_EQ(root.level, 1.0 - 0.0001);
  root.Layout(&window, 0, 0, 400, 20);  // level 0.6: hidden, takes no width
  EXPECT_FALSE(window.shown[2]);
  EXPECT_EQ(root.minWidth, 50);
}

TEST(LayoutTable, BuildingRules) {
  FakeWindow window;
  Table table(&window);
  Cell* empty = table.AddCell(nullptr);  // opens a row
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->isRoot);
  EXPECT_EQ(empty->minWidth, 0);
  table.FinishRow();
  EXPECT_EQ(table.rows.size(), 1u);

  auto* column = LGUILayoutAddNestedColumnTable<FakeWindow>(table, &window);
  column->AddCell(MakeControl(1, 10, 10));
  column->AddCell(MakeControl(2, 20, 10));
  EXPECT_EQ(column->rows.size(), 2u);
  auto* row = LGUILayoutAddNestedTable<FakeWindow>(table, &window);
  row->StartRow();
  row->AddCell(MakeControl(3, 10, 10));
  row->StartRow();
  row->AddCell(MakeControl(4, 10, 10));
  table.FinishRow();
  EXPECT_EQ(row->rows.size(), 1u);
  EXPECT_EQ(row->rows[0]->cells.size(), 2u);

  LGUILayoutAlternativesTemplate<FakeWindow> alt;
  auto* kept = MakeControl(10, 1, 1);
  alt.SetFirst(kept);
  alt.SetFirst(MakeControl(11, 1, 1));  // deleted, the first stays
  EXPECT_EQ(alt.first.get(), kept);
  EXPECT_FALSE(kept->isRoot);

  // Without a window the spacing falls back to 10 by 10 and the button row is not built.
  Table bare;
  Cell* spacing = bare.AddSpacing();
  EXPECT_EQ(spacing->minWidth, 10);
  EXPECT_EQ(spacing->minHeight, 10);
  bare.FinishRow();
  LGUILayoutAddDialogButtonRow(bare, true, true, false, 0, -1, -1, -1);
  EXPECT_EQ(bare.rows.size(), 1u);

  std::vector<int> ids;
  table.CollectControlIds(ids);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(table.FindCell(4)->GetControlId(), 4);
  std::unique_ptr<Cell> copy(table.Clone());
  ids.clear();
  copy->CollectControlIds(ids);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
}

// Embedded panels and child dialogs (offscreen Qt).
#include "gui/window/panels.h"

#include <gtest/gtest.h>

#include <QScrollBar>

#include "gui/window/views.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

// A panel whose table holds one control cell of a given minimum size.
class TablePanel : public LEmbeddedWindow {
 public:
  TablePanel(bool scrolls, int minWidth, int minHeight) : LEmbeddedWindow(false, scrolls), w(minWidth), h(minHeight) {}
  int w, h;
  void OnCreate() override {
    CreateStaticText(5, "content");
    auto* cell = new LGUILayoutControlCellTemplate<LWindow>(5);
    // Only the width stretches; the height stays at the given minimum, which the tests rely on.
    cell->minWidth = w, cell->minHeight = h, cell->stretchX = 100;
    GetLayoutTable().SetWindow(this);
    GetLayoutTable().AddCell(cell);
    GetLayoutTable().FinishRow();
  }
};

}  // namespace

// Covers a panel without scrollers, where the panel's size is that of its own view and the content
// size can be set directly.
TEST(EmbeddedPanel, PlacedInItsParentAndLaidOutByItsTable) {
  LTestApp();
  LDialog parent;
  ASSERT_TRUE(parent.CreateDialogWindow(800, 600));
  TablePanel panel(false, 100, 50);
  panel.CreateInParentSized(&parent, 600, 400);
  ASSERT_TRUE(panel.IsEmbeddedPanel());
  EXPECT_EQ(panel.parent, &parent);
  const LPointRect frame = LGetViewFramePoints(panel.GetHandle());
  // The panel was sized in pixels, while view frames are in points, so the expected values are
  // divided by the scale.
  EXPECT_EQ(frame.width, 600 / parent.GetBackingScale());
  EXPECT_EQ(frame.height, 400 / parent.GetBackingScale());
  int x = 0, y = 0, w = 0, h = 0;
  panel.GetControlRect(5, &x, &y, &w, &h);
  EXPECT_EQ(w, 600);  // the stretching cell takes the width
  // The cell does not stretch downwards and keeps its 50 of the 400 pixels.
  EXPECT_EQ(h, 50);

  // A zero size takes the parent's.
  panel.SetContentSize(0, 500);
  panel.GetSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 500);
  // The panel is taken down while its parent still exists, and its destructor then finds no handle
  // to destroy.
  panel.DestroyPanel();
  EXPECT_FALSE(panel.IsWindow());
  parent.Destroy();
}

TEST(EmbeddedPanel, TallContentScrollsAndIsLaidOutNarrowerForTheScroller) {
  LTestApp();
  LDialog parent;
  ASSERT_TRUE(parent.CreateDialogWindow(800, 600));
  parent.Show(true);
  // Rows 1000 high in a panel 300 high force a vertical scroller, the only kind this panel allows.
  TablePanel panel(true, 100, 1000);
  panel.CreateInParentSized(&parent, 400, 300);
  ASSERT_NE(panel.scrollView.GetScrollView(), nullptr);
  EXPECT_GE(panel.scrollView.GetDocumentHeight(), 1000);
  EXPECT_TRUE(panel.scrollView.HasVisibleVerticalScroller());
  int x = 0, y = 0, w = 0, h = 0;
  panel.GetControlRect(5, &x, &y, &w, &h);
  // Compared with the full width instead of an exact number, because the scroller's width depends
  // on the style.
  EXPECT_LT(w, 400);  // the cell lost the scroller's width
  EXPECT_EQ(h, 1000);
  panel.DestroyPanel();
  parent.Destroy();
}

TEST(ChildDialog, ClosesWithItsParent) {
  LTestApp();
  LDialog parent;
  ASSERT_TRUE(parent.CreateDialogWindow(400, 300));
  parent.Show(true);
  // The recorder counts the commands the dialog receives, which shows how it was closed and not
  // merely that it was.
  LTestCommandRecorder<LChildDialog> child;
  ASSERT_TRUE(child.CreatePanelWindow(100, 60, parent.GetHandle()));
  ASSERT_TRUE(child.Run(&parent, 1));
  EXPECT_TRUE(child.IsWindow());
  parent.Destroy();
  // The watcher posts the cancel, so the child is still open when Destroy returns and events have
  // to run first.
  EXPECT_TRUE(LTestRunUntil([&] { return !child.IsWindow(); }));
  EXPECT_EQ(child.Count(kLCommandCancel), 1);
}

// Puts two dialogs on one parent, so the same miniaturising must hide one and close the other.
TEST(ChildDialog, FollowsItsParentsMiniaturising) {
  LTestApp();
  LDialog parent;
  ASSERT_TRUE(parent.CreateDialogWindow(400, 300));
  parent.Show(true);
  // Without auto-close: hidden while the parent is miniaturised, shown after.
  LTestCommandRecorder<LChildDialog> follower;
  ASSERT_TRUE(follower.CreatePanelWindow(100, 60, parent.GetHandle()));
  ASSERT_TRUE(follower.Run(&parent, 1));
  // Auto-closing: closed by the miniaturising.
  LTestCommandRecorder<LChildDialog> popup;
  // Set directly because there is no window yet; Run passes the flag on to the native window.
  popup.autoCloseOnFocusLost = true;
  ASSERT_TRUE(popup.CreatePanelWindow(100, 60, parent.GetHandle()));
  ASSERT_TRUE(popup.Run(&parent, 1));
  // The watcher hides only a visible dialog, so without this the check for being hidden further
  // down would prove nothing.
  ASSERT_TRUE(follower.GetNativeWindow()->isVisible());

  parent.GetNativeWindow()->showMinimized();
  EXPECT_TRUE(LTestRunUntil([&] { return !popup.IsWindow(); }));
  EXPECT_EQ(popup.Count(kLCommandCancel), 1);
  EXPECT_TRUE(follower.IsWindow());
  // Hidden but not closed: the window still exists and has received no cancel.
  EXPECT_FALSE(follower.GetNativeWindow()->isVisible());
  EXPECT_EQ(follower.Count(kLCommandCancel), 0);

  parent.GetNativeWindow()->showNormal();
  // Checked without waiting, because the watcher shows the dialog directly while it handles the
  // parent's state change.
  EXPECT_TRUE(follower.GetNativeWindow()->isVisible());
  EXPECT_EQ(follower.Count(kLCommandCancel), 0);
  parent.Destroy();
  // A dialog without auto-close still closes when its parent does.
  EXPECT_TRUE(LTestRunUntil([&] { return !follower.IsWindow(); }));
}

namespace {

// A tall panel that records the window's scroll notifications.
class ScrollingPanel : public LEmbeddedWindow {
 public:
  ScrollingPanel(bool horizontal, bool vertical) : LEmbeddedWindow(horizontal, vertical) {}
  std::vector<std::string> calls;
  void OnCreate() override {
    CreateStaticText(5, "content");
    auto* cell = new LGUILayoutControlCellTemplate<LWindow>(5);
    // No stretch is set, so the rows need only 100 of the 400 pixels in width and the document
    // overflows downwards only.
    cell->minWidth = 100, cell->minHeight = 1000;
    GetLayoutTable().SetWindow(this);
    GetLayoutTable().AddCell(cell);
    GetLayoutTable().FinishRow();
  }
  void OnHorzScrollerChanged(int32_t value) override { calls.push_back("horizontal " + std::to_string(value)); }
  void OnVertScrollerChanged(int32_t value) override { calls.push_back("vertical " + std::to_string(value)); }
};

}  // namespace

// Scrolling a panel's document tells the panel, once per scroller it has.
TEST(EmbeddedPanel, ScrollingTellsThePanelPerScroller) {
  LTestApp();
  struct Case {
    bool horizontal;
    std::vector<std::string> calls;
  };
  // The expected value is 0 although the panel scrolls to 200, so it is not the scroll position.
  // With both scrollers allowed, the horizontal call comes first, even though only the vertical
  // position changes.
  for (const Case& c : {Case{false, {"vertical 0"}}, Case{true, {"horizontal 0", "vertical 0"}}}) {
    LDialog parent;
    ASSERT_TRUE(parent.CreateDialogWindow(800, 600));
    parent.Show(true);
    ScrollingPanel panel(c.horizontal, true);
    panel.CreateInParentSized(&parent, 400, 300);
    QScrollBar* scroller = panel.scrollView.GetScrollView()->verticalScrollBar();
    // The scroller may appear only after events have run, and scrolling means something only once
    // it is there.
    ASSERT_TRUE(LTestRunUntil([&] { return scroller->isVisible(); }, 5000));
    // Creating and laying out the panel must not count as scrolling, so the calls compared below
    // come from ScrollToY alone.
    EXPECT_TRUE(panel.calls.empty());
    panel.ScrollToY(200);
    EXPECT_EQ(panel.calls, c.calls) << c.horizontal;
    panel.DestroyPanel();
    parent.Destroy();
  }
}

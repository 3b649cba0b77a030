// The overlay's selection rules without a window: zones, drags, the
// normalised result and the size rules of the returned rectangle.
#include "app/panels/area_selection_overlay.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const LRectangle& r, int l, int t, int right, int b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, b);
}

TEST(AreaSelectionState, ReturnedRectanglesAreAtLeast24AndEven) {
  const struct {
    LRectangle in;
    LRectangle out;
  } cases[] = {
      {{300, 200, 300, 200}, {288, 188, 312, 212}},  // a click
      {{10, 10, 111, 61}, {10, 10, 110, 60}},        // 101 x 51
      {{10, 10, 33, 100}, {-2, 10, 22, 100}},        // 23 wide
      {{10, 10, 34, 34}, {10, 10, 34, 34}},          // 24 x 24 stays
      {{0, 0, 25, 24}, {0, 0, 24, 24}},
  };
  for (const auto& c : cases) {
    const LRectangle r = AreaSelectionState::MakeReturnable(c.in);
    ExpectRect(r, c.out.left, c.out.top, c.out.right, c.out.bottom);
    EXPECT_GE(r.GetWidth(), 24);
    EXPECT_EQ(r.GetWidth() % 2, 0);
    EXPECT_EQ(r.GetHeight() % 2, 0);
  }
}

TEST(AreaSelectionState, TheSizeLabelSitsAtTheRectangle) {
  const struct {
    LRectangle rect;
    LRectangle label;
  } cases[] = {
      {{400, 300, 800, 600}, {720, 275, 800, 295}},      // above its top-right corner
      {{400, 10, 800, 600}, {720, 15, 800, 35}},         // no room above: inside its top
      {{0, 300, 50, 600}, {0, 275, 80, 295}},            // narrower than the label: kept on the display
      {{1500, 300, 2000, 600}, {1840, 275, 1920, 295}},  // past the right edge: kept on the display
  };
  for (const auto& c : cases) {
    const LRectangle r = AreaSelectionState::PlaceSizeLabel(c.rect, 80, 20, 1920, 1080);
    ExpectRect(r, c.label.left, c.label.top, c.label.right, c.label.bottom);
  }
}

TEST(AreaSelectionState, TheCallersRectangleIsFittedIntoTheDisplay) {
  const LRectangle display(1920, 0, 3200, 1024);
  ExpectRect(AreaSelectionState::FitInto({0, 0, 640, 480}, display), 1920, 0, 2560, 480);
  ExpectRect(AreaSelectionState::FitInto({3000, 900, 3400, 1100}, display), 2800, 824, 3200, 1024);
  ExpectRect(AreaSelectionState::FitInto({0, 0, 5000, 2000}, display), 1920, 0, 3200, 1024);
  ExpectRect(AreaSelectionState::FitInto({2000, 100, 2100, 200}, display), 2000, 100, 2100, 200);
}

TEST(AreaSelectionState, PlainModeDrawsFromThePressAndNormalises) {
  AreaSelectionState state(false, 5);
  ASSERT_TRUE(state.Down(500, 400));
  state.Drag(450, 380);
  EXPECT_EQ(state.Up(200, 100), AreaSelectionState::kOK);
  ExpectRect(state.GetRect(), 200, 100, 500, 400);
  EXPECT_EQ(AreaSelectionState::EvenPoint(201), 200);
  EXPECT_EQ(AreaSelectionState::EvenPoint(-3), -3);
}

TEST(AreaSelectionState, EditModeGrabsHandlesMovesAndEndsOnlyOnItsButtons) {
  AreaSelectionState state(true, 6);
  state.SetRect({100, 100, 300, 200});
  state.SetButtons({600, 500, 660, 530}, {660, 500, 720, 530});
  const struct {
    int x, y, zone;
  } presses[] = {{102, 102, AreaSelectionState::kTopLeft},  // inside too: the handle wins
                 {200, 100, AreaSelectionState::kTop},     {298, 98, AreaSelectionState::kTopRight},
                 {300, 150, AreaSelectionState::kRight},   {300, 200, AreaSelectionState::kBottomRight},
                 {200, 204, AreaSelectionState::kBottom},  {100, 200, AreaSelectionState::kBottomLeft},
                 {96, 150, AreaSelectionState::kLeft},     {150, 150, AreaSelectionState::kMove},
                 {610, 510, AreaSelectionState::kCancel},  {700, 510, AreaSelectionState::kSelect},
                 {50, 50, AreaSelectionState::kNone}};
  for (const auto& p : presses) {
    AreaSelectionState probe = state;
    EXPECT_EQ(probe.Down(p.x, p.y), p.zone != AreaSelectionState::kNone) << p.x << "," << p.y;
    EXPECT_EQ(probe.GetZone(), p.zone) << p.x << "," << p.y;
  }
  // A move keeps the size.
  ASSERT_TRUE(state.Down(150, 150));
  state.Drag(170, 160);
  EXPECT_EQ(state.Up(180, 170), AreaSelectionState::kRunning);
  ExpectRect(state.GetRect(), 130, 120, 330, 220);
  // A corner dragged past the opposite one comes back normalised.
  ASSERT_TRUE(state.Down(330, 220));
  EXPECT_EQ(state.Up(100, 100), AreaSelectionState::kRunning);
  ExpectRect(state.GetRect(), 100, 100, 130, 120);
  // Pressed on Select, released outside it: still running; then Select.
  ASSERT_TRUE(state.Down(700, 510));
  EXPECT_EQ(state.Up(400, 400), AreaSelectionState::kRunning);
  ASSERT_TRUE(state.Down(610, 510));
  EXPECT_EQ(state.Up(615, 515), AreaSelectionState::kCancelled);
  ASSERT_TRUE(state.Down(700, 510));
  EXPECT_EQ(state.Up(701, 511), AreaSelectionState::kOK);
}

}  // namespace

// The drawn-control core on the offscreen platform: the handle table and its
// generation counts, deferred deletion, focus traversal, dialog keys and the
// tooltip's timing on a manual clock.
#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/drawn/drawn_label.h"
#include "gui/paint/paint_test_support.h"

namespace {

// Answers the focus and tooltip queries from plain fields and records what reaches it, so a test
// sets a field, drives the dialog and reads the records back. Other messages fall through to
// LDrawnControl.
class Probe : public LDrawnControl {
 public:
  Probe(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect, bool focusable = true)
      : LDrawnControl(parent, id, rect), focusable(focusable) {}
  void Paint(LPaintContext&) override {}
  int HandleMessage(LControlPropertyMessage m) override {
    switch (m.id) {
      case kLMsgCanTakeFocus:
        // A hidden probe refuses focus even when it was built focusable.
        m.PutBool(focusable && visible);
        return 1;
      case kLMsgIsTabStop:
        m.PutBool(tabStop);
        return 1;
      case kLMsgShowsFocusCue:
        m.PutBool(true);
        return 1;
      case kLMsgFocusGained:
        // Gain and loss share one number per event: id 3 logs 31 on gaining focus and 30 on losing
        // it.
        log.push_back(id * 10 + 1);
        return 1;
      case kLMsgFocusLost:
        log.push_back(id * 10);
        return 1;
      case kLMsgHasTooltip:
        m.PutBool(tooltip[0] != 0);
        return 1;
      case kLMsgGetTooltipText:
        m.PutText(tooltip);
        return 1;
      default:
        return LDrawnControl::HandleMessage(m);
    }
  }
  int HandleEvent(LDrawnEvent e) override {
    events.push_back(e.id);
    // The hook runs after the event is recorded and while the dialog is still delivering it, which
    // lets a test change the dialog's children in mid-delivery.
    if (onEvent) onEvent();
    return 1;
  }
  bool focusable;
  bool tabStop = true;
  // An empty text means no tooltip. Tests fill this with strcpy, so a text may have at most 259
  // characters.
  char tooltip[260] = {};
  std::vector<uint32_t> events;
  std::function<void()> onEvent;
  // Shared by all probes, so it keeps the order of focus changes across controls. It outlives a
  // test, which is why SetUp clears it.
  static inline std::vector<int> log;
};

class TestDialog : public movra_drawn_testing::Dialog {
 public:
  Probe* Add(int32_t id, LDrawnRect r, bool focusable = true) { return LDrawnCreate<Probe>(this, id, r, focusable); }
};

class DrawnCore : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_paint_testing::EnsureApplication();
    Probe::log.clear();
    // The tooltip and painting tests count on this size: one puts a control against the corner at
    // (400, 300), the other paints into an image of 400 by 300.
    dialog.rect = LDrawnRect(0, 0, 400, 300);
  }
  TestDialog dialog;
};

TEST(DrawnRegistry, StaleHandleAfterWrapReadsAsNull) {
  movra_paint_testing::EnsureApplication();
  LDrawnControlRegistry table(4);
  TestDialog owner;
  // Built without LDrawnCreate, so Register never appends these stack objects to the owner's
  // children.
  Probe a(&owner, 1, {}), b(&owner, 2, {}), c(&owner, 3, {}), d(&owner, 4, {}), e(&owner, 5, {});
  // Index 0 is kept for the null control, so three controls take indices 1 to 3 and fill a table
  // of capacity 4.
  const uint64_t ha = table.Allocate(&a), hb = table.Allocate(&b), hc = table.Allocate(&c);
  EXPECT_EQ(LDrawnControlRegistry::IndexOf(hc), 3u);
  EXPECT_EQ(table.Lookup(hb), &b);
  table.Free(hb);
  EXPECT_TRUE(table.Lookup(hb)->IsNullOrRoot());
  // The table is full up to its capacity: the freed slot is taken again.
  const uint64_t hd = table.Allocate(&d);
  EXPECT_EQ(LDrawnControlRegistry::IndexOf(hd), LDrawnControlRegistry::IndexOf(hb));
  // The index is the same, but freeing the slot raised the generation in the high 32 bits, so the
  // handles differ.
  EXPECT_NE(hd, hb);
  EXPECT_EQ(table.Lookup(hd), &d);
  EXPECT_TRUE(table.Lookup(hb)->IsNullOrRoot()) << "a stale handle must not reach the slot's new control";
  // Nothing free: the table doubles and hands out the old capacity.
  const uint64_t he = table.Allocate(&e);
  EXPECT_EQ(LDrawnControlRegistry::IndexOf(he), 4u);
  EXPECT_EQ(table.GetCapacity(), 8u);
  // Growing the table must leave handles given out earlier valid.
  EXPECT_EQ(table.Lookup(ha), &a);
  EXPECT_TRUE(table.Lookup(0)->IsNullOrRoot());
  EXPECT_TRUE(table.Lookup(1000)->IsNullOrRoot());
}

TEST_F(DrawnCore, ChildDeletedDuringDeliveryLivesUntilTheDeliveryEnds) {
  Probe* victim = dialog.Add(1, {0, 0, 50, 20});
  Probe* clicked = dialog.Add(2, {100, 0, 150, 20});
  const uint64_t victimHandle = victim->handle;
  bool aliveDuring = false;
  clicked->onEvent = [&] {
    dialog.DeleteChild(victim);
    // Both must hold in mid-delivery: the handle still finds the victim, and the victim waits in
    // the doomed list.
    aliveDuring = LDrawnControlRegistry::Get().Lookup(victimHandle) == victim && dialog.doomed.head == victim;
  };
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, 120, 10));
  EXPECT_TRUE(aliveDuring);
  EXPECT_TRUE(dialog.doomed.IsEmpty());
  // The victim is gone by now, so the check goes through the saved handle and not the pointer.
  EXPECT_TRUE(LDrawnControlRegistry::Get().Lookup(victimHandle)->IsNullOrRoot());
  EXPECT_EQ(dialog.FindChild(1), nullptr);
}

TEST_F(DrawnCore, ClickNearASmallControlReachesItAndTheLaterWinsATie) {
  Probe* left = dialog.Add(1, {0, 0, 10, 10});
  Probe* right = dialog.Add(2, {16, 0, 26, 10});
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, 13, 5));  // 3 pixels from each, half a cell is 4
  EXPECT_TRUE(left->events.empty());
  EXPECT_EQ(right->events.size(), 1u);
  // x = 60 is 34 pixels past the right edge at 26, far beyond the reach of 4, so no new event
  // arrives.
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, 60, 5));
  EXPECT_EQ(right->events.size(), 1u);
}

TEST_F(DrawnCore, TabWrapsAndArrowsStopAtTheEnds) {
  Probe* a = dialog.Add(1, {0, 0, 10, 10});
  dialog.Add(2, {0, 20, 10, 30}, false);
  Probe* c = dialog.Add(3, {0, 40, 10, 50});
  Probe* d = dialog.Add(4, {0, 60, 10, 70});
  // Affects arrow keys only; Tab still stops at this control, as the steps below show.
  d->tabStop = false;
  dialog.SetFocus(a->handle, true);
  auto key = [&](uint32_t code) { return dialog.HandleEvent(LDrawnEvent(kLEvKeyDown, code, 0)); };
  EXPECT_EQ(key(0x30000000), 1);  // Tab
  // Control 2 can't take focus, so Tab goes from 1 straight to 3.
  EXPECT_EQ(dialog.focusHandle, c->handle);
  key(0x30000000);
  EXPECT_EQ(dialog.focusHandle, d->handle);
  key(0x30000000);  // Tab on the last focusable control: the first
  EXPECT_EQ(dialog.focusHandle, a->handle);
  key(0x30020000);  // Shift-Tab on the first: the last
  EXPECT_EQ(dialog.focusHandle, d->handle);
  key(0x7E000000);  // Up skips the control that is no tab stop for arrows... from d back to c
  EXPECT_EQ(dialog.focusHandle, c->handle);
  // Cleared so that the last check proves the key turns the cue on even when the focus stays put.
  dialog.focusCue = false;
  key(0x7D000000);  // Down from c: d is no arrow stop and nothing follows
  EXPECT_EQ(dialog.focusHandle, c->handle);
  EXPECT_TRUE(dialog.focusCue);
}

TEST_F(DrawnCore, ReturnAndEscapeEndTheDialog) {
  struct Case {
    uint32_t code;
    bool refuse;
    int32_t end;
  } cases[] = {{0x24000000, false, kLDrawnOK}, {0x35000000, false, kLDrawnCancel}, {0x24000000, true, -1}};
  for (const Case& c : cases) {
    // A fresh dialog for each case keeps one case's end code out of the next.
    struct Refusing : TestDialog {
      bool refuse = false;
      bool OnOK() override { return !refuse; }
    } d;
    d.refuse = c.refuse;
    d.HandleEvent(LDrawnEvent(kLEvKeyDown, c.code, 0));
    EXPECT_EQ(d.endCode, c.end) << std::hex << c.code;
  }
}

TEST_F(DrawnCore, TooltipShowsAfterHalfASecondAndTimedOneHidesAfterFive) {
  LDrawnManualClock clock;
  // From here time passes only in Advance, so the delays can be checked to the millisecond.
  LDrawnSetClock(&clock);
  dialog.CreateTooltip();
  Probe* p = dialog.Add(7, {10, 10, 110, 40});
  strcpy(p->tooltip, "Hint");
  LDrawnControl* tip = dialog.GetTooltip();
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 20, 20));
  // The first move onto a control delivers two events, the enter event first. The assertion stops
  // the test before an index into a shorter list.
  ASSERT_EQ(p->events.size(), 2u);
  EXPECT_EQ(p->events[0], kLEvMouseEnter);
  clock.Advance(499);
  EXPECT_FALSE(tip->visible);
  clock.Advance(1);
  EXPECT_TRUE(tip->visible);
  EXPECT_GT(tip->rect.left, 20);  // right of and below the pointer
  // The point (300, 200) is outside the probe's 10 to 110 by 10 to 40.
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 300, 200));
  EXPECT_FALSE(tip->visible) << "leaving the owner hides it";
  EXPECT_EQ(p->events.back(), kLEvMouseLeave);
  // Near the far corner the box moves above and left of the pointer,
  // wholly inside the dialog.
  Probe* corner = dialog.Add(8, {300, 250, 400, 300});
  strcpy(corner->tooltip, "Corner hint");
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 390, 290));
  clock.Advance(500);
  ASSERT_TRUE(tip->visible);
  // With the pointer at (390, 290) the box must end by y = 265 and x = 365, at least 25 pixels
  // away on both axes.
  EXPECT_LE(tip->rect.bottom, 290 - 25);
  EXPECT_LE(tip->rect.right, 390 - 25);
  EXPECT_GE(tip->rect.top, 0);
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseMove, 200, 100));
  EXPECT_FALSE(tip->visible);
  // Shown at once, with no hover delay and with the pointer at (200, 100), away from control 7.
  dialog.ShowTooltipTimed(7, 5, 5);
  EXPECT_TRUE(tip->visible);
  clock.Advance(4999);
  EXPECT_TRUE(tip->visible);
  clock.Advance(1);
  EXPECT_FALSE(tip->visible);
  LDrawnSetClock(nullptr);
}

TEST_F(DrawnCore, MessagesOfTheWrongKindOrSizeAreMarked) {
  Probe* p = dialog.Add(1, {1, 2, 3, 4});
  LDrawnRect r;
  // A rectangle is four floats, 16 bytes, so a stated size of 8 is refused.
  EXPECT_EQ(p->HandleMessage(LControlPropertyMessage(kLMsgGetBounds, &r, 8)), kLMsgMalformed);
  EXPECT_EQ(p->HandleMessage(LControlPropertyMessage(kLMsgGetBounds, &r, sizeof r)), 1);
  EXPECT_EQ(r.right, 3);
  LControlPropertyMessage wrong(kLMsgSetText, "x");
  // Reading a text message as an integer gives 0 and marks the message itself, so it has to be a
  // named variable for the status to be read afterwards.
  EXPECT_EQ(wrong.GetInt(), 0);
  EXPECT_EQ(wrong.status, kLMsgStatusWrongKind);
  LControlPropertyMessage null(kLMsgSetText, uint64_t(0));
  EXPECT_STREQ(null.GetText(), "");
  std::string longText(300, 'a');
  char out[260];
  LControlPropertyMessage(kLMsgSetText, longText.c_str()).CopyText(out);
  // 300 characters are cut to 259, leaving the last of the 260 bytes for the terminator.
  EXPECT_EQ(strlen(out), 259u);
  // A text message read as a colour gives the same value that a control's background starts with.
  EXPECT_TRUE(LControlPropertyMessage(kLMsgSetText, "x").GetColor() == LGuiColor(0xff00, 0xff00, 0xff00));
  // Two children with one id: only the first hears messages by id.
  Probe* twin = dialog.Add(1, {0, 0, 1, 1});
  dialog.SendControlMessage(1, LControlPropertyMessage(kLMsgSetVisible, 0));
  EXPECT_FALSE(p->visible);
  EXPECT_TRUE(twin->visible);
}

}  // namespace

namespace {

TEST_F(DrawnCore, LabelPaintsItsText) {
  LDrawnLabel* label = LDrawnLabel::Create(&dialog, 1, {10, 10, 200, 40});
  label->HandleMessage(LControlPropertyMessage(kLMsgSetText, "MMMM"));
  // Dark enough to stay below the brightness limit of 200 used in the count, so only the text can
  // pass it.
  dialog.background = LGuiColor::FromBytes(75, 75, 75);
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  LPaintContext ctx;
  ctx.Begin(&painter, nullptr, QRectF(0, 0, 400, 300));
  dialog.Paint(ctx);
  // Painting ends before the image's pixels are read.
  painter.end();
  int light = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 200; ++x) light += qGray(image.pixel(x, y)) > 200;
  // A low bar among the 5700 pixels of the label's area, so the result doesn't hang on the exact
  // shape of the glyphs.
  EXPECT_GT(light, 20) << "the label's white text shows on the dark background";
}

}  // namespace

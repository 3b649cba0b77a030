// The hover image button on a real (offscreen) window: its image follows the
// pointer and each press sends message 57 once; the bitmap paint context;
// the end of a drag session.
#include "gui/paint/image_button.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/window/command.h"
#include "gui/window/drag_drop.h"
#include "gui/window/window_test_app.h"

namespace {

struct Receiver : LInterWinMessageHandler {
  void OnMessage(uint32_t message, intptr_t, intptr_t) override { messages.push_back(message); }
  std::vector<uint32_t> messages;
};

TEST(ImageButton, HoverImageAndOneMessagePerPress) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  Receiver receiver;
  receiver.Register(&window, 0);
  LCreatePaintControlView(&window, 7, 10, 10, 40, 40);
  LPaintImageButton button;
  ASSERT_TRUE(button.Create(&window, 7));
  EXPECT_EQ(&button.GetShownImage(), &button.normalImage);
  button.OnMouseMove(3, 3);
  EXPECT_EQ(&button.GetShownImage(), &button.hotImage);
  button.OnMouseLeave();
  EXPECT_EQ(&button.GetShownImage(), &button.normalImage);
  button.OnLButtonDown(3, 3);
  button.OnLButtonUp(3, 3);
  button.OnLButtonDown(3, 3);
  LTestRunUntil([&] { return receiver.messages.size() >= 2; }, 2000);
  EXPECT_EQ(receiver.messages, (std::vector<uint32_t>{57, 57}));
  button.Destroy();
  receiver.Unregister();
  window.Destroy();
}

// The button's two bundle images, painted as the button paints itself: a
// grey ring and star at rest, a blue disc with a white star under the pointer.
TEST(ImageButton, PaintsItsNormalAndHoverImages) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  LCreatePaintControlView(&window, 7, 10, 10, 40, 40);
  LPaintImageButton button;
  ASSERT_TRUE(button.Create(&window, 7));
  const int s = button.GetImageSize();
  ASSERT_GE(s, 12);
  ASSERT_TRUE(button.normalImage.IsValid());
  ASSERT_TRUE(button.hotImage.IsValid());
  int w = 0, h = 0;
  ASSERT_TRUE(button.hotImage.GetSize(w, h));
  EXPECT_EQ(w, s);
  EXPECT_EQ(h, s);
  auto paint = [&]() {
    LBitmapPaintContext ctx;
    EXPECT_TRUE(ctx.CreateBitmap(s, s));
    button.OnPaint(ctx);
    return ctx.GetImage();
  };
  const QImage normal = paint();
  button.OnMouseMove(3, 3);
  const QImage hot = paint();
  button.OnMouseLeave();
  const QImage again = paint();
  // Between the star and the ring: empty at rest, the blue disc when hot.
  const QPoint between(s / 4, s / 4);
  EXPECT_LT(qAlpha(normal.pixel(between)), 16);  // only the scaling blur of the ring
  const QColor disc = hot.pixelColor(between);
  EXPECT_EQ(disc.alpha(), 255);
  EXPECT_GT(disc.blue(), disc.red() + 80);
  // The star's centre: grey at rest, white when hot.
  const QColor star = normal.pixelColor(s / 2, s / 2);
  EXPECT_EQ(star.alpha(), 255);
  EXPECT_NEAR(star.red(), 154, 6);
  EXPECT_EQ(star.red(), star.blue());
  EXPECT_EQ(hot.pixelColor(s / 2, s / 2), QColor(255, 255, 255));
  EXPECT_EQ(again, normal);
  button.Destroy();
  window.Destroy();
}

TEST(BitmapPaintContext, DrawsTopDownAndNothingWithoutPixels) {
  LTestApp();
  LBitmapPaintContext ctx;
  ASSERT_TRUE(ctx.CreateBitmap(20, 10));
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha::FromBytes(255, 0, 0)), 0, 0, 5, 5);
  const QImage image = ctx.GetImage();
  EXPECT_EQ(image.size(), QSize(20, 10));
  EXPECT_EQ(image.pixel(1, 1), qRgba(255, 0, 0, 255)) << "the origin is the top left";
  EXPECT_EQ(qAlpha(image.pixel(1, 8)), 0);
  for (auto [w, h] : {std::pair{0, 5}, std::pair{40000, 10}}) {
    LBitmapPaintContext none;
    EXPECT_FALSE(none.CreateBitmap(w, h));
    EXPECT_FALSE(none.HasBitmap());
    none.FillRect(LGuiSolidBrush(LGuiColorAlpha::FromBytes(255, 0, 0)), 0, 0, 5, 5);
    EXPECT_TRUE(none.GetImage().isNull());
  }
}

TEST(DragSource, EndSessionForgetsOnlyItsOwnSession) {
  int a = 0, b = 0;
  struct Case {
    const void* current;
    const void* ended;
    const void* after;
  } cases[] = {{nullptr, &a, nullptr}, {&a, &a, nullptr}, {&a, &b, &a}};
  for (const Case& c : cases) {
    LDragSource source;
    source.currentSession = c.current;
    source.EndSession(c.ended);
    EXPECT_EQ(source.currentSession, c.after);
  }
}

}  // namespace

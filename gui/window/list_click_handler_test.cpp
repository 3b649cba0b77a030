/*
 * Sends simulated mouse clicks to a scroll view in a shown dialog and compares the commands that
 * the dialog records with those set on the handler. The fixture brings the window to the active
 * state first, because the handler ignores presses in an inactive window. Commands are posted, so
 * the tests run the event loop before they look at the record.
 */
#include "gui/window/list_click_handler.h"

#include <gtest/gtest.h>

#include "gui/window/scroll_view.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int32_t kListId = 30;

struct ListWindow {
  LTestCommandRecorder<LWindow> window;
  LScrollView scroll;
  ListWindow() {
    LTestApp();
    EXPECT_TRUE(window.CreateDialogWindow(400, 300));
    window.ShowModeless(nullptr, 2, true);
    scroll.Create(&window, 0);
    LSetViewTag(scroll.GetScrollView(), kListId);
    scroll.SetFrame(0, 0, 300, 200);
    window.GetNativeWindow()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.GetNativeWindow()));
    // The ready command has to arrive before the record is cleared; arriving later, it would mix
    // with the click commands.
    LTestRunUntil([this]() { return window.Count(kLCommandReady) == 1; }, 5000);
    window.commands.clear();
  }
  ~ListWindow() { window.Destroy(); }
  QWidget *Viewport() { return scroll.GetScrollView()->viewport(); }
};

}  // namespace

TEST(ListClickHandlerTest, ClicksBecomePostedCommands) {
  ListWindow list;
  // Declared after list, so it is destroyed first, while the viewport it filters still exists.
  LCocoaListControlClickHandler clicks(kListId, &list.window);
  clicks.clickCommand = 304;
  clicks.doubleClickCommand = 305;
  clicks.rightClickCommand = 306;
  // A double click as widgets see it: press, release, double-click press, release.
  QTest::mouseClick(list.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  QTest::mouseDClick(list.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  QTest::mouseClick(list.Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  ASSERT_TRUE(LTestRunUntil([&]() { return list.window.commands.size() >= 3; }, 2000))
      << ::testing::PrintToString(list.window.commands);
  // The first press of the double click posted the click command.
  EXPECT_EQ(list.window.commands, (std::vector<uint32_t>{304, 305, 306}));
}

TEST(ListClickHandlerTest, ListViewsAndInvalidatedHandlersPostNothing) {
  ListWindow list;
  LCocoaListControlClickHandler clicks(kListId, &list.window);
  clicks.clickCommand = 304;
  clicks.rightClickCommand = 306;
  list.scroll.GetDocumentView()->setProperty("movraListView", true);
  QTest::mouseClick(list.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  list.scroll.GetDocumentView()->setProperty("movraListView", false);
  clicks.invalidate();
  QTest::mouseClick(list.Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  // The condition never holds, so events run for the whole 50 ms and a posted command would have
  // time to show up.
  LTestRunUntil([]() { return false; }, 50);
  EXPECT_EQ(list.window.Count(304), 0);
  EXPECT_EQ(list.window.Count(306), 0);
}

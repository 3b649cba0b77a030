// The main window's size and layout on the test X server with its window
// manager, as a user meets them: the window at its first size with each kind
// of info bar, closed with its close box; the preview at actual size with
// full screen entered and left from the menus and keys.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class MainWindowLayoutTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-window-layout", {{"ShowFloatingControl", "0"}, {"MinimizeOnScreenCapture", "0"}});
  }
  QRect Control(int id) {
    int x = 0, y = 0, w = 0, h = 0;
    window->GetControlRect(id, &x, &y, &w, &h);
    return QRect(x, y, w, h);
  }
  // The window's client area as the X server has it.
  QRect OnServer() {
    const std::string text = ReadCommand("xwininfo -id " + WindowId(*window) + " 2>&1");
    QRect r;
    const auto field = [&](const char* name) {
      const size_t at = text.find(name);
      return at == std::string::npos ? -1 : atoi(text.c_str() + at + strlen(name));
    };
    r.setRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:"));
    return r;
  }
  // Waits until the window manager shows the window at the toolkit's size
  // and nothing has moved for a while.
  QRect Settled() {
    QRect last;
    int steady = 0;
    LTestRunUntil(
        [&] {
          const QRect now = OnServer();
          steady = now == last && now.size() == window->GetNativeWindow()->size() ? steady + 1 : 0;
          last = now;
          return steady >= 5;
        },
        20000);
    return last;
  }
  // A left click at a point of a view (the test server's scale is 1); the
  // pointer comes from one pixel away, so xdotool always sees it move.
  static void ClickAt(QWidget* view, QPoint at) {
    const QPoint p = view->mapToGlobal(at);
    LTestXdotool("mousemove --sync " + std::to_string(p.x() + 1) + " " + std::to_string(p.y() + 1) +
                 " mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  // Chooses an item of a menu of the menu bar with the mouse.
  void Choose(const char* title, const char* text) {
    auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
      if (a->text().remove('&') == title) top = a;
    ASSERT_TRUE(top && top->menu()) << title;
    QMenu* menu = top->menu();
    for (int attempt = 0; attempt < 3 && !menu->isVisible(); ++attempt) {
      LTestXdotool("windowactivate --sync " + WindowId(*window));
      ClickAt(bar, bar->actionGeometry(top).center());
      LTestRunUntil([&] { return menu->isVisible(); }, 10000);
    }
    ASSERT_TRUE(menu->isVisible()) << "the " << title << " menu did not open";
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().section('\t', 0, 0).remove('&') == text) item = a;
    ASSERT_NE(item, nullptr) << text;
    ASSERT_TRUE(item->isEnabled()) << text;
    ClickAt(menu, menu->actionGeometry(item).center());
    ASSERT_TRUE(LTestRunUntil([&] { return !menu->isVisible(); }, 10000));
  }
  std::string Boxes() const {
    std::string all;
    for (const std::string& box : boxes) all += "[" + box + "] ";
    return all;
  }
};

}  // namespace

// The menu bar sits inside the window here: at the first size, and when
// the user drags the window smaller, the content below it keeps its least
// size of 30 character lines, and the preview a height of its own.
TEST_F(MainWindowLayoutTest, TheMenuBarTakesNothingFromTheLeastSize) {
  OpenMainWindow(window);
  QWidget* native = window->GetNativeWindow();
  auto* menuBar = native->findChild<QMenuBar*>();
  ASSERT_NE(menuBar, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return menuBar->isVisible() && menuBar->height() > 0; }));
  const int least = int(window->GetCharHeightPixels() * 30 + 0.5f);
  const QRect first = Settled();
  EXPECT_GE(first.height(), least + menuBar->height()) << "menu bar " << menuBar->height();
  const int previewAtFirst = Control(kCtlLivePreview).height();
  // Dragged smaller than it may be: the window manager keeps the least size.
  LTestXdotool("windowsize " + WindowId(*window) + " 600 200");
  const QRect dragged = Settled();
  KeepScreenshot("main-window-least-size");
  EXPECT_GE(dragged.height(), least + menuBar->height());
  EXPECT_GE(Control(kCtlLivePreview).top(), menuBar->geometry().bottom());
  EXPECT_EQ(Control(kCtlLivePreview).height(), previewAtFirst);
  EXPECT_TRUE(boxes.empty()) << Boxes();
}

// At the window's first size each kind of info bar (a notice with buttons,
// a success with three, a problem without any) takes a strip of its own
// along the bottom: the window grows by the bar's height, so the preview
// keeps the size it had, and the close box gives the height back.
TEST_F(MainWindowLayoutTest, AnInfoBarLeavesThePreviewItsRoom) {
  OpenMainWindow(window);
  LInfoBar* bar = window->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  QWidget* barView = window->GetControlView(kCtlInfoBar);
  ASSERT_NE(barView, nullptr);
  QWidget* native = window->GetNativeWindow();
  const QRect before = Settled();
  const QRect preview = Control(kCtlLivePreview);
  const QRect buttons = Control(kCmdRecordButton);
  ASSERT_GT(preview.height(), 0);
  const int barHeight = bar->GetBarHeight();
  const struct {
    const char* name;
    std::function<void()> show;
    const char* message;
  } kinds[] = {
      {"notice", [&] { window->SendCommand(2614); },
       "There is no sound detected on your external device. Please check your system sound to confirm your device is "
       "properly connected and recognized by the system."},
      {"success",
       [&] {
         window->ShowInfoMessage("Recording successful.", "Play Recording", 2606, "Open Recordings Folder", 1004,
                                 "Share Your Recording", 2368, LInfoBar::kSuccess);
       },
       "Recording successful."},
      {"problem", [&] { window->ShowInfoMessage("Trim Video Failed", LInfoBar::kProblem); }, "Trim Video Failed"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    kind.show();
    ASSERT_EQ(bar->GetMessage(), kind.message);
    // The bar along the bottom, under the buttons row; the window taller by
    // its height, the preview and the buttons where they were.
    const bool placed = LTestRunUntil(
        [&] {
          return barView->isVisible() && native->height() == before.height() + barHeight &&
                 barView->geometry().bottom() + 1 == native->height() && barView->height() == barHeight;
        },
        20000);
    const QRect grown = Settled();
    KeepScreenshot(std::string("info-bar-at-first-size-") + kind.name);
    EXPECT_TRUE(placed) << "window " << native->height() << " high, was " << before.height() << "; bar at "
                        << barView->geometry().y() << ", " << barView->height() << " high";
    EXPECT_EQ(grown.height(), before.height() + barHeight);
    EXPECT_EQ(grown.width(), before.width());
    EXPECT_EQ(Control(kCtlLivePreview), preview)
        << "the preview is " << Control(kCtlLivePreview).height() << " high, was " << preview.height();
    EXPECT_EQ(Control(kCmdRecordButton), buttons);
    EXPECT_LT(Control(kCmdRecordButton).bottom(), barView->geometry().top());
    // What a user sees: the bar's colour at its left end, below the
    // buttons row.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(native->winId()).toImage();
    const QColor colour(shot.pixel(4, shot.height() - 4));
    const QColor expected = strcmp(kind.name, "notice") == 0    ? QColor(255, 245, 131)
                            : strcmp(kind.name, "success") == 0 ? QColor(73, 162, 69)
                                                                : QColor(230, 69, 69);
    EXPECT_EQ(colour, expected);
    // Closed with its close box: the window gives the height back.
    ASSERT_TRUE(LTestRunUntil([&] { return bar->GetCloseArea().GetWidth() > 0; }, 10000));
    const LRectangle close = bar->GetCloseArea();
    LTestXdotool("windowactivate --sync " + WindowId(*window));
    ClickAt(barView, QPoint((close.left + close.right) / 2, (close.top + close.bottom) / 2));
    ASSERT_TRUE(LTestRunUntil([&] { return !bar->IsShown() && native->height() == before.height(); }, 20000))
        << "the window stayed " << native->height() << " high";
    EXPECT_EQ(Settled().size(), before.size());
    EXPECT_EQ(Control(kCtlLivePreview), preview);
  }
  EXPECT_TRUE(boxes.empty()) << Boxes();
}

// The preview at actual size from the View menu, then full screen and back
// with the keys. A picture that fits: the window grows to show it whole
// and comes back from full screen at that size and place, the preview at
// actual size in it. The whole screen: the window, made as large as the
// screen to try, goes back to its size and place once the box has said the
// view is turned off, and full screen gives it back at that size too.
TEST_F(MainWindowLayoutTest, FullScreenAfterTheActualSizePreviewGivesTheWindowBack) {
  const struct {
    const char* name;
    const char* right;
    const char* bottom;
    bool fits;
  } cases[] = {{"a picture that fits", "520", "440", true}, {"the whole screen", "1920", "1080", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreRecordingPresets({{"ScreenCaptureLeft", c.fits ? "200" : "0"},
                           {"ScreenCaptureTop", c.fits ? "200" : "0"},
                           {"ScreenCaptureRight", c.right},
                           {"ScreenCaptureBottom", c.bottom},
                           {"ActualSizePreview", "0"}});
    ASSERT_TRUE(LUserSettingDeleteItem("MainWindow", "Width"));
    ASSERT_TRUE(LUserSettingDeleteItem("MainWindow", "Height"));
    boxes.clear();
    OpenMainWindow(window);
    QWidget* native = window->GetNativeWindow();
    const QRect first = Settled();
    ASSERT_NO_FATAL_FAILURE(Choose("View", "Show Preview at Actual Size"));
    if (c.fits) {
      ASSERT_TRUE(LTestRunUntil([&] { return window->GetActualSizeRect().GetWidth() == 320; }, 20000))
          << "the preview is not at actual size; boxes: " << Boxes();
    } else {
      ASSERT_TRUE(LTestRunUntil([&] { return !boxes.empty() && Setting("ActualSizePreview") == "0"; }, 20000))
          << "the view was not given up";
      EXPECT_NE(boxes[0].find("The actual output size is now larger than the available preview area."),
                std::string::npos)
          << Boxes();
      EXPECT_TRUE(LTestRunUntil([&] { return native->geometry() == first; }, 20000))
          << "the window stayed at " << native->width() << "x" << native->height();
    }
    const QRect before = Settled();
    const QRect preview = Control(kCtlLivePreview);
    if (c.fits) {
      EXPECT_EQ(preview.size(), QSize(320, 240));
    } else {
      EXPECT_EQ(before, first);
    }
    TypeKeys(*window, "alt+Return");
    ASSERT_TRUE(LTestRunUntil([&] { return window->IsFullScreenRecordingShown(); }, 20000));
    const QRect screen = native->screen()->geometry();
    EXPECT_TRUE(LTestRunUntil([&] { return OnServer() == screen; }, 20000)) << "full screen did not cover the screen";
    TypeKeys(*window, "Escape");
    ASSERT_TRUE(LTestRunUntil([&] { return !window->IsFullScreenRecordingShown() && !window->IsFullScreen(); }, 20000));
    const QRect after = Settled();
    KeepScreenshot(std::string("actual-size-then-full-screen-") + (c.fits ? "fits" : "whole-screen"));
    EXPECT_EQ(after, before) << "back at " << after.x() << "," << after.y() << " " << after.width() << "x"
                             << after.height() << ", was " << before.x() << "," << before.y() << " " << before.width()
                             << "x" << before.height();
    EXPECT_EQ(Control(kCtlLivePreview), preview);
    EXPECT_EQ(boxes.size(), c.fits ? 0u : 1u) << Boxes();
    ShutDownMainWindow(window);
  }
}

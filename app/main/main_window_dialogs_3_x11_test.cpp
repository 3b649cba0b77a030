// The windows the menu bar opens, share 3 of 3 (see dialog_walk_test_support.h).
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/dialog_walk_test_support.h"

TEST(MenuWindowsTest, ShareFitsTheScreenAndItsContents) { movra_dialog_walk::WalkMenuItems("movra-dialogs-3", 2, 3); }

// View > Show Preview at Actual Size makes the window as large as the
// captured area at one pixel per pixel: on a screen no larger than that, the
// window, title bar included, stays inside the screen's available area.
TEST(MenuWindowsTest, PreviewAtActualSizeKeepsTheWindowOnTheScreen) {
  using namespace movra_dialog_walk;
  LTestApp("xcb");
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  movra_main_testing::PrepareTestHome("movra-dialogs-actual-size");
  // An area five sixths of the screen's height: with the window's bars
  // around it, taller than the screen.
  const std::string right = std::to_string(available.height() * 5 / 6 * 16 / 9);
  const std::string bottom = std::to_string(available.height() * 5 / 6);
  movra_main_testing::StoreRecordingPresets({{"ScreenCaptureLeft", "0"},
                                             {"ScreenCaptureTop", "0"},
                                             {"ScreenCaptureRight", right.c_str()},
                                             {"ScreenCaptureBottom", bottom.c_str()}});
  std::vector<std::string> boxes;
  LSetMessageBoxHook([&](LMessageBoxRequest& request) {
    boxes.push_back(request.title + ": " + request.text);
    return 1;
  });
  std::unique_ptr<MainDialog> window;
  movra_main_testing::OpenMainWindow(window);
  ASSERT_TRUE(window);
  QAction* item = nullptr;
  for (const LMenuItemToWalk& found : [] {
         std::vector<LMenuItemToWalk> all;
         std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& path) {
           for (QAction* a : menu->actions()) {
             const std::string here = path + " > " + PlainText(a->text()).toStdString();
             if (a->menu()) {
               walk(a->menu(), here);
             } else if (!a->isSeparator()) {
               all.push_back({here, a});
             }
           }
         };
         walk(LMenuGetMainMenu().menu, "");
         return all;
       }()) {
    if (found.path == " > View > Show Preview at Actual Size") item = found.action;
  }
  ASSERT_NE(item, nullptr);
  QWidget* main = window->GetNativeWindow();
  const QSize before = main->size();
  item->trigger();
  ASSERT_TRUE(LTestRunUntil([&] { return main->size() != before; }, 10000))
      << "the window kept its size; " << ::testing::PrintToString(boxes);
  LTestWaitUntilSteady(main);
  const std::string path = SaveWindowScreenshot(main, "View-Show-Preview-at-Actual-Size-main-window");
  EXPECT_TRUE(LTestRunUntil([&] { return available.contains(main->frameGeometry()); }, 5000))
      << path << ": " << main->frameGeometry().x() << "," << main->frameGeometry().y() << " "
      << main->frameGeometry().width() << "x" << main->frameGeometry().height();
  window->Shutdown();
  window.reset();
  LSetMessageBoxHook(nullptr);
}

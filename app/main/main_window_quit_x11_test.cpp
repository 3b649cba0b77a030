// Movra > Quit Movra on the test X server, clicked with xdotool as a user
// clicks it, with the main window in the test's own process: the window
// goes, and the menu whose item was clicked is not destroyed while it is
// still handling that click (the toolkit's menu writes to itself after
// its item's command returned: freed memory, in a build without the
// sanitizers' allocator, a corrupted heap).
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// Runs a widget's mouse releases itself, counting how deep it is inside
// one, and notes a destruction of the widget that happens inside.
class ReleaseWatch : public QObject {
 public:
  void Watch(QWidget* widget) {
    widget->installEventFilter(this);
    QObject::connect(widget, &QObject::destroyed, this, [this] {
      destroyed = true;
      if (depth > 0) destroyedInsideRelease = true;
    });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    ++depth;
    // The widget's own handling, as the application would deliver it.
    static_cast<QObject*>(watched)->event(event);
    --depth;
    return true;
  }
  int depth = 0;
  bool destroyed = false, destroyedInsideRelease = false;
};

TEST(MainWindowQuitTest, QuitMovraFromItsMenuEndsWithoutDestroyingTheMenuUnderItsClick) {
  LTestApp("xcb");
  const std::string home = PrepareTestHome("movra-main-quit");
  StoreRecordingPresets();
  std::unique_ptr<MainDialog> window;
  OpenMainWindow(window, false);
  auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QAction* own = bar->actions().value(0);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->text().toStdString(), "Movra");
  QPointer<QMenu> menu = own->menu();
  ASSERT_NE(menu, nullptr);
  ReleaseWatch watch;
  watch.Watch(menu);

  LTestXdotool("windowactivate --sync " + WindowId(*window));
  const QPoint title = bar->mapToGlobal(bar->actionGeometry(own).center());
  LTestXdotool("mousemove --sync " + std::to_string(title.x()) + " " + std::to_string(title.y()) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return menu && menu->isVisible(); }, 20000)) << "the Movra menu did not open";
  QAction* quit = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().section('\t', 0, 0) == "Quit Movra") quit = a;
  ASSERT_NE(quit, nullptr);
  KeepScreenshot("main-window-quit-menu");
  const QPoint item = menu->mapToGlobal(menu->actionGeometry(quit).center());
  LTestXdotool("mousemove --sync " + std::to_string(item.x()) + " " + std::to_string(item.y()) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsWindow(); }, 30000)) << "the window did not go";
  EXPECT_TRUE(IsQuitSignalled());
  // The menu goes once its click is over, on the event loop.
  EXPECT_TRUE(LTestRunUntil([&] { return watch.destroyed; }, 10000));
  EXPECT_FALSE(watch.destroyedInsideRelease) << "the menu was destroyed while it handled the click on its item";
  window.reset();
}

}  // namespace

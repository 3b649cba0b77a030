// The options sheet of the main window on the test X server, its tabs
// chosen with the mouse: the chosen tab's title stands out from its tab,
// each page fills its tab's frame, and the sheet lies inside the screen. The Hot-Keys page lists every hot key of
// a first start with its command the first time it is shown.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "core/testing/test_support.h"
#include "gui/theme/dark_style.h"
#include "gui/window/window_test_app.h"

using namespace movra_main_testing;

namespace {

int Luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// What a look at one tab of the sheet found.
struct TabLook {
  std::string title;
  int contrastPixels = 0;     // pixels of the chosen tab far from its ground
  bool pageFills = false;     // the page covers its tab's area
  bool onScreen = false;
  int hotKeyRows = -1;        // rows of the Hot-Keys list (-1 elsewhere)
};

TabLook LookAt(QTabWidget* tabs) {
  TabLook look;
  QTabBar* bar = tabs->tabBar();
  const int index = tabs->currentIndex();
  look.title = tabs->tabText(index).toStdString();
  // The chosen tab's title: pixels far (in brightness) from the tab's
  // ground, its most common brightness.
  const QImage tabImage = bar->grab(bar->tabRect(index)).toImage();
  std::vector<int> counts(256, 0);
  for (int y = 0; y < tabImage.height(); ++y)
    for (int x = 0; x < tabImage.width(); ++x) ++counts[size_t(Luma(tabImage.pixel(x, y)))];
  const int ground = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
  for (int y = 0; y < tabImage.height(); ++y)
    for (int x = 0; x < tabImage.width(); ++x)
      if (std::abs(Luma(tabImage.pixel(x, y)) - ground) > 90) ++look.contrastPixels;
  QWidget* holder = tabs->currentWidget();
  for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible()) look.pageFills = child->geometry() == holder->rect();
  QWidget* sheet = tabs->window();
  look.onScreen = sheet->screen()->availableGeometry().contains(sheet->frameGeometry());
  if (look.title == "Hot-Keys")
    for (QTreeView* list : holder->findChildren<QTreeView*>())
      if (list->isVisible() && list->model()) look.hotKeyRows = list->model()->rowCount();
  return look;
}

TEST(OptionsSheetTest, TitlesStandOutPagesFillTheirFrameAndTheFirstHotKeyListIsFull) {
  LTestApp("xcb");
  // The program's own look, as its start installs it.
  LInstallDarkTheme();
  PrepareTestHome("movra-options-sheet");
  StoreRecordingPresets({{"ShowFloatingControl", "0"}});
  // What a first start stores: the default hot keys among them.
  ApplyInstallDefaults();
  std::vector<std::string> boxes;
  LSetMessageBoxHook([&](LMessageBoxRequest& request) {
    boxes.push_back(request.title + ": " + request.text);
    return 1;
  });
  std::unique_ptr<MainDialog> window;
  OpenMainWindow(window);
  std::vector<TabLook> looks;
  bool done = false;
  QTabWidget* tabs = nullptr;
  // The sheet runs its own loop: the steps run inside it.
  LTestScript(
      [&] {
        QWidget* sheet = QApplication::activeModalWidget();
        tabs = sheet ? sheet->findChild<QTabWidget*>() : nullptr;
        return tabs && tabs->isVisible();
      },
      {[&] {
        LTestWaitUntilSteady(tabs->window());
        for (const char* title : {"Hot-Keys", "Video", "Schedule", "Other"}) {
          int index = -1;
          for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title) index = i;
          if (index < 0) continue;
          for (int attempt = 0; attempt < 3 && tabs->currentIndex() != index; ++attempt) {
            const QPoint at = tabs->tabBar()->mapToGlobal(tabs->tabBar()->tabRect(index).center());
            LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
            LTestRunUntil([&] { return tabs->currentIndex() == index; }, 5000);
          }
          LTestRunUntil([] { return false; }, 300);
          KeepScreenshot(std::string("options-sheet-") + title);
          looks.push_back(LookAt(tabs));
        }
        done = true;
        tabs->window()->close();
      }});
  EXPECT_FALSE(window->OpenOptions(0, kOptionsPageHotKeys));
  ASSERT_TRUE(done) << "the sheet did not show";
  ASSERT_EQ(looks.size(), 4u);
  for (const TabLook& look : looks) {
    SCOPED_TRACE(look.title);
    EXPECT_GT(look.contrastPixels, 20) << "the chosen tab's title does not stand out";
    EXPECT_TRUE(look.pageFills) << "the page does not fill its tab";
    EXPECT_TRUE(look.onScreen) << "the sheet leaves the screen";
  }
  // Record, Stop, Snapshot, Zoom 200 %, Zoom 100 % and Center Recording on
  // Cursor, listed the first time the page shows.
  EXPECT_EQ(looks[0].hotKeyRows, 6);
  window->Shutdown();
  window.reset();
  LSetMessageBoxHook(nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace

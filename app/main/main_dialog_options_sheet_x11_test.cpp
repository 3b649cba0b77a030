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
#include "app/options/options_dialog.h"
#include "app/options/scheduler_page.h"
#include "gui/controls/controls.h"
#include "gui/window/pages.h"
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

// The window of a type among the sheet's views (the sheet itself, a page).
template <typename T>
T* FindWindowIn(QWidget* top) {
  if (!top) return nullptr;
  if (T* found = dynamic_cast<T*>(LWindowFromHandle(top))) return found;
  for (QWidget* view : top->findChildren<QWidget*>())
    if (T* found = dynamic_cast<T*>(LWindowFromHandle(view))) return found;
  return nullptr;
}

void ClickView(QWidget* view) {
  const QPoint at = view->mapToGlobal(view->rect().center());
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

// What the Schedule page showed of the automatic deletion.
struct AutoDeleteLook {
  bool shown = false, checked = false, fieldEnabled = false;
  int days = 0;
  int typed = -1;  // what the field read after the days were typed
};

// Opens the Options at the Schedule page, looks at the deletion group and,
// with change, ticks its box, types the days and leaves with OK (else
// Cancel). The result of the sheet.
bool RunSchedulePage(MainDialog& window, AutoDeleteLook& look, const char* days) {
  bool done = false;
  LTestScript([&] { return FindWindowIn<SchedulerPage>(QApplication::activeModalWidget()) != nullptr; },
              {[&] {
                QWidget* sheetView = QApplication::activeModalWidget();
                LTestWaitUntilSteady(sheetView);
                SchedulerPage* page = FindWindowIn<SchedulerPage>(sheetView);
                LPropertySheet* sheet = FindWindowIn<LPropertySheet>(sheetView);
                QWidget* group = page->GetControlView(SchedulerPage::kAutoDeleteGroup);
                QWidget* box = page->GetControlView(SchedulerPage::kAutoDelete);
                auto* field = dynamic_cast<LCocoaInputUpDownImpl*>(page->GetInputUpDownView(SchedulerPage::kAutoDeleteDays));
                look.shown = group && group->isVisible() && box && box->isVisible() && field && field->isVisible();
                look.checked = page->GetCheck(SchedulerPage::kAutoDelete);
                look.fieldEnabled = field && field->isEnabled();
                look.days = page->GetInputUpDownValue(SchedulerPage::kAutoDeleteDays);
                if (days && look.shown) {
                  // As a user: the box ticked, the days typed over the field's.
                  ClickView(box);
                  LTestRunUntil([&] { return page->GetCheck(SchedulerPage::kAutoDelete) && field->isEnabled(); }, 5000);
                  ClickView(field->textField());
                  LTestXdotool(std::string("key --clearmodifiers ctrl+a type ") + days);
                  LTestXdotool("key Tab");
                  LTestRunUntil([&] { return page->GetInputUpDownRawValue(SchedulerPage::kAutoDeleteDays) == atoi(days); },
                                5000);
                  look.typed = page->GetInputUpDownRawValue(SchedulerPage::kAutoDeleteDays);
                }
                done = true;
                ClickView(sheet->GetControlView(int32_t(days ? kLCommandOK : kLCommandCancel)));
              }});
  const bool ok = window.OpenOptions(0, kOptionsPageSchedule);
  EXPECT_TRUE(done) << "the sheet did not show";
  return ok;
}

// The Schedule page's automatic deletion of recordings: in the variant that
// offers it, ticked with its days and kept by OK, shown again as stored;
// in the other the group is hidden and OK leaves both settings alone.
TEST(OptionsSheetTest, TheSchedulePageKeepsTheAutomaticDeletion) {
  LTestApp("xcb");
  LInstallDarkTheme();
  PrepareTestHome("movra-options-autodelete");
  StoreRecordingPresets({{"ShowFloatingControl", "0"}});
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxMOVRAAutodeletev3on"));
  LSetMessageBoxHook([&](LMessageBoxRequest&) { return 1; });
  std::unique_ptr<MainDialog> window;
  OpenMainWindow(window);
  AutoDeleteLook first;
  EXPECT_TRUE(RunSchedulePage(*window, first, "12"));
  EXPECT_TRUE(first.shown);
  EXPECT_FALSE(first.checked);
  EXPECT_FALSE(first.fieldEnabled);
  EXPECT_EQ(first.days, 30);
  EXPECT_EQ(first.typed, 12);
  EXPECT_EQ(Setting("AutoDeleteEnabled"), "1");
  EXPECT_EQ(Setting("AutoDeleteDuration"), "12");
  AutoDeleteLook again;
  EXPECT_FALSE(RunSchedulePage(*window, again, nullptr));
  EXPECT_TRUE(again.shown);
  EXPECT_TRUE(again.checked);
  EXPECT_TRUE(again.fieldEnabled);
  EXPECT_EQ(again.days, 12);
  // Without the variant: nothing of it shows, and OK keeps what is stored.
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxMOVRAAutodeletev3off"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteEnabled", "0"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteDuration", "45"));
  AutoDeleteLook hidden;
  EXPECT_TRUE(RunSchedulePage(*window, hidden, "7"));
  EXPECT_FALSE(hidden.shown);
  EXPECT_EQ(Setting("AutoDeleteEnabled"), "0");
  EXPECT_EQ(Setting("AutoDeleteDuration"), "45");
  window->Shutdown();
  window.reset();
  LSetMessageBoxHook(nullptr);
}

}  // namespace

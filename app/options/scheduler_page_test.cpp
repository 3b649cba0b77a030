// The scheduler page in an Options sheet (offscreen Qt): its rows, the
// Edit and Delete rules, Add and Delete through the page's commands.
#include "app/options/scheduler_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/options/schedule_editor.h"
#include "app/options/schedule_units.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

// Runs the scheduler page inside a real property sheet and drives it with scripted steps while
// DoModal is running. Tasks are saved into a store in a temp folder, a fixed clock decides what
// counts as running, and FixedEditor takes the place of the task dialog. The steps only collect
// results in local variables; the checks come after the sheet has closed with OK, together with
// the store, the unit files and the settings.
constexpr int64_t kDay = 1796083200;  // 2026-12-01 00:00 UTC

// An editor that saves a fixed new task as the real one does.
class FixedEditor : public ScheduleTaskDialogBase {
 public:
  // The clock is held by reference and has to outlive the editor.
  explicit FixedEditor(const LScheduleClock& c) : clock(c) {}
  void SetRecord(LFileStoreDataStoreAppFolder* s, const char* name) override {
    store = s;
    record = name ? name : "";
  }
  // Saves a daily task from 05:00 to 06:00 without showing a window and reports the result of the
  // save as the editor's OK. SetRecord must have been called before, because it supplies the
  // store.
  bool Run(LWindow*) override {
    runs++;
    ScheduleTaskTimes times;
    snprintf(times.title, sizeof times.title, "added");
    times.runType = ScheduleRunDaily;
    times.start = kDay + 5 * 3600;
    times.end = kDay + 6 * 3600;
    ScheduleTaskFailure failure;
    return ScheduleTaskSave(*store, &record, times, &failure, clock);
  }
  const LScheduleClock& clock;
  LFileStoreDataStoreAppFolder* store = nullptr;
  std::string record;
  int runs = 0;
};

// Gives each test its own home, store and fake systemctl runner, so neither the user's settings
// nor a real timer is touched. The clock stands at noon on kDay.
class SchedulerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    movra_testing::MakeFreshHome("movra-scheduler-page");
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The list shows local times, so the zone has to be in force before any task is saved or
    // shown.
    tzset();
    LSettingSetDomain(kLSettingApplicationDomain);
    folder = movra_testing::MakeTempFolder("movra-scheduler-page-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
    ScheduleUnitsSetRunner(&fake);
  }
  void TearDown() override {
    // The runner is a member of the fixture and must be unhooked before it goes away.
    ScheduleUnitsSetRunner(nullptr);
    movra_testing::RemoveTree(folder);
  }
  // Saves a task and then applies it as active, the state the status column shows later. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void Save(const char* name, int32_t runType, int64_t start, int64_t end, int weekDays) {
    ScheduleTaskTimes times;
    snprintf(times.title, sizeof times.title, "%s", name);
    times.runType = runType;
    times.start = start;
    times.end = end;
    times.weekDays = uint8_t(weekDays);
    std::string record;
    ScheduleTaskFailure failure;
    ASSERT_TRUE(ScheduleTaskSave(store, &record, times, &failure, clock)) << failure.message;
    ScheduleTaskApplyActive(store, record, times, true, clock);
  }
  static bool Enabled(LWindow& page, int32_t id) {
    QWidget* view = page.GetControlView(id);
    // A control without a view counts as disabled.
    return view && view->isEnabled();
  }
  std::string folder;
  LFileStoreDataStoreAppFolder store;
  LScheduleFixedClock clock{kDay + 12 * 3600};
  LScheduleFakeRunner fake;
};

TEST_F(SchedulerPageTest, ListsEditsAddsAndDeletes) {
  // The end lies before the start, so the task runs past midnight: 22:00 to 02:00 is four hours,
  // on Monday and Friday (0x22).
  Save("weekly", ScheduleRunWeekly, kDay + 22 * 3600, kDay + 2 * 3600, 0x22);
  // Runs from 11:01 to 13:00, so at the clock's noon it is in progress and must not be editable.
  Save("running", ScheduleRunOnce, kDay + 11 * 3600 + 60, kDay + 13 * 3600, 0);
  Save("d1", ScheduleRunDaily, kDay + 7 * 3600, kDay + 8 * 3600, 0);
  Save("d2", ScheduleRunDaily, kDay + 8 * 3600, kDay + 9 * 3600, 0);
  Save("d3", ScheduleRunDaily, kDay + 9 * 3600, kDay + 10 * 3600, 0);
  clock.Set(kDay + 12 * 3600);
  FixedEditor editor(clock);
  SchedulerPage page(&store, &editor);
  page.clock = &clock;
  int changes = 0;
  page.onTasksChanged = [&] { changes++; };
  // Without this the page would open its message box and the script would wait for an answer.
  page.confirmDelete = [] { return true; };
  LPropertySheet sheet;
  sheet.AddPage(&page, SchedulerPageGenData(), "Schedule");

  std::string weeklyTexts;
  // Each start value is the opposite of what is expected, so a step that never runs makes the test
  // fail.
  bool editOnRunning = true, editOnWeekly = false, deleteWithNothing = true;
  int rowsAfterDelete = -1, rowsAfterAdd = -1;
  // Rows are looked up by name, so the test does not depend on the order in which the list shows
  // them.
  auto rowOf = [&](const char* name) {
    for (int row = 0; row < page.GetListViewRowCount(SchedulerPage::kList); row++) {
      char text[260];
      if (std::string(page.GetListViewItemText(SchedulerPage::kList, row, 0, text)) == name) return row;
    }
    return -1;
  };
  // The steps begin once the page has been created and filled with all five tasks.
  LTestScript([&] { return page.GetListViewRowCount(SchedulerPage::kList) == 5; },
              {
                  [&] {
                    const int row = rowOf("weekly");
                    char text[260];
                    // Column 0, the name, is left out; the others are joined with a bar after
                    // each, so an empty source shows as two bars in a row.
                    for (int column = 1; column <= 5; column++)
                      weeklyTexts +=
                          std::string(page.GetListViewItemText(SchedulerPage::kList, row, column, text)) + "|";
                    page.DeselectAllListViewRows(SchedulerPage::kList);
                    page.SelectListViewRow(SchedulerPage::kList, rowOf("running"));
                    page.UpdateControls();
                    editOnRunning = Enabled(page, SchedulerPage::kEdit);
                    // Edit needs exactly one selected row, so the result also relies on this call
                    // replacing the earlier selection.
                    page.SelectListViewRow(SchedulerPage::kList, rowOf("weekly"));
                    page.UpdateControls();
                    editOnWeekly = Enabled(page, SchedulerPage::kEdit);
                  },
                  [&] {
                    page.DeselectAllListViewRows(SchedulerPage::kList);
                    // These calls add to the selection, so a single Delete command gets all three
                    // rows.
                    for (const char* name : {"d1", "d2", "d3"})
                      page.SetListViewRowSelected(SchedulerPage::kList, rowOf(name), true);
                    page.SendCommand(SchedulerPage::kDelete);
                    rowsAfterDelete = page.GetListViewRowCount(SchedulerPage::kList);
                  },
                  [&] {
                    // The refill after Delete selected the first row again, and it has to be
                    // cleared to see the buttons with nothing selected.
                    page.DeselectAllListViewRows(SchedulerPage::kList);
                    page.UpdateControls();
                    deleteWithNothing = Enabled(page, SchedulerPage::kDelete);
                    page.SendCommand(SchedulerPage::kAdd);
                    rowsAfterAdd = page.GetListViewRowCount(SchedulerPage::kList);
                  },
                  [&] { sheet.SendCommand(kLCommandOK); },
              });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Options", 0));
  EXPECT_EQ(weeklyTexts, "22:00:00 (Monday, Friday)|02:00:00 (day after)||Active|04:00:00|");
  EXPECT_FALSE(editOnRunning);
  EXPECT_TRUE(editOnWeekly);
  EXPECT_EQ(rowsAfterDelete, 2);
  for (const char* name : {"d1", "d2", "d3"}) {
    EXPECT_FALSE(store.RecordExists(name)) << name;
    // Deleting a task has to take its timer unit along with its record.
    EXPECT_NE(access((ScheduleUnitFolder() + "/" + ScheduleUnitBaseName(name) + ".timer").c_str(), F_OK), 0);
  }
  EXPECT_FALSE(deleteWithNothing);
  // Five tasks less three leaves two, and the one from the editor makes three.
  EXPECT_EQ(rowsAfterAdd, 3);
  EXPECT_EQ(editor.runs, 1);
  EXPECT_TRUE(store.RecordExists("added"));
  // One call for the deletion of three tasks together and one for the added task.
  EXPECT_EQ(changes, 2);
  char flag[260] = {};
  _LUserSettingGetString("Settings", "PromptUpdateDisabled", "", flag);
  EXPECT_STREQ(flag, "1");
}

// Returns an empty text for a setting that was never stored.
std::string Setting(const char* key) {
  char text[260] = {};
  _LUserSettingGetString("Settings", key, "", text);
  return text;
}

// The automatic deletion: in the variant that offers it, OK stores the box
// and (when ticked) the days, and deletes old recordings at once; a tick
// given before an Add survives the list's refill. In the other variant OK
// touches neither setting.
TEST_F(SchedulerPageTest, AutomaticDeletionIsStoredByOkInItsVariant) {
  const struct {
    const char* variant;
    bool offered;
  } cases[] = {{"MOVRAAutodeletev3on", true}, {"MOVRAAutodeletev3off", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    // The page reads the variant and both settings while it is created, so they are written before
    // the sheet opens. Setting them in every round also wipes out what the OK of the round before
    // stored.
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", c.variant));
    ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteEnabled", "0"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteDuration", "400"));
    FixedEditor editor(clock);
    SchedulerPage page(&store, &editor);
    page.clock = &clock;
    int deletions = 0;
    page.onAutoDelete = [&] { deletions++; };
    LPropertySheet sheet;
    sheet.AddPage(&page, SchedulerPageGenData(), "Schedule");
    int shownDays = 0;
    bool fieldEnabledBefore = true, fieldEnabledAfter = false, checkedAfterAdd = false;
    LTestScript([&] { return sheet.GetCurrentTab() >= 0; },
                {
                    [&] {
                      // A stored duration out of range shows as the nearest day.
                      shownDays = page.GetInputUpDownValue(SchedulerPage::kAutoDeleteDays);
                      fieldEnabledBefore = Enabled(page, SchedulerPage::kAutoDeleteDays);
                      page.SetCheck(SchedulerPage::kAutoDelete, true);
                      // Ticking the box from code is followed by the command a user's click would
                      // send, which makes the page update the days field.
                      page.SendCommand(SchedulerPage::kAutoDelete);
                      fieldEnabledAfter = Enabled(page, SchedulerPage::kAutoDeleteDays);
                      page.SetInputUpDownValue(SchedulerPage::kAutoDeleteDays, 90);
                      // The stored setting is still "0" at this point. Reading it again during the
                      // refill would clear the tick, which is what checkedAfterAdd would reveal.
                      page.SendCommand(SchedulerPage::kAdd);
                      checkedAfterAdd = page.GetCheck(SchedulerPage::kAutoDelete);
                    },
                    [&] { sheet.SendCommand(kLCommandOK); },
                });
    EXPECT_TRUE(sheet.DoModal(nullptr, "Options", 0));
    EXPECT_EQ(page.IsAutoDeleteOffered(), c.offered);
    // Holds in both variants, because the controls are created and filled even when they are
    // hidden.
    EXPECT_EQ(shownDays, 365);
    EXPECT_TRUE(checkedAfterAdd);
    // The days field's state is compared only here, since UpdateControls leaves that field alone
    // when the group is not offered.
    if (c.offered) {
      EXPECT_FALSE(fieldEnabledBefore);
      EXPECT_TRUE(fieldEnabledAfter);
      EXPECT_EQ(Setting("AutoDeleteEnabled"), "1");
      EXPECT_EQ(Setting("AutoDeleteDuration"), "90");
      EXPECT_EQ(deletions, 1);
    } else {
      EXPECT_EQ(Setting("AutoDeleteEnabled"), "0");
      // Still the out-of-range 400: limiting the shown value to 365 must not write anything back.
      EXPECT_EQ(Setting("AutoDeleteDuration"), "400");
      EXPECT_EQ(deletions, 0);
    }
    // OK stores this one whether or not the deletion group is offered.
    EXPECT_EQ(Setting("PromptUpdateDisabled"), "1");
  }
}

}  // namespace

// The Options sheet.
#include "app/options/options_dialog.h"

#include "app/options/app_settings.h"
#include "app/options/hot_key_edit_dialog.h"
#include "app/options/hot_key_page.h"
#include "app/options/schedule_task.h"
#include "app/options/schedule_task_dialog.h"
#include "app/options/scheduler_page.h"

bool ShowOptionsDialog(LWindowHandle parent, bool* changed, MovraOptionsHost* host, int startPage,
                       bool networkCameraOnly, const MovraOptionsEditors& editors) {
  (void)networkCameraOnly;  // for the Video page
  HotKeyEditDialog hotKeyEditor;
  OptionsHotKeyPage hotKeys(editors.hotKey ? editors.hotKey : &hotKeyEditor);
  char folder[260];
  GetScheduleTaskFolder(folder);
  LFileStoreDataStoreAppFolder store(folder);
  ScheduleTaskDialog taskEditor;
  SchedulerPage schedule(&store, editors.scheduleTask ? editors.scheduleTask : &taskEditor);
  schedule.onTasksChanged = [host] {
    if (host) host->OnScheduledTasksChanged();
  };

  LPropertySheet sheet;
  struct Tab {
    int index;
    LPropertyPage* page;
  };
  const Tab tabs[] = {{kOptionsPageHotKeys, &hotKeys}, {kOptionsPageSchedule, &schedule}};
  sheet.AddPage(&hotKeys, OptionsHotKeyPageGenData(), "Hot-Keys");
  sheet.AddPage(&schedule, SchedulerPageGenData(), "Schedule");
  int firstTab = 0;
  for (int i = 0; i < int(sizeof tabs / sizeof tabs[0]); i++)
    if (tabs[i].index == startPage) firstTab = i;

  SettingsStoreText("Settings", "AskFunctionKeysAsStandard", "0");
  const bool ok = sheet.DoModal(parent, "Movra Settings", firstTab);
  if (hotKeys.changed && changed) *changed = true;
  return ok;
}

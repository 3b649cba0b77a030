// The Options sheet.
#include "app/options/options_dialog.h"

#include <initializer_list>
#include <utility>

#include "app/options/app_settings.h"
#include "app/options/hot_key_edit_dialog.h"
#include "app/options/hot_key_page.h"
#include "app/options/options_audio_page.h"
#include "app/options/options_behaviour_pages.h"
#include "app/options/options_output_pages.h"
#include "app/options/options_video_page.h"
#include "app/options/schedule_task.h"
#include "app/options/schedule_task_dialog.h"
#include "app/options/scheduler_page.h"

namespace {
// Runs the whole Options sheet in one blocking call. The ten pages, their editors and the task
// store are locals of ShowOptionsDialog, so each opening starts from fresh pages that load the
// settings again. Pages report through a common changed flag, the host and a small shared state,
// and the caller's flag is set after the sheet closes. A hook kept here can answer in place of the
// sheet.
OptionsDialogTestHook g_testHook;
}  // namespace

void ShowOptionsDialogSetTestHook(OptionsDialogTestHook hook) { g_testHook = std::move(hook); }

bool ShowOptionsDialog(LWindowHandle parent, bool* changed, MovraOptionsHost* host, int startPage,
                       bool networkCameraOnly, const MovraOptionsEditors& editors) {
  // The hook answers before any setting is read or written, and *changed is left alone.
  if (g_testHook) return g_testHook(startPage, networkCameraOnly);
  // Declared ahead of the pages that keep its address, with the capture mode filled in before a
  // page can read it.
  OptionsSharedState shared;
  shared.captureMode = SettingsGetCaptureMode();
  bool pageChanged = false;
  OptionsVideoPage video(&pageChanged, host, &shared, networkCameraOnly);
  OptionsAudioPage audio(&pageChanged, host, &shared);
  OptionsOutputPage output(host);
  OptionsOtherPage other;
  OptionsSnapshotPage snapshots;
  OptionsRecordPage record(&pageChanged, host);
  OptionsCursorPage cursor;
  OptionsAdvancedPage advanced;
  HotKeyEditDialog hotKeyEditor;
  // The built-in editor is used only when the caller supplied none; the same holds for the task
  // editor below.
  OptionsHotKeyPage hotKeys(editors.hotKey ? editors.hotKey : &hotKeyEditor);
  ScheduleTaskDialog taskEditor;
  char folder[260];
  GetScheduleTaskFolder(folder);
  LFileStoreDataStoreAppFolder store(folder);
  SchedulerPage schedule(&store, editors.scheduleTask ? editors.scheduleTask : &taskEditor);
  // The host may be null, so both callbacks test it when they run.
  schedule.onTasksChanged = [host] {
    if (host) host->OnScheduledTasksChanged();
  };
  schedule.onAutoDelete = [host] {
    if (host) host->AutoDeleteRecordings();
  };

  // Declared after the pages, the sheet is destroyed before them and never outlives a page it was
  // given.
  LPropertySheet sheet;
  // The order of these calls must match the kOptionsPage constants, because the start page is used
  // as a tab index: Hot-Keys is added fourth and is 3.
  sheet.AddPage(&video, OptionsVideoPageGenData(), "Video");
  sheet.AddPage(&audio, OptionsAudioPageGenData(), "Audio");
  sheet.AddPage(&output, OptionsOutputPageGenData(), "Output");
  sheet.AddPage(&hotKeys, OptionsHotKeyPageGenData(), "Hot-Keys");
  sheet.AddPage(&record, OptionsRecordPageGenData(), "Record");
  sheet.AddPage(&cursor, OptionsCursorPageGenData(), "Cursor");
  sheet.AddPage(&snapshots, OptionsSnapshotPageGenData(), "Snapshots");
  sheet.AddPage(&schedule, SchedulerPageGenData(), "Schedule");
  sheet.AddPage(&advanced, OptionsAdvancedPageGenData(), "Advanced");
  sheet.AddPage(&other, OptionsOtherPageGenData(), "Other");
  const int firstTab = startPage >= kOptionsPageVideo && startPage <= kOptionsPageOther ? startPage : 0;

  // Written before the sheet runs, so it stays stored after Cancel too.
  SettingsStoreText("Settings", "AskFunctionKeysAsStandard", "0");
  const bool ok = sheet.DoModal(parent, "Movra Settings", firstTab);
  // Cancel (or Escape): every page that was shown gets its OnCancel.
  if (!ok)
    for (LPropertyPage* page : std::initializer_list<LPropertyPage*>{&video, &audio, &output, &hotKeys, &record,
                                                                     &cursor, &snapshots, &schedule, &advanced, &other})
      if (page->wasShown) (void)page->OnCancel();
  // The Hot-Keys page keeps its own flag, which is merged here. The caller's flag is only ever
  // raised, never cleared, and may be null.
  if ((hotKeys.changed || pageChanged) && changed) *changed = true;
  return ok;
}

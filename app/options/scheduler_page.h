// The "Schedule" page of the Options sheet: the list of scheduled tasks with
// Add, Edit and Delete, and the automatic deletion of old recordings.
// Changes to tasks are written at once (by the editor and by Delete); the
// page's OK stores "PromptUpdateDisabled" and the deletion settings.
#pragma once

#include <functional>
#include <vector>

#include "app/options/schedule_list.h"
#include "gui/window/pages.h"

// The task editor the page runs for "Add..." and "Edit...".
class ScheduleTaskDialogBase {
 public:
  virtual ~ScheduleTaskDialogBase() = default;
  // The store and the record to edit (empty or null: a new task).
  virtual void SetRecord(LFileStoreDataStoreAppFolder* store, const char* recordName) = 0;
  // True when the editor ended with OK.
  virtual bool Run(LWindow* parent) = 0;
};

class SchedulerPage : public LPropertyPage {
 public:
  enum : int32_t {
    kLabel = 42602,
    kList = 42604,
    kAdd = 42606,
    kEdit = 42607,
    kDelete = 42608,
    kAutoDeleteGroup = 42609,
    kAutoDelete = 42611,
    kAutoDeleteDays = 42612,  // with its stepper
    kDoubleClick = 1000,
    kSelectionChanged = 1001,
  };

  SchedulerPage(LFileStoreDataStoreAppFolder* store, ScheduleTaskDialogBase* editor);

  // Called after every change of the task list (the main window reloads
  // its tasks: its message 5).
  std::function<void()> onTasksChanged;
  // Called by OK after the deletion settings were stored (the main window
  // deletes old recordings at once).
  std::function<void()> onAutoDelete;
  // Asks before deleting; the default asks with a message box.
  std::function<bool()> confirmDelete;
  const LScheduleClock* clock = &LScheduleClock::System();

  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  void FillList();
  void AddTask();
  void EditTask();
  void DeleteTasks();
  // The deletion group's check box from "AutoDeleteEnabled"; the group shows
  // only in the variant that offers it.
  void LayoutAutoDelete();
  bool IsAutoDeleteOffered() const { return m_autoDeleteOffered; }
  const std::vector<ScheduleListRow>& GetRows() const { return m_rows; }

 private:
  LFileStoreDataStoreAppFolder* m_store;
  ScheduleTaskDialogBase* m_editor;
  std::vector<ScheduleListRow> m_rows;
  bool m_autoDeleteOffered = false;
};

// The page's generation data (660 x 493 points, "Schedule").
LDialogGenData SchedulerPageGenData();

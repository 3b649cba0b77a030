// The scheduler page of the Options sheet.
#include "app/options/scheduler_page.h"

#include <algorithm>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "gui/controls/controls.h"
#include "core/settings/settings.h"
#include "gui/controls/list_view.h"
#include "gui/window/message_box.h"

namespace {

// Shows the scheduled tasks in a list and keeps m_rows beside it, each list row carrying its index
// into m_rows as item data. Commands arrive in OnCommand; adding, editing and deleting change the
// store through the editor or ScheduleListDelete, then refill the list, refresh the buttons and
// call onTasksChanged. The deletion settings wait for OnOK instead. OnCreate must run first,
// because it decides whether the deletion group is offered, and the layout, the buttons and OnOK
// all go by that.
void NoControls(LWindow*, unsigned, unsigned, int) {}

}  // namespace

// The callback creates nothing because OnCreate builds the controls itself.
LDialogGenData SchedulerPageGenData() { return LDialogGenData("Schedule", 660, 493, NoControls, true); }

// Either pointer may be null: without a store the list stays empty, and without an editor Add and
// Edit are disabled. Both are kept as plain pointers and must outlive the page.
SchedulerPage::SchedulerPage(LFileStoreDataStoreAppFolder* store, ScheduleTaskDialogBase* editor)
    : m_store(store), m_editor(editor) {}

void SchedulerPage::OnCreate() {
  CreateStaticText(kLabel, "Schedule a time for Movra to automatically begin recording.");
  LListFlags flags;
  CreateListView(kList, &flags);
  // The order has to match the column numbers that FillList writes to; the null name ends the
  // table.
  static const LVColDynamicGlobal columns[] = {
      {"Name", 0, 0, true},    {"Start time", 16, 0, false}, {"End time", 16, 0, false}, {"Source", 6, 0, false},
      {"Status", 6, 0, false}, {"Duration", 8, 0, false},    {nullptr, 0, 0, false}};
  SetListViewColumns(kList, columns, "SchedulerPage");
  SetListViewDefaultText(kList, "There are no tasks in the list.");
  SetListViewDoubleClickCommand(kList, kDoubleClick);
  SetListViewSelectionCommand(kList, kSelectionChanged);
  CreatePushButton(kAdd, "Add...");
  CreatePushButton(kEdit, "Edit...");
  CreatePushButton(kDelete, "Delete");
  CreateGroupBox(kAutoDeleteGroup, "Automatic Recording Deletion");
  CreateCheckBox(kAutoDelete, "Delete recordings automatically after (days):");
  LTextInputFlags numberFlags;
  numberFlags.flags[4] = true;
  CreateInputUpDown(kAutoDeleteDays, numberFlags);
  SetInputUpDownRange(kAutoDeleteDays, 1, 365, 1);
  // A stored value outside the range is shown as the nearest allowed one, 400 as 365 and 0 as 1.
  // The setting itself changes only on OK.
  SetInputUpDownValue(kAutoDeleteDays, std::clamp(LUserSettingGetInt("Settings", "AutoDeleteDuration", 30), 1, 365));
  // Read before LayoutAutoDelete and UpdateControls, which both depend on it, and then kept as
  // long as the page lives.
  m_autoDeleteOffered = LSplitTestIsOn("MOVRAAutodeletev3on", "MOVRAAutodeletev3off");
  FillList();
  // Once: a list filled again after Add, Edit or Delete keeps what the
  // user ticked before OK.
  LayoutAutoDelete();
  UpdateControls();
}

void SchedulerPage::LayoutAutoDelete() {
  char enabled[260] = {};
  _LUserSettingGetString("Settings", "AutoDeleteEnabled", "", enabled);
  // An empty text or one that starts with 0 means off; anything else means on.
  SetCheck(kAutoDelete, enabled[0] && enabled[0] != '0');
  for (int32_t id : {kAutoDeleteGroup, kAutoDelete, kAutoDeleteDays}) ShowControl(id, m_autoDeleteOffered);
}

void SchedulerPage::OnDestroy() { DestroyListViewSaveColumns(kList, "SchedulerPage"); }

bool SchedulerPage::OnOK() {
  if (m_autoDeleteOffered) {
    const bool on = GetCheck(kAutoDelete);
    SettingsStoreText("Settings", "AutoDeleteEnabled", on ? "1" : "0");
    // The days are stored only when the box is ticked, so an unticked box leaves the earlier
    // number in place. The callback after it runs in both cases, once the settings are written.
    if (on) SettingsStoreInt("Settings", "AutoDeleteDuration", std::clamp(GetInputUpDownRawValue(kAutoDeleteDays), 1, 365));
    if (onAutoDelete) onAutoDelete();
  }
  SettingsStoreText("Settings", "PromptUpdateDisabled", "1");
  return true;
}

void SchedulerPage::FillList() {
  DeleteAllListViewRows(kList);
  m_rows = m_store ? ScheduleListFill(*m_store, false, *clock) : std::vector<ScheduleListRow>();
  for (size_t i = 0; i < m_rows.size(); i++) {
    const ScheduleListRow& r = m_rows[i];
    // The item data ties the row to m_rows, so the handlers never have to rely on a row's position
    // on screen.
    const int row = AddListViewRow(kList, r.name.c_str(), -1, i);
    SetListViewItemText(kList, row, 1, r.start.c_str());
    SetListViewItemText(kList, row, 2, r.end.c_str());
    SetListViewItemText(kList, row, 3, r.source.c_str());
    SetListViewItemText(kList, row, 4, r.status.c_str());
    SetListViewItemText(kList, row, 5, r.duration.c_str());
  }
  // Refilling loses the old selection and starts again at the first row. Callers follow up with
  // UpdateControls to bring the buttons in line.
  if (!m_rows.empty()) SelectListViewRow(kList, 0);
}

void SchedulerPage::UpdateControls() {
  const int selected = GetListViewSelectedCount(kList);
  bool editable = false;
  if (selected == 1) {
    const uint64_t index = GetListViewItemData(kList, GetListViewFirstSelected(kList));
    // Whether a task can be edited depends on the clock, so this answer can go stale while the
    // page is open; EditTask asks again for that reason.
    editable = index < m_rows.size() && ScheduleListCanEdit(m_rows[index], *clock);
  }
  EnableControl(kAdd, m_editor != nullptr);
  EnableControl(kEdit, editable && m_editor);
  EnableControl(kDelete, selected >= 1);
  if (m_autoDeleteOffered) EnableControl(kAutoDeleteDays, GetCheck(kAutoDelete));
}

void SchedulerPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    // A double click arrives whether or not the Edit button is enabled, so EditTask makes the same
    // checks itself.
    case kDoubleClick:
    case kEdit:
      EditTask();
      break;
    case kSelectionChanged:
    case kAutoDelete:
      UpdateControls();
      break;
    case kAdd:
      AddTask();
      break;
    case kDelete:
      DeleteTasks();
      break;
    default:
      LPropertyPage::OnCommand(command, detail);
      return;
  }
}

void SchedulerPage::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x, (void)y;
  const int r = int(GetCharHeightPixels() + 0.5);
  const int buttonHeight = GetButtonHeight();
  const int margin = r;
  MoveControl(kLabel, margin, margin, width - 2 * margin, r);
  const int listTop = margin + 2 * r;
  // The deletion group along the bottom (when offered), the buttons above
  // it, the list above them.
  const int fieldHeight = r + r / 2;
  const int groupHeight = m_autoDeleteOffered ? 2 * r + fieldHeight + r : 0;
  const int groupTop = height - margin - groupHeight;
  // Worked upwards from the bottom edge. With height 493, r 16 and buttons 24 high, the group is
  // 72 high and starts at 405, the buttons start at 365 and the list gets 301. Without the group
  // the buttons move down to 453 and the list grows to 389.
  const int buttonsTop = (m_autoDeleteOffered ? groupTop - margin : height - margin) - buttonHeight;
  const int listHeight = buttonsTop - margin - listTop;
  // In a very low window the computed height can fall below one line or even below zero, so one
  // line is the minimum.
  MoveControl(kList, margin, listTop, width - 2 * margin, listHeight > r ? listHeight : r);
  int left = margin;
  for (int32_t id : {kAdd, kEdit, kDelete}) {
    const int w = GetButtonWidth(id);
    MoveControl(id, left, buttonsTop, w, buttonHeight);
    left += w + margin / 2;
  }
  if (!m_autoDeleteOffered) return;
  MoveControl(kAutoDeleteGroup, margin, groupTop, width - 2 * margin, groupHeight);
  const int rowTop = groupTop + 2 * r;
  const int checkWidth = GetCheckBoxWidth(kAutoDelete);
  MoveControl(kAutoDelete, 2 * margin, rowTop, checkWidth, fieldHeight);
  MoveControl(kAutoDeleteDays, 2 * margin + checkWidth + margin / 2, rowTop, int(GetCharWidthPixels() * 9 + 0.5f),
              fieldHeight);
}

void SchedulerPage::AddTask() {
  if (!m_editor || !m_store) return;
  // An empty record name asks the editor for a new task. If it ends without OK, the list and its
  // selection stay as they are.
  m_editor->SetRecord(m_store, "");
  if (!m_editor->Run(this)) return;
  FillList();
  UpdateControls();
  if (onTasksChanged) onTasksChanged();
}

void SchedulerPage::EditTask() {
  if (!m_editor || !m_store) return;
  const int row = GetListViewFirstSelected(kList);
  if (row < 0) return;
  const uint64_t index = GetListViewItemData(kList, row);
  if (index >= m_rows.size() || !ScheduleListCanEdit(m_rows[index], *clock)) return;
  m_editor->SetRecord(m_store, m_rows[index].recordName.c_str());
  if (!m_editor->Run(this)) return;
  FillList();
  UpdateControls();
  if (onTasksChanged) onTasksChanged();
}

void SchedulerPage::DeleteTasks() {
  if (!m_store || GetListViewSelectedCount(kList) == 0) return;
  const bool go = confirmDelete
                      ? confirmDelete()
                      : LMessageBoxAsk(GetHandle(), "Are you sure you want to delete this scheduled task permanently?",
                                       "Movra", "Delete", "Cancel");
  if (!go) return;
  // Positions are indexes into m_rows and are all gathered before anything is deleted; the refill
  // afterwards renumbers the rows.
  std::vector<int> positions;
  for (int row = 0; row < GetListViewRowCount(kList); row++)
    if (IsListViewRowSelected(kList, row)) positions.push_back(int(GetListViewItemData(kList, row)));
  (void)ScheduleListDelete(*m_store, positions);  // a record that cannot be deleted stays listed
  FillList();
  UpdateControls();
  if (onTasksChanged) onTasksChanged();
}

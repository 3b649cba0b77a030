// The hot-key page of the Options sheet.
#include "app/options/hot_key_page.h"

#include <algorithm>
#include <cstdio>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/os/hot_key_records.h"
#include "core/os/key.h"
#include "core/settings/settings.h"
#include "gui/controls/list_view.h"
#include "gui/window/message_box.h"

namespace {

// Lists the stored hot-key records in two columns and changes them on command. Each row carries
// its record number as item data, so Change and Delete find the record again whatever order the
// rows are in. OnCommand hands edits to the editor or the record functions and then calls
// FillList, which ends in UpdateControls so that the buttons match the new list. OnCreate makes
// the controls itself, which is why the dialog data gets this empty function.
void NoControls(LWindow*, unsigned, unsigned, int) {}

// A missing key and an empty value both give def. Otherwise only the first character counts: "0"
// is off, "1" and also "no" are on.
bool ReadFlag(const char* section, const char* key, bool def) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  if (!text[0]) return def;
  return text[0] != '0';
}

// The test's answer when it gave one, else a question with two buttons.
bool Ask(const std::function<bool()>& answer, LWindowHandle owner, const char* text, const char* title,
         const char* yes) {
  return answer ? answer() : LMessageBoxAsk(owner, text, title, yes, "Cancel");
}

}  // namespace

LDialogGenData OptionsHotKeyPageGenData() { return LDialogGenData("Hot-Keys", 684, 496, NoControls, true); }

void OptionsHotKeyPage::OnCreate() {
  CreateCheckBox(kEnabled, "Enable system-wide hot-keys");
  SetCheck(kEnabled, ReadFlag("Hotkey", "Enabled", true));
  CreateGroupBox(kGroup, "Key assignment");
  LListFlags flags;
  flags.sortableHeader = true;
  CreateListView(kList, &flags);
  static const LVColDynamicGlobal columns[] = {{"Key", 35, 0, false}, {"Command", 65, 0, true}, {nullptr, 0, 0, false}};
  SetListViewColumnsNoSave(kList, columns);
  SetListViewDoubleClickCommand(kList, kDoubleClick);
  SetListViewSelectionCommand(kList, kSelectionChanged);
  CreatePushButton(kAdd, "Add...");
  CreatePushButton(kChange, "Change...");
  CreatePushButton(kDelete, "Delete...");
  CreatePushButton(kDefaults, "Set defaults...");
  // Asked once and kept, so that the visible button, Layout and the kDefaults command agree for
  // the life of the page.
  m_defaultsOffered = SplitTestHotkeyReset();
  ShowControl(kDefaults, m_defaultsOffered);
  CreateCheckBox(kRemovePresets, "Remove recording controls preset hotkeys (F4-F8)");
  SetCheck(kRemovePresets, ReadFlag("Settings", "RemoveHKPresets", false));
  // Comes last because it ends in UpdateControls, which reads the kEnabled box and enables the
  // buttons made above.
  FillList();
}

void OptionsHotKeyPage::OnDestroy() { DestroyListView(kList); }

bool OptionsHotKeyPage::OnOK() {
  // Set on each OK, without comparing the boxes with what was stored.
  changed = true;
  SettingsStoreText("Settings", "RemoveHKPresets", GetCheck(kRemovePresets) ? "1" : "0");
  SettingsStoreText("Hotkey", "Enabled", GetCheck(kEnabled) ? "1" : "0");
  return true;
}

// Rebuilds the list from the first 256 record numbers at most. Records that cannot be read, or
// whose command has no name, get no row, so a row index need not equal i.
void OptionsHotKeyPage::FillList() {
  DeleteAllListViewRows(kList);
  int numbers[256];
  const int n = HotKeyListRecords(numbers, 256);
  for (int i = 0; i < n; i++) {
    int command = 0;
    uint32_t code = 0;
    if (!HotKeyReadRecord(numbers[i], &command, &code)) continue;
    const char* name = HotKeyGetCommandName(command);
    if (!name[0]) continue;
    char text[260];
    LKey(code, false).GetText(text);
    // The record number travels with the row, and the returned row, not i, receives the command
    // name.
    const int row = AddListViewRow(kList, text, -1, uint64_t(numbers[i]));
    SetListViewItemText(kList, row, 1, name);
  }
  UpdateControls();
}

// Change edits one record and needs exactly one selected row, while Delete takes several: with
// three selected, Change is off and Delete on. Without an editor, Add and Change stay off.
void OptionsHotKeyPage::UpdateControls() {
  const bool on = GetCheck(kEnabled);
  const int selected = GetListViewSelectedCount(kList);
  EnableControl(kList, on);
  EnableControl(kAdd, on && m_editor);
  EnableControl(kDefaults, on);
  EnableControl(kChange, on && selected == 1 && m_editor);
  EnableControl(kDelete, on && selected >= 1);
}

void OptionsHotKeyPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kAdd:
      if (m_editor && m_editor->EditRecord(this, -1)) {
        changed = true;
        FillList();
      }
      break;
    case kChange:
    // A double-click does not pass through the Change button's enabled state, so the row and the
    // editor are checked here.
    case kDoubleClick: {
      const int row = GetListViewFirstSelected(kList);
      if (row >= 0 && m_editor && m_editor->EditRecord(this, int(GetListViewItemData(kList, row)))) FillList();
      break;
    }
    case kSelectionChanged:
    case kEnabled:
      UpdateControls();
      break;
    case kDelete: {
      const bool go = Ask(confirmDelete, GetHandle(), "Delete the selected hot-key(s)?", "Delete Hot-Key(s)", "Delete");
      if (!go) break;
      bool any = false;
      // The list stays untouched during the walk, so row indexes remain valid. The delete call
      // stands before "|| any" because the other order would skip every deletion after the first
      // success.
      for (int row = 0; row < GetListViewRowCount(kList); row++)
        if (IsListViewRowSelected(kList, row)) any = HotKeyDeleteRecord(int(GetListViewItemData(kList, row))) || any;
      if (any) FillList();
      break;
    }
    case kDefaults: {
      // The command can arrive even while the button is hidden.
      if (!m_defaultsOffered) break;
      const bool go = Ask(confirmDefaults, GetHandle(), "Reset all hot-keys to the default configuration?",
                          "Set Default Hot-Keys", "Reset");
      if (!go) break;
      (void)HotKeySetDefaults();  // what was written is listed
      changed = true;
      FillList();
      break;
    }
    default:
      LPropertyPage::OnCommand(command, detail);
      return;
  }
}

void OptionsHotKeyPage::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x, (void)y;
  // Adding 0.5 rounds to the nearest pixel: 15.6 becomes 16. All margins below are multiples of r.
  const int r = int(GetCharHeightPixels() + 0.5);
  const int buttonHeight = GetButtonHeight();
  MoveControl(kEnabled, r, r, width - 2 * r, r + r / 2);
  const int groupTop = 3 * r;
  const int groupBottom = height - 3 * r;
  MoveControl(kGroup, r, groupTop, width - 2 * r, groupBottom - groupTop);
  const int listTop = groupTop + 2 * r;
  // Worked out upwards from the group's bottom, so the list takes the height left over. With r 16,
  // height 496 and buttons 24 high, the group ends at 448, the buttons start at 408 and the list
  // is 408 - 80 - 8 = 320 high.
  const int buttonsTop = groupBottom - buttonHeight - r;
  MoveControl(kList, 2 * r, listTop, width - 4 * r, buttonsTop - listTop - r / 2);
  int left = 2 * r;
  if (m_defaultsOffered) {
    for (int32_t id : {kAdd, kChange, kDelete, kDefaults}) {
      const int w = GetButtonWidth(id);
      MoveControl(id, left, buttonsTop, w, buttonHeight);
      left += w + r / 2;
    }
  } else {
    // Without "Set defaults..." the three buttons spread evenly over the
    // row: the first at its left end, the last at its right end.
    const int addWidth = GetButtonWidth(kAdd), changeWidth = GetButtonWidth(kChange);
    const int deleteWidth = GetButtonWidth(kDelete);
    // The first value keeps at least r of total gap when the page is narrow. With r 16, width 684
    // and buttons 80, 100 and 90 wide, it is max(228, 562) = 562.
    const int deleteLeft = std::max(left + addWidth + changeWidth + r, width - 2 * r - deleteWidth);
    // Half of the free space goes before Change: 32 + 80 + 350 / 2 = 287, which leaves 175 pixels
    // on either side.
    const int changeLeft = left + addWidth + (deleteLeft - left - addWidth - changeWidth) / 2;
    MoveControl(kAdd, left, buttonsTop, addWidth, buttonHeight);
    MoveControl(kChange, changeLeft, buttonsTop, changeWidth, buttonHeight);
    MoveControl(kDelete, deleteLeft, buttonsTop, deleteWidth, buttonHeight);
  }
  MoveControl(kRemovePresets, r, groupBottom + r / 2, width - 2 * r, r + r / 2);
}

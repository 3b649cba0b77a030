// The dialog that edits one hot key.
#include "app/options/hot_key_edit_dialog.h"

#include "core/os/hot_key_records.h"
#include "core/os/key.h"
#include "gui/window/press_key_dialog.h"

namespace {

using D = HotKeyEditDialog;

// Lets the user choose a key and a command for one hot key and writes the record on OK. EditRecord
// sets up the state and runs the dialog, and OnCreate loads the record or prepares a new one.
// SetChosenKey keeps chosenKey and the shown text in step. OnOK checks the key and command
// together, then either points a bubble tip at the control concerned and stays open, or writes the
// record.
void CreateHotKeyEditControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateGroupBoxAt(D::kKeyGroup, "Hot-Key", 0, 18, 12, 484, 60);
  w->CreateStaticText(D::kKeyText, "");
  w->MoveControl(D::kKeyText, 34, 38, 330, 21);
  w->CreateButton(D::kChangeKey, "Change...");
  w->MoveControl(D::kChangeKey, 370, 36, 116, 25);
  w->CreateGroupBoxAt(D::kCommandGroup, "Command", 0, 18, 82, 484, 60);
  w->CreatePullDownListAt(D::kCommandList, 34, 106, 452, 21);
  if (withNativeWindow) {
    w->CreateButton(static_cast<int32_t>(kLCommandHelp), "?");
    w->MoveControl(static_cast<int32_t>(kLCommandHelp), 18, 156, 25, 25);
    w->CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
    w->MoveControl(static_cast<int32_t>(kLCommandCancel), 290, 156, 100, 21);
    w->CreateButton(static_cast<int32_t>(kLCommandOK), "OK");
    w->MoveControl(static_cast<int32_t>(kLCommandOK), 404, 156, 100, 21);
  }
}

}  // namespace

bool HotKeyEditDialog::EditRecord(LWindow* parent, int recordNumber) {
  number = recordNumber;
  // Both keys are cleared before DoModal, so nothing from an earlier run of the same object
  // carries over.
  chosenKey = 0;
  previousKey = 0;
  const LDialogGenData data("Change Hot-Key Command", 520, 193, CreateHotKeyEditControls, true);
  return DoModal(parent ? parent->GetHandle() : nullptr, data);
}

void HotKeyEditDialog::OnCreate() {
  // Commands without a name are left out, so a list index can differ from the command number; the
  // number therefore travels as item data.
  for (int command = 0; command < kHotKeyCommandCount; command++)
    if (HotKeyGetCommandName(command)[0])
      AddPullDownListItemWithData(kCommandList, HotKeyGetCommandName(command), uint64_t(command));
  int command = 0;
  uint32_t key = 0;
  // A negative number, a failed read or a stored key of zero all lead to the "Add New Hot-Key"
  // state below.
  if (number >= 0 && HotKeyReadRecord(number, &command, &key) && key != 0) {
    // Handed to HotKeyCheck later, so that the record's own key does not count as in use.
    previousKey = key;
    SetChosenKey(key);
    for (int i = 0; i < kHotKeyCommandCount; i++)
      if (GetPullDownListItemData(kCommandList, i) == uint64_t(command)) SelectPullDownListItem(kCommandList, i);
    return;
  }
  SetTitle("Add New Hot-Key");
  SetControlText(kKeyText, "Click \"Change...\" to assign key");
  SelectPullDownListItem(kCommandList, 0);
}

void HotKeyEditDialog::SetChosenKey(uint32_t key) {
  chosenKey = key;
  char text[260];
  LKey(key, false).GetText(text);
  SetControlText(kKeyText, text);
}

void HotKeyEditDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == kChangeKey) {
    LKey key;
    if (LRunPressKeyDialog(GetHandle(), key)) SetChosenKey(key.code);
    return;
  }
  LDialog::OnCommand(command, detail);
}

bool HotKeyEditDialog::OnOK() {
  const int selection = GetPullDownListSelection(kCommandList);
  const int command = selection >= 0 ? int(GetPullDownListItemData(kCommandList, selection)) : 0;
  lastCheck = HotKeyCheck(chosenKey, previousKey, command);
  if (lastCheck != kHotKeyValid) {
    const int32_t at = lastCheck == kHotKeyNoKey || lastCheck == kHotKeyInUse ? kChangeKey
                       : lastCheck == kHotKeyCommandTaken                     ? kCommandList
                                                                              : kKeyText;
    ShowBubbleTip(GetBubbleTip(), at, HotKeyGetCheckMessage(lastCheck));
    return false;
  }
  // An id for a new record is requested only after the checks pass, so a refused OK takes none.
  const int target = number >= 0 ? number : HotKeyAllocateRecordId();
  return HotKeyWriteRecord(target, command, chosenKey);
}

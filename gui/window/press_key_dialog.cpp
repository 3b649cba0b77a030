/*
 * Shows a modal window that waits for one usable key press and hands it to the caller. The dialog
 * attaches itself as key handler when created and detaches when destroyed. OnKeyDown stores an
 * accepted key and posts OK to end the modal run; the stored key's code, not the way the dialog
 * ended, then decides the result.
 */
#include "gui/window/press_key_dialog.h"

namespace {

constexpr uint32_t kShift = 0x20000, kOption = 0x80000, kControl = 0x100000;
constexpr uint32_t kEscape = 53, kReturn = 36;

void CreateControls(LWindow* window, unsigned, unsigned, int withNativeWindow) {
  window->CreateStaticText(101, "Press a key or a key combination.");
  window->MoveControl(101, 18, 14, 444, 21);
  window->CreateSeparator(9501);
  window->MoveControl(9501, 18, 40, 444, 2);
  if (withNativeWindow) {
    window->CreateButton(static_cast<int32_t>(kLCommandHelp), "?");
    window->MoveControl(static_cast<int32_t>(kLCommandHelp), 18, 56, 25, 25);
    // This button carries the OK command although it reads Cancel. It still counts as a cancel,
    // because nothing was stored in captured.
    window->CreateButton(static_cast<int32_t>(kLCommandOK), "Cancel");
    window->MoveControl(static_cast<int32_t>(kLCommandOK), 362, 56, 100, 25);
    window->SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  }
}

}  // namespace

void LPressKeyDialog::OnCreate() { AttachKeyHandler(this); }

void LPressKeyDialog::OnDestroy() { DetachKeyHandler(this); }

void LPressKeyDialog::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  LOpenOnlineHelp("10224");  // the knowledge-base article on hot keys
}

bool LPressKeyDialog::OnKeyDown(LKey key) {
  // Drops the modifier bits 16 to 23 and keeps the virtual key and the character. Zero means that
  // only modifiers are down.
  const uint32_t character = key.code & 0xFF00FFFFu;
  if (character == 0) {
    const uint32_t modifiers = key.code & 0x00FF0000u;
    if (modifiers == kShift || modifiers == kOption || modifiers == kControl) return false;
    return true;  // command alone or several modifiers: swallowed, nothing stored
  }
  const uint32_t virtualKey = key.code >> 24;
  if (virtualKey == kEscape) return false;
  if (virtualKey == kReturn) return true;
  captured = key;
  PostCommand(kLCommandOK);
  return true;
}

bool LRunPressKeyDialog(LWindowHandle parent, LKey& key) {
  key = LKey();
  LPressKeyDialog dialog;
  const LDialogGenData data("Press Key", 480, 93, CreateControls, true);
  dialog.DoModal(parent, data);
  key = dialog.captured;
  return key.code != 0;
}

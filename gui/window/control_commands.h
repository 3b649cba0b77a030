// Controls of a window: lookup by control id (the view's tag), the command
// a control sends per kind of event, and the key rules shared by the
// toolkit's text editors.
#pragma once

#include <cstdint>

#include "gui/window/window_types.h"

// Event kinds a control keeps a command for.
const void* LEventKeyAction();              // a button was pressed
const void* LEventKeyPasteRefused();        // a paste into a paste-refusing text control
const void* LEventKeyTextFieldMouseDown();  // a click in a text field being edited
const void* LEventKeyTextFieldFocus();      // a text field's editor took the keyboard
const void* LEventKeyTextChanged();         // the user changed a text field's text

void LViewSetCommandId(LViewRef view, int32_t command, const void* eventKey);
// -1 when none is set.
int32_t LViewGetCommandId(LViewRef view, const void* eventKey);
// Sends the event's command (a control without one only refreshes).
bool LViewSendCommandWithKey(LViewRef view, const void* eventKey, LWindow* window);

// The direct subview of view whose tag is id; the subviews of an up-down
// input or a radio-button group (views marked as control groups) are
// searched one level deeper. Null when none.
LViewRef LGetDlgItem(LViewRef view, int32_t id);
// Marks a view as a control group searched by LGetDlgItem.
void LSetViewControlGroup(LViewRef view, bool group);
// The window of the nearest ancestor (from the superview up) that is a
// window's content view.
LWindow* LGetParentWindowOfView(LViewRef view);

// What a text editor does with a key that may be a window's shortcut.
enum class LEditorKeyAction {
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kUndo,
  kRedo,
  kToWindow,  // the window's accelerators and key handling decide
  kTyped,     // the editor takes it as typing
  kDeclined,  // not the editor's (Escape): the window handles it
};
// modifiers: the modifier byte of an LKey; character: the key's character
// ignoring modifiers (lower case for letters, 'Z' for Shift-Z); virtualKey:
// the key's virtual key or -1.
LEditorKeyAction LEditorKeyEquivalent(uint32_t modifiers, uint32_t character, int virtualKey);

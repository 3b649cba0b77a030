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

// The kinds of control events, each with the key under which a view keeps
// the command it sends for it. ButtonUp, Paste, TextClick, SetFocus and
// Change are the keys above.
enum class LControlCommandKey {
  ButtonDown,
  ButtonUp,
  KillFocus,
  SetFocus,
  TextClick,
  Paste,
  Change,
  MenuWillOpen,
  MenuDidClose,
  TrackBarChange,
  TrackingBegin,
  TrackingEnd,
  ScrollBarChange,
  RightClick,
  DateChange,
  TextLimit,
  SelectionChange,
  DoubleClick,
};
const void* LControlCommandKeyOf(LControlCommandKey key);
inline void LViewSetCommand(LViewRef view, LControlCommandKey key, int32_t command);
inline int32_t LViewGetCommand(LViewRef view, LControlCommandKey key);
// Sends the command stored under the key (none: the window only refreshes).
inline bool LViewSendCommandKey(LViewRef view, LControlCommandKey key, LWindow* window);

// Ends the text editing of a window: the focused text editor of the window,
// if any, gives the focus up (its end-of-editing command runs first).
void LLoseEditControlFocus(LWindow* window);

// What MoveControl adds around a control: each native control kind draws
// inside a frame larger than what it shows.
enum class LControlInsetKind {
  kNone,
  kSquareButton,  // painted, radio or shadowless square buttons
  kCoolButton,
  kCheckButton,
  kCheckBox,
  kPushButton,  // push, help and disclosure buttons
  kComboBox,
  kPullDownList,
  kVolumeSlider,
  kTabView,
  kGroupBox,
  kScrollBar,
};
void LViewSetInsetKind(LViewRef view, LControlInsetKind kind);
LControlInsetKind LViewGetInsetKind(LViewRef view);
// Whether a control view draws with the dark look (set when it was made in
// a dark window).
void LViewSetDarkLook(LViewRef view, bool dark);
bool LViewHasDarkLook(LViewRef view);
// The native scroller thickness in points (regular size).
double LNativeScrollerWidthPoints();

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

inline void LViewSetCommand(LViewRef view, LControlCommandKey key, int32_t command) {
  LViewSetCommandId(view, command, LControlCommandKeyOf(key));
}
inline int32_t LViewGetCommand(LViewRef view, LControlCommandKey key) {
  return LViewGetCommandId(view, LControlCommandKeyOf(key));
}
inline bool LViewSendCommandKey(LViewRef view, LControlCommandKey key, LWindow* window) {
  return LViewSendCommandWithKey(view, LControlCommandKeyOf(key), window);
}

/*
 * Converts Qt key events, key numbers and modifier flags to the program's key values, and the
 * numbers and flags back again. An event is tried by its X key code first, then by the pair table
 * for keys without a character, and last as a character. The modifiers are worked out once from
 * Qt's flags and put into the result on whichever of these paths is taken. Both table lookups scan
 * the same rows from the top, so row order is part of their result.
 */
#include "platform/gui/qt_keys.h"

#include <QKeyEvent>

#include "core/os/key_table.h"

namespace {

// Several Qt keys may share a virtual key, and the way back takes the first row: 48 gives Key_Tab
// rather than Key_Backtab, 105 gives Key_F13 rather than Key_Print. Reordering rows changes these
// answers.
struct KeyPair {
  int qtKey;
  int virtualKey;
};

// Keys without a character, by their virtual key numbers.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Return, 36},    {Qt::Key_Enter, 76},   {Qt::Key_Tab, 48},         {Qt::Key_Backtab, 48}, {Qt::Key_Space, 49},
    {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},  {Qt::Key_Control, 55},     {Qt::Key_Shift, 56},   {Qt::Key_CapsLock, 57},
    {Qt::Key_Alt, 58},       {Qt::Key_Meta, 59},    {Qt::Key_F17, 64},         {Qt::Key_F18, 79},     {Qt::Key_F19, 80},
    {Qt::Key_F20, 90},       {Qt::Key_F5, 96},      {Qt::Key_F6, 97},          {Qt::Key_F7, 98},      {Qt::Key_F3, 99},
    {Qt::Key_F8, 100},       {Qt::Key_F9, 101},     {Qt::Key_F11, 103},        {Qt::Key_F13, 105},    {Qt::Key_Print, 105},
    {Qt::Key_F16, 106},      {Qt::Key_F14, 107},    {Qt::Key_ScrollLock, 107}, {Qt::Key_F10, 109},    {Qt::Key_F12, 111},
    {Qt::Key_F15, 113},      {Qt::Key_Pause, 113},  {Qt::Key_Help, 114},       {Qt::Key_Insert, 114}, {Qt::Key_Home, 115},
    {Qt::Key_PageUp, 116},   {Qt::Key_Delete, 117}, {Qt::Key_F4, 118},         {Qt::Key_End, 119},    {Qt::Key_F2, 120},
    {Qt::Key_PageDown, 121}, {Qt::Key_F1, 122},     {Qt::Key_Left, 123},       {Qt::Key_Right, 124},  {Qt::Key_Down, 125},
    {Qt::Key_Up, 126},
};

}  // namespace

uint32_t LKeyModifiersFromQt(unsigned qtModifiers) {
  uint32_t code = 0;
  if (qtModifiers & Qt::ControlModifier) code |= kLKeyCommand;
  if (qtModifiers & Qt::ShiftModifier) code |= kLKeyShift;
  if (qtModifiers & Qt::AltModifier) code |= kLKeyOption;
  if (qtModifiers & Qt::MetaModifier) code |= kLKeyControl;
  return code;
}

unsigned LKeyModifiersToQt(uint32_t code) {
  unsigned modifiers = 0;
  if (code & kLKeyCommand) modifiers |= Qt::ControlModifier;
  if (code & kLKeyShift) modifiers |= Qt::ShiftModifier;
  if (code & kLKeyOption) modifiers |= Qt::AltModifier;
  if (code & kLKeyControl) modifiers |= Qt::MetaModifier;
  return modifiers;
}

int LKeyVirtualKeyFromQtKey(int qtKey) {
  for (const KeyPair &pair : kKeys) {
    if (pair.qtKey == qtKey) return pair.virtualKey;
  }
  return -1;
}

int LKeyQtKeyFromVirtualKey(int virtualKey) {
  for (const KeyPair &pair : kKeys) {
    if (pair.virtualKey == virtualKey) return pair.qtKey;
  }
  return 0;
}

LKey LKeyFromQtKeyEvent(const QKeyEvent &event) {
  const uint32_t modifiers = LKeyModifiersFromQt(event.modifiers());
  // Under X the event carries its key code: the one key table decides.
  if (event.nativeScanCode() != 0 && LKeyXKeyCodeToVirtualKey(event.nativeScanCode()) >= 0) {
    LKey key = LKeyFromXKeyEvent(event.nativeScanCode(), event.nativeModifiers());
    // The modifier byte is cleared before Qt's flags go in, so bits derived from the X state
    // cannot mix with them.
    key.code = (key.code & ~kLKeyModifierMask) | modifiers;
    return key;
  }
  LKey key;
  const int virtualKey = LKeyVirtualKeyFromQtKey(event.key());
  if (virtualKey >= 0) {
    // Ctrl+Return gives (36 << 24) | kLKeyCommand; the low character bits stay 0.
    key.code = (static_cast<uint32_t>(virtualKey) << 24) | modifiers;
    return key;
  }
  // Characters as the key table gives them: the key's character in upper
  // case (Qt names letter keys by their capitals), else the event's text.
  uint32_t character = 0;
  // Qt numbers its special keys from 0x01000000 up, so the upper bound keeps those without a table
  // row out of this branch. They fall to the text, where control characters below 0x20 are passed
  // over and character stays 0.
  if (event.key() > 0x20 && event.key() < 0x10000) {
    character = static_cast<uint32_t>(QChar(event.key()).toUpper().unicode());
  } else if (!event.text().isEmpty() && event.text().at(0).unicode() >= 0x20) {
    character = QChar(event.text().at(0)).toUpper().unicode();
  }
  key.code = (character & kLKeyCharacterMask) | modifiers;
  key.shifted = (event.modifiers() & Qt::ShiftModifier) != 0;
  return key;
}

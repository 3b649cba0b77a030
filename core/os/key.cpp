// LKey values: construction, reading X key events, characters and the
// modifier state.
#include "core/os/key.h"

#include "core/os/display_connection.h"
#include "core/os/key_case.h"
#include "core/os/key_table.h"
#include "core/text/utf.h"
#include "platform/sys/x11/x11.h"

namespace {

// Turns X key events into key codes and codes back into characters. LKeyFromXKeyEvent chooses
// whether a code carries a virtual key number or a character, and GetCharacter handles both forms
// through the current layout. This variable is shared state: LKeyGetCurrentKey hands out a
// reference to it, and LKeyIsModifierPressed rewrites its modifier byte and caps lock flag while
// keeping its key bits.
LKey gCurrentKey;

// Keys read as virtual keys rather than characters: Return, Tab, Delete,
// Escape, the function keys, keypad Clear and Enter, the volume keys, Help,
// Home, End, the page keys, forward Delete and the arrows.
bool LKeyIsNamedVirtualKey(int virtualKey) {
  switch (virtualKey) {
    case 36: case 48: case 51: case 53: case 64: case 71: case 72: case 73: case 74:
    case 76: case 79: case 80: case 90: case 103: case 105: case 106: case 107:
    case 109: case 110: case 111:
      return true;
    default:
      return (virtualKey >= 96 && virtualKey <= 101) || (virtualKey >= 113 && virtualKey <= 126);
  }
}

}  // namespace

LKey::LKey(uint32_t keyCode, bool capsLockOn) : code(keyCode), capsLock(capsLockOn) {
  const uint32_t c = keyCode & kLKeyCharacterMask;
  // Capitals of ASCII and Latin-1; 0xD7 is the multiplication sign inside that range. With caps
  // lock off, such a letter counts as shifted without asking the layout, even beside modifiers, as
  // in 0x90052 for R.
  const bool upperLetter =
      (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  if (!capsLock && upperLetter) {
    shifted = true;
    return;
  }
  if (keyCode <= 0xFFFF && keyCode != 0) {
    const uint16_t virtualKey = LKeyCharToVirtualKey(keyCode);
    const uint16_t plain = LKeyTranslateVirtualKey(virtualKey, 0);
    const uint16_t withShift = LKeyTranslateVirtualKey(virtualKey, kLKeyTranslateShift);
    // On a US layout "!" is shifted, since its key gives "1" plain and "!" with shift.
    // Upper-casing both sides keeps a letter typed with caps lock on from counting, as "a" and "A"
    // then compare equal.
    shifted = LKeyUpper(plain) != LKeyUpper(withShift) && withShift == keyCode;
  }
}

// Other X bits, such as caps lock, are dropped, so the same keys give the same code whatever the
// locks are.
uint32_t LKeyModifiersFromXState(uint32_t xState) {
  uint32_t modifiers = 0;
  if (xState & kLX11ShiftMask) modifiers |= kLKeyShift;
  if (xState & kLX11ControlMask) modifiers |= kLKeyCommand;
  if (xState & kLX11Mod1Mask) modifiers |= kLKeyOption;
  if (xState & kLX11Mod4Mask) modifiers |= kLKeyControl;
  return modifiers;
}

uint32_t LKeyModifiersToXState(uint32_t code) {
  uint32_t state = 0;
  if (code & kLKeyShift) state |= kLX11ShiftMask;
  if (code & kLKeyCommand) state |= kLX11ControlMask;
  if (code & kLKeyOption) state |= kLX11Mod1Mask;
  if (code & kLKeyControl) state |= kLX11Mod4Mask;
  return state;
}

LKey LKeyFromXKeyEvent(uint32_t xKeyCode, uint32_t xState) {
  LKey key;
  key.capsLock = (xState & kLX11LockMask) != 0;
  const uint32_t modifiers = LKeyModifiersFromXState(xState);
  const int virtualKey = LKeyXKeyCodeToVirtualKey(xKeyCode);
  if (virtualKey < 0) {
    // The code stays 0 even with modifiers held; only the caps lock flag is filled in.
    return key;  // a key we have no number for
  }
  if (LKeyIsNamedVirtualKey(virtualKey)) {
    key.code = modifiers | (uint32_t(virtualKey) << 24);
    return key;
  }
  if (virtualKey >= 55 && virtualKey <= 63) {
    // These numbers leave no trace in the code, which then holds just the modifiers.
    key.code = modifiers;
    return key;
  }
  if (LKeyGetKeyboardLayout()) {
    // Shift is left out of the translation and stays in the modifier byte alone, so Shift with the
    // 1 key on a US layout gives 0x20031, not the code of "!".
    const uint16_t c = LKeyTranslateVirtualKey(
        virtualKey, LKeyCommandChangesLayout() ? uint32_t(kLKeyTranslateCommand) : 0u);
    key.code = modifiers | LKeyUpper(c);
  } else {
    key.code = modifiers | (uint32_t(virtualKey) << 24);
  }
  return key;
}

uint16_t LKey::GetCharacter() const {
  uint32_t virtualKey = code >> 24;
  if (virtualKey != 0) {
    return LKeyTranslateVirtualKey(virtualKey, 0);
  }
  virtualKey = LKeyCharToVirtualKey(code);
  // A result of 0 means either not found or the A key, so a code of exactly 'A' is let through to
  // the layout.
  if (virtualKey == 0 && code != 'A') {
    uint32_t c = code & kLKeyCharacterMask;
    if (!shifted && !capsLock && (code & kLKeyModifierMask) == 0) {
      c = LKeyLower(c);
    }
    return static_cast<uint16_t>(c);
  }
  uint32_t modifiers = 0;
  if (capsLock) {
    modifiers |= kLKeyTranslateCapsLock;
  }
  // Shift counts from either place: a stored "!" has only the flag, a code read from an event only
  // the modifier bit.
  if (shifted || (code & kLKeyShift)) {
    modifiers |= kLKeyTranslateShift;
  }
  return LKeyTranslateVirtualKey(virtualKey, modifiers);
}

void LKey::GetCharacterUTF8(char* out) const {
  const wchar_t text[2] = {static_cast<wchar_t>(GetCharacter()), 0};
  // One UTF-16 unit takes at most three bytes in UTF-8, so it fits the limit of 7 with its
  // terminator.
  LCopyUTF8FromUTF32(out, text, 7);
}

bool LKey::ShiftChangesCharacter() const {
  const uint32_t c = code & kLKeyCharacterMask;
  if (!LKeyIsPrintable(c)) {
    return false;
  }
  const uint16_t virtualKey = LKeyCharToVirtualKey(c);
  // On a US layout the 1 key gives "1" and "!", so this is true; the A key gives "a" and "A",
  // equal once upper-cased, so it is false.
  return LKeyUpper(LKeyTranslateVirtualKey(virtualKey, 0)) !=
         LKeyUpper(LKeyTranslateVirtualKey(virtualKey, kLKeyTranslateShift));
}

LKey& LKeyGetCurrentKey() { return gCurrentKey; }

bool LKeyIsModifierPressed(uint32_t code) {
  const uint32_t state = LX11QueryModifiers(LDisplayGetXConnection());
  gCurrentKey.code = (gCurrentKey.code & ~kLKeyModifierMask) | LKeyModifiersFromXState(state);
  gCurrentKey.capsLock = (state & kLX11LockMask) != 0;
  // Combinations can match only here, as a whole code. With Ctrl and Shift held and no key bits,
  // 0x30000 matches here, while 0x10000 matches in the switch below.
  if (code == gCurrentKey.code) {
    return true;
  }
  switch (code) {
    case kLKeyCommand:
    case kLKeyShift:
    case kLKeyOption:
    case kLKeyControl:
      return (gCurrentKey.code & code) != 0;
    default:
      return false;
  }
}

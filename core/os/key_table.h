// The one table between the virtual key numbers kept inside LKey (stored hot
// keys and accelerator tables depend on them) and X key codes (evdev key
// code + 8). Keys are matched by position on the keyboard; the modifier keys
// follow our roles: Command is Ctrl, Option is Alt, Control is Super.
#pragma once

#include <cstdint>

// Virtual key numbers that other code names.
enum : uint16_t {
  kLVirtualKeyA = 0,
  kLVirtualKeyReturn = 36,
  kLVirtualKeyTab = 48,
  kLVirtualKeySpace = 49,
  kLVirtualKeyDelete = 51,
  kLVirtualKeyEscape = 53,
  kLVirtualKeyCommand = 55,
  kLVirtualKeyShift = 56,
  kLVirtualKeyCapsLock = 57,
  kLVirtualKeyOption = 58,
  kLVirtualKeyControl = 59,
  kLVirtualKeyF5 = 96,
  kLVirtualKeyF1 = 122,
};

// The X key code of a virtual key; 0 when the key has none.
uint32_t LKeyVirtualKeyToXKeyCode(uint32_t virtualKey);
// The virtual key of an X key code; -1 when the key has none.
int LKeyXKeyCodeToVirtualKey(uint32_t keyCode);

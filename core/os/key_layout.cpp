// The current keyboard layout and the translation between virtual keys and
// characters.
#include <cstring>

#include "core/os/display_connection.h"
#include "core/os/key.h"
#include "core/os/key_case.h"
#include "core/os/key_table.h"
#include "platform/sys/x11/x11.h"
#include "platform/sys/xkb/xkb.h"

namespace {

// Process-wide, main thread only.
LXkbKeymap* gLayout = nullptr;
// Remembers a failed build, so that later look-ups return null at once instead of building again.
// LKeyInputSourceChanged clears it.
bool gNoLayout = false;
bool gCommandChangesLayout = false;
bool gNamesChosen = false;
char gNames[5][260] = {};

uint32_t LKeyTranslateMask(uint32_t modifiers) {
  uint32_t mask = 0;
  if (modifiers & kLKeyTranslateCommand) mask |= kLX11ControlMask;
  if (modifiers & kLKeyTranslateShift) mask |= kLX11ShiftMask;
  if (modifiers & kLKeyTranslateCapsLock) mask |= kLX11LockMask;
  if (modifiers & kLKeyTranslateOption) mask |= kLX11Mod1Mask;
  if (modifiers & kLKeyTranslateControl) mask |= kLX11Mod4Mask;
  return mask;
}

// The range stops at 89 because 90 is F20; keypad 8 and 9 are 91 and 92.
bool LKeyIsKeypad(uint32_t virtualKey) {
  switch (virtualKey) {
    case 65: case 67: case 69: case 75: case 78: case 81: case 91: case 92: case 95:
      return true;
    default:
      return virtualKey >= 82 && virtualKey <= 89;
  }
}

// 0 stands for no character: no layout, a virtual key without an X key code, or a character above
// 0xFFFF.
uint16_t LKeyTranslate(const LXkbKeymap* layout, uint32_t virtualKey, uint32_t xMask) {
  const uint32_t keyCode = LKeyVirtualKeyToXKeyCode(virtualKey);
  if (!layout || keyCode == 0) {
    return 0;
  }
  if (LKeyIsKeypad(virtualKey)) {
    xMask |= kLX11Mod2Mask;  // the keypad gives its digits, as with Num Lock on
  }
  const uint32_t character = LXkbKeymapGetCharacter(layout, keyCode, xMask);
  // one UTF-16 unit: characters beyond it do not fit
  return character <= 0xFFFF ? static_cast<uint16_t>(character) : 0;
}

}  // namespace

// Builds the keymap on first use and keeps it. The pointer stays owned here and dies at the next
// LKeyInputSourceChanged, so callers must not hold on to it.
const LXkbKeymap* LKeyGetKeyboardLayout() {
  if (gLayout) {
    return gLayout;
  }
  if (gNoLayout) {
    return nullptr;
  }
  char names[5][260] = {};
  if (gNamesChosen) {
    memcpy(names, gNames, sizeof(names));
  } else if (LX11Connection* connection = LDisplayGetXConnection()) {
    LX11GetKeyboardNames(connection, names[0], names[1], names[2], names[3], names[4]);
  }
  gLayout = LXkbKeymapCreate(names[0], names[1], names[2], names[3], names[4]);
  if (!gLayout) {
    gNoLayout = true;
    return nullptr;
  }
  // Only the A key is probed, with and without the Control mask that stands for command.
  gCommandChangesLayout = LKeyTranslate(gLayout, kLVirtualKeyA, 0) !=
                          LKeyTranslate(gLayout, kLVirtualKeyA, kLX11ControlMask);
  return gLayout;
}

// The flags are reset before the rebuild; with gNoLayout still set, LKeyGetKeyboardLayout would
// return null without trying the new names.
void LKeyInputSourceChanged() {
  LXkbKeymapDestroy(gLayout);
  gLayout = nullptr;
  gNoLayout = false;
  gCommandChangesLayout = false;
  LKeyGetKeyboardLayout();
}

// Each call replaces all five names, and a null argument clears its slot. Five nulls go back to
// the display's names. On false, names that were given stay chosen.
bool LKeySelectKeyboardLayout(const char* rules, const char* model, const char* layout,
                              const char* variant, const char* options) {
  const char* given[5] = {rules, model, layout, variant, options};
  gNamesChosen = false;
  for (int i = 0; i < 5; ++i) {
    gNames[i][0] = 0;
    if (given[i]) {
      strncpy(gNames[i], given[i], 259);
      // strncpy leaves a name of 259 or more characters unterminated.
      gNames[i][259] = 0;
      gNamesChosen = true;
    }
  }
  LKeyInputSourceChanged();
  return gLayout != nullptr;
}

bool LKeyCommandChangesLayout() {
  // Called for its side effect: the flag is worked out only when a keymap is built, and stays
  // false without one.
  LKeyGetKeyboardLayout();
  return gCommandChangesLayout;
}

uint16_t LKeyTranslateVirtualKey(uint16_t virtualKey, uint32_t modifiers) {
  return LKeyTranslate(LKeyGetKeyboardLayout(), virtualKey, LKeyTranslateMask(modifiers));
}

uint16_t LKeyCharToVirtualKey(uint32_t character) {
  const LXkbKeymap* layout = LKeyGetKeyboardLayout();
  if (!layout) {
    return 0;
  }
  const uint32_t wanted = character & 0xFFFF;
  if (wanted == 0) {
    return 0;
  }
  // The plain level first, then shift, caps lock and the third levels, each
  // over every key position in order.
  static const uint32_t kMasks[] = {0,
                                    kLX11ShiftMask,
                                    kLX11LockMask,
                                    kLX11Mod5Mask,
                                    kLX11ShiftMask | kLX11Mod5Mask};
  // The mask is the outer loop, so a key that gives the character unmodified beats any that needs
  // a modifier. Within a mask the lowest number wins: '1' on "us" is key 18, not keypad 83.
  for (uint32_t mask : kMasks) {
    for (uint32_t virtualKey = 0; virtualKey < 128; ++virtualKey) {
      if (LKeyTranslate(layout, virtualKey, mask) == wanted) {
        return static_cast<uint16_t>(virtualKey);
      }
    }
  }
  return 0;
}

// LKey: the one value for a key the user pressed. Its code keeps a character
// (bits 0-15) or a virtual key number (bits 24-31; see key_table.h) and the
// modifier byte (bits 16-23). Command is Ctrl, Option is Alt, Control is
// Super. Translation between keys and characters runs through the current
// keyboard layout, compiled by xkbcommon. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

struct LXkbKeymap;

enum : uint32_t {
  kLKeyCommand = 0x10000,
  kLKeyShift = 0x20000,
  kLKeyCapsLock = 0x40000,  // never set in codes read from events
  kLKeyOption = 0x80000,
  kLKeyControl = 0x100000,
  kLKeyModifierMask = 0xFF0000,
  kLKeyCharacterMask = 0xFFFF,
  kLKeyVirtualKeyMask = 0xFF000000,
};

// Modifier masks of LKeyTranslateVirtualKey (bits 8-15 of a modifier mask).
enum : uint32_t {
  kLKeyTranslateCommand = 0x100,
  kLKeyTranslateShift = 0x200,
  kLKeyTranslateCapsLock = 0x400,
  kLKeyTranslateOption = 0x800,
  kLKeyTranslateControl = 0x1000,
};

struct LKey {
  uint32_t code = 0;
  bool capsLock = false;  // caps lock was on when the key was read
  bool shifted = false;   // the character is the shifted output of its key

  LKey() = default;
  // Sets code and capsLock and works out shifted on the current layout.
  LKey(uint32_t code, bool capsLock);

  // Menu and editor text: modifier glyphs plus the key's name; 260 bytes.
  void GetText(char* out) const;
  void GetText(LStringLongTemplate<char>& out) const;
  // The UTF-16 character the key produces on the current layout.
  uint16_t GetCharacter() const;
  // That character as UTF-8 (7 bytes).
  void GetCharacterUTF8(char* out) const;
  // GetText lower-cased for the current locale; 260 bytes.
  void GetLowercaseText(char* out) const;
  // True when any of bits 24-29 is set.
  bool IsVirtualKey() const { return (code & 0x3F000000) != 0; }
  // True when bits 0-15 hold a printable character whose key gives other
  // characters with and without shift (compared upper-cased).
  bool ShiftChangesCharacter() const;
};

// The LKey of an X key event: X key code and state.
LKey LKeyFromXKeyEvent(uint32_t xKeyCode, uint32_t xState);
// The modifier byte (bits 16-23 of a code) of an X modifier mask, and back.
uint32_t LKeyModifiersFromXState(uint32_t xState);
uint32_t LKeyModifiersToXState(uint32_t code);

// Lower-cases UTF-8 text of at most 260 bytes in place for the current locale.
void LStringLowercaseLocale(char* text);

// The character a virtual key gives on the current layout with the modifiers
// (kLKeyTranslate*); 0 without a layout.
uint16_t LKeyTranslateVirtualKey(uint16_t virtualKey, uint32_t modifiers);
// The virtual key giving the character on the current layout; 0 when not
// found or without a layout (0 is also the A key).
uint16_t LKeyCharToVirtualKey(uint32_t character);

// The current layout, or null when none compiles. Built on first use from
// the names chosen with LKeySelectKeyboardLayout, else from the X server's
// keyboard names, else from xkbcommon's defaults.
const LXkbKeymap* LKeyGetKeyboardLayout();
// Chooses the layout by its rules, model, layout, variant and options names
// (null or empty: the default of each); all null goes back to the server's.
// False when the names do not compile (the layout is then none).
bool LKeySelectKeyboardLayout(const char* rules, const char* model, const char* layout,
                              const char* variant, const char* options);
// The keyboard layout changed: drops the cache and builds it again.
void LKeyInputSourceChanged();

// The current key: the last key-down the views read, with the modifier
// state LKeyIsModifierPressed saw last.
LKey& LKeyGetCurrentKey();
// Reads the modifiers held now into the current key. True when code is the
// whole current code, or is one of the four single-modifier codes and that
// modifier is held.
bool LKeyIsModifierPressed(uint32_t code);

// An accelerator table entry.
struct LKeyToCommandMap {
  LKey key;
  int32_t command = 0;
};

// True when an earlier row of the table has the same key: a look-up takes
// the first row of a key, so this row's key never runs its command and
// nothing shows it for that command.
bool LKeyRowIsShadowed(const LKeyToCommandMap* table, size_t index);

// Four-character command numbers of the window toolkit ('pref', 'quit', ...).
constexpr int32_t LFourCharCode(const char (&text)[5]) {
  return static_cast<int32_t>((uint32_t(uint8_t(text[0])) << 24) |
                              (uint32_t(uint8_t(text[1])) << 16) |
                              (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

// What the standard shortcuts need of a window.
class LKeyCommandTarget {
public:
  virtual ~LKeyCommandTarget() = default;
  // Sends the command to the window synchronously.
  virtual void SendCommand(int32_t command) = 0;
  // Opens the window's help.
  virtual void ShowHelp() = 0;
  // True when the window sits at the modal-panel level.
  virtual bool IsModalPanel() const = 0;
};

// Runs the table entry of the key, else the standard shortcut (preferences,
// hide, minimise, quit, close, help); true when the key became a command.
bool LMacHandleStandardCommand(LKeyCommandTarget* window, uint32_t code,
                               const LKeyToCommandMap* table, uint64_t count);

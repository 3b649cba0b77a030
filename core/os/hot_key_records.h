// The stored hot keys of section "Hotkey" by number and by command: the
// look-ups the main window makes when a hot key fires and the ones the
// hot-key editor makes before it writes. A record's position is its place
// among the existing records in number order; it is the id a registered
// hot key reports. Key codes are LKey codes (Command is Ctrl).
#pragma once

#include <cstdint>

// Hot-key commands 0 to 13 (6 is unused).
enum : int {
  kHotKeyRecord = 0,
  kHotKeyPause = 1,
  kHotKeyStartNew = 2,
  kHotKeyStop = 3,
  kHotKeySnapshot = 4,
  kHotKeyOpenRecordingList = 5,
  kHotKeyZoom25 = 7,
  kHotKeyZoom50 = 8,
  kHotKeyZoom75 = 9,
  kHotKeyZoom100 = 10,
  kHotKeyZoom150 = 11,
  kHotKeyZoom200 = 12,
  kHotKeyCenterOnCursor = 13,
  kHotKeyCommandCount = 14,
};

// The name shown for a command; "" for 6 and for numbers outside 0-13.
const char* HotKeyGetCommandName(int command);

// The command of the record at a position; 0 when there is none.
int HotKeyGetCommand(int position);
// The lowest missing number below MaxID, else MaxID (and MaxID is raised);
// -1 when MaxID could not be written.
int HotKeyAllocateRecordId();
// The number of the first record with the command; -1 when none.
int HotKeyFindRecordOfCommand(int command);
bool HotKeyIsKeyUsed(uint32_t key);
// A record with the command has a non-zero key.
bool HotKeyIsCommandAssigned(int command);
// The key of the first record with the command; 0 when none.
uint32_t HotKeyGetKeyOfCommand(int command);
// The first record of the command gets the key, or a new record both.
[[nodiscard]] bool HotKeySetDefault(int command, uint32_t key);

// One record by number.
bool HotKeyReadRecord(int number, int* command, uint32_t* key);
[[nodiscard]] bool HotKeyWriteRecord(int number, int command, uint32_t key);
bool HotKeyDeleteRecord(int number);
// The numbers of the existing records in order; answers how many were
// written into numbers (at most capacity).
int HotKeyListRecords(int* numbers, int capacity);

// The main window's own shortcuts, which a hot key may not take.
extern const uint32_t kHotKeyTakenKeys[10];
// Keys never accepted as hot keys.
bool HotKeyIsReserved(uint32_t key);

// The editor's checks of a key and command for a record whose key was
// previousKey (0 for a new record), in the editor's order.
enum : int {
  kHotKeyValid = 0,
  kHotKeyNoKey = 1,          // "Please click here to assign the hot-key."
  kHotKeyInUse = 2,          // taken by a record or by the window
  kHotKeyNeedsModifier = 3,  // a plain character
  kHotKeyReserved = 4,
  kHotKeyCommandTaken = 5,  // the command has another key
};
int HotKeyCheck(uint32_t key, uint32_t previousKey, int command);
// The bubble text of a check result ("" for kHotKeyValid).
const char* HotKeyGetCheckMessage(int result);

// The default set: records 1, 2, 5, 7, 8, 9 and 11 deleted, then Record
// Ctrl+F9, Stop Ctrl+F10, Snapshot Ctrl+F12, Zoom 200% Ctrl+2, Zoom 100%
// Ctrl+1 and Center Recording on Cursor Ctrl+F11.
[[nodiscard]] bool HotKeySetDefaults();

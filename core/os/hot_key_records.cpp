// Stored hot-key records: look-ups, allocation and the editor's checks.
#include "core/os/hot_key_records.h"

#include <cstdio>
#include <cstdlib>

#include "core/os/hot_key.h"
#include "core/os/key.h"
#include "core/settings/settings.h"

namespace {

const char kSection[] = "Hotkey";

// The caller's buffer must hold 32 bytes; the longest path, with an 11-character number, takes 20
// with its terminator. Number 3 gives "Hotkey/3/".
void RecordPath(char* out, int number) { snprintf(out, 32, "%s/%d/", kSection, number); }

// The default stands in for a missing or empty value only; text that is not a number reads as 0.
int ReadNumber(const char* path, const char* field, int64_t def) {
  char text[260];
  if (!LSharedSettingsRecord(path).GetString(field, "", text) || !text[0]) return int(def);
  return int(strtoll(text, nullptr, 10));
}

// A negative MaxID counts as 0, so that HotKeyAllocateRecordId cannot hand out a negative number.
int ReadMaxId() {
  const int max = ReadNumber(kSection, "MaxID", 0);
  return max < 0 ? 0 : max;
}

bool RecordExists(int number) {
  char name[16];
  snprintf(name, sizeof name, "%d", number);
  return LSharedSettingsRecord(kSection).TestSubRecordExists(name);
}

uint32_t ReadKey(const char* path) {
  char text[260];
  if (!LSharedSettingsRecord(path).GetString("Key", "", text)) return 0;
  // Keys are stored as signed decimals, so a code with the top bit set comes back from a negative
  // number: "-2147483648" becomes 2147483648 again.
  return uint32_t(strtoll(text, nullptr, 10));
}

// Calls visit(number, command, key) for every record in order until it
// answers true; answers that record's number, or -1.
template <typename Visit>
int WalkRecords(const Visit& visit) {
  // The iterator keeps a reference to the reader, which must therefore be a named variable that
  // outlives it.
  const LHotKeySettingsReader reader = LHotKeyGetUserSettingsReader();
  LSettingsNumberedRecordIterator records(reader, kSection);
  while (records.Next())
    if (visit(records.GetIndex(), ReadNumber(records.GetPath(), "Command", 0), ReadKey(records.GetPath())))
      return records.GetIndex();
  return -1;
}

}  // namespace

// Complete key codes, modifiers included; HotKeyCheck compares them whole.
const uint32_t kHotKeyTakenKeys[10] = {65615, 65612,      65618,      65623,      65604,
                                       65619, 1610612736, 1627389952, 1644167168, 1677721600};

const char* HotKeyGetCommandName(int command) {
  // Indexed by command number, so the order must follow the enum. The size comes from
  // kHotKeyCommandCount: a command added there without a name here would leave a null pointer.
  static const char* const names[kHotKeyCommandCount] = {"Record",
                                                         "Pause",
                                                         "Start New Recording",
                                                         "Stop",
                                                         "Snapshot",
                                                         "Open Recording List",
                                                         "",
                                                         "Zoom 25%",
                                                         "Zoom 50%",
                                                         "Zoom 75%",
                                                         "Zoom 100%",
                                                         "Zoom 150%",
                                                         "Zoom 200%",
                                                         "Center Recording on Cursor"};
  return command >= 0 && command < kHotKeyCommandCount ? names[command] : "";
}

// Counts existing records, not numbers: with records 0, 3 and 4, position 1 is record 3. The 0 for
// a missing position is also the number of the Record command, so the caller cannot tell the two
// apart.
int HotKeyGetCommand(int position) {
  int at = 0, command = 0;
  WalkRecords([&](int, int recordCommand, uint32_t) {
    if (at++ != position) return false;
    command = recordCommand;
    return true;
  });
  return command;
}

// With MaxID 4 and records 0, 1 and 3 this answers 2; with MaxID 3 and no gap it stores 4 and
// answers 3. The record itself is not created, so a second call before it is written answers the
// same number.
int HotKeyAllocateRecordId() {
  const int max = ReadMaxId();
  for (int number = 0; number < max; number++)
    if (!RecordExists(number)) return number;
  char text[16];
  snprintf(text, sizeof text, "%d", max + 1);
  if (!LSharedSettingsRecord(kSection).SetString("MaxID", text)) return -1;
  return max;
}

int HotKeyFindRecordOfCommand(int command) {
  return WalkRecords([&](int, int recordCommand, uint32_t) { return recordCommand == command; });
}

// A record without a key reads as 0, so asking for key 0 can answer true; HotKeyCheck turns 0 away
// first.
bool HotKeyIsKeyUsed(uint32_t key) {
  return WalkRecords([&](int, int, uint32_t recordKey) { return recordKey == key; }) >= 0;
}

bool HotKeyIsCommandAssigned(int command) {
  return WalkRecords([&](int, int recordCommand, uint32_t key) { return recordCommand == command && key != 0; }) >= 0;
}

uint32_t HotKeyGetKeyOfCommand(int command) {
  uint32_t found = 0;
  WalkRecords([&](int, int recordCommand, uint32_t key) {
    if (recordCommand != command) return false;
    found = key;
    return true;
  });
  return found;
}

bool HotKeyReadRecord(int number, int* command, uint32_t* key) {
  // Missing fields read as 0, so a missing record has to be told apart here. The outputs are left
  // alone when the answer is false.
  if (number < 0 || !RecordExists(number)) return false;
  char path[32];
  RecordPath(path, number);
  *command = ReadNumber(path, "Command", 0);
  *key = ReadKey(path);
  return true;
}

// MaxID is not raised here, and a record numbered MaxID or above is not found by WalkRecords; take
// new numbers from HotKeyAllocateRecordId. If the key cannot be stored, the new command stays
// written.
bool HotKeyWriteRecord(int number, int command, uint32_t key) {
  if (number < 0) return false;
  char path[32], text[32];
  RecordPath(path, number);
  LSharedSettingsRecord record(path);
  snprintf(text, sizeof text, "%d", command);
  if (!record.SetString("Command", text)) return false;
  snprintf(text, sizeof text, "%d", int32_t(key));
  return record.SetString("Key", text);
}

// MaxID stays as it is, so the number becomes a gap that the next allocation can fill. The
// positions of later records move down by one.
bool HotKeyDeleteRecord(int number) {
  char name[16];
  snprintf(name, sizeof name, "%d", number);
  return LSharedSettingsRecord(kSection).DeleteSubRecord(name);
}

int HotKeyListRecords(int* numbers, int capacity) {
  int n = 0;
  WalkRecords([&](int number, int, uint32_t) {
    // Counting goes on past capacity without writing, and the final answer is cut to capacity.
    if (n < capacity) numbers[n] = number;
    n++;
    return false;
  });
  return n < capacity ? n : capacity;
}

bool HotKeySetDefault(int command, uint32_t key) {
  const int number = HotKeyFindRecordOfCommand(command);
  if (number >= 0) {
    int stored = 0;
    uint32_t storedKey = 0;
    // An unchanged key is not written again.
    if (HotKeyReadRecord(number, &stored, &storedKey) && storedKey == key) return true;
    return HotKeyWriteRecord(number, command, key);
  }
  // A failed allocation answers -1, which HotKeyWriteRecord turns into false.
  return HotKeyWriteRecord(HotKeyAllocateRecordId(), command, key);
}

bool HotKeyIsReserved(uint32_t key) {
  const uint32_t modifiers = key & kLKeyModifierMask;
  const uint32_t character = key & kLKeyCharacterMask;
  const bool virtualKey = (key & 0x3F000000) != 0;
  // The modifiers must match exactly, so a combination with one more modifier is not caught by
  // this list. The loop stops at the string's end, so character 0 never matches.
  if (!virtualKey && modifiers == kLKeyCommand) {
    for (const char* c = ",ACFGHMNOPQRSVWXZ"; *c; c++)
      if (character == uint32_t(*c)) return true;
  }
  if (!virtualKey && modifiers == (kLKeyCommand | kLKeyShift)) {
    for (const char* c = "/GSZ"; *c; c++)
      if (character == uint32_t(*c)) return true;
  }
  // These codes are compared whole, so the same key with other modifiers is not caught here.
  for (uint32_t reserved : {589896u, 589901u, 855703552u, 889192448u, 2013265920u, 32u})
    if (key == reserved) return true;
  return false;
}

// The order decides which message the user sees when several checks fail. Key 0 goes first, since
// records without a key would otherwise make it look used.
int HotKeyCheck(uint32_t key, uint32_t previousKey, int command) {
  if (key == 0) return kHotKeyNoKey;
  // A record being edited would find its own key in use, so an unchanged key skips these two
  // checks.
  if (key != previousKey) {
    if (HotKeyIsKeyUsed(key)) return kHotKeyInUse;
    for (uint32_t taken : kHotKeyTakenKeys)
      if (key == taken) return kHotKeyInUse;
  }
  // A key number without modifiers passes, which lets function keys stand alone; a bare character
  // does not.
  if ((key & kLKeyModifierMask) == 0 && (key & 0x3F000000) == 0) return kHotKeyNeedsModifier;
  if (HotKeyIsReserved(key)) return kHotKeyReserved;
  // Editing the record that already holds the command is allowed: the command's key is then
  // previousKey. For a new record previousKey is 0, so a non-zero key found for the command means
  // it is taken.
  if (HotKeyIsCommandAssigned(command) && HotKeyGetKeyOfCommand(command) != previousKey) return kHotKeyCommandTaken;
  return kHotKeyValid;
}

const char* HotKeyGetCheckMessage(int result) {
  switch (result) {
    case kHotKeyNoKey:
      return "Please click here to assign the hot-key.";
    case kHotKeyInUse:
      return "Sorry, the key you have chosen is already in use as a hot-key. Please choose another key.";
    case kHotKeyNeedsModifier:
      return "Please add one or more modifier keys (Ctrl, Alt, Shift, and Super) or you can use function keys "
             "e.g. F3, F4, F5 etc.";
    case kHotKeyReserved:
      return "Sorry, the key you have chosen can't be used as a hot-key. Please choose another key.";
    case kHotKeyCommandTaken:
      return "Sorry, the command you have chosen already has a hot-key associated with it. Please choose another "
             "command.";
    default:
      return "";
  }
}

bool HotKeySetDefaults() {
  // A record that is already missing does no harm, so the answers are ignored. The freed numbers
  // below MaxID are filled again by the defaults that have no record yet.
  for (int number : {1, 2, 5, 7, 8, 9, 11}) HotKeyDeleteRecord(number);
  const struct {
    int command;
    uint32_t key;
  } defaults[] = {{kHotKeyRecord, 1694564352u}, {kHotKeyStop, 1828782080u}, {kHotKeySnapshot, 1862336512u},
                  {kHotKeyZoom200, 65586u},     {kHotKeyZoom100, 65585u},   {kHotKeyCenterOnCursor, 1728118784u}};
  bool ok = true;
  // The call stands before "&& ok", so one failed default does not keep the later ones from being
  // written.
  for (const auto& d : defaults) ok = HotKeySetDefault(d.command, d.key) && ok;
  return ok;
}

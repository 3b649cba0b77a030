// The settings store: text values addressed by a section and a key, kept in
// the process's preferences domain (core/settings/prefs.h: one private
// XML file per domain under $XDG_CONFIG_HOME/movra/).
//
// Nothing is loaded at start-up: every read asks the store (which re-reads
// the domain file when another process changed it) and every write is
// written to the file at once.
//
// Full keys are "%s/%s" of section and key, or "%s%s" when the section ends
// with '/'. Integers are decimal texts, booleans "1" and "0", a colour is
// three integer keys "<name>Red", "<name>Green", "<name>Blue" (0-255).
// Records are key paths with fields; every parent path of a record with a
// field is itself a key (the path and a slash) holding the path's last
// component (a "marker key"): the field Key of the record Hotkey/3/ is
// stored as Hotkey/ = "Hotkey", Hotkey/3/ = "3" and Hotkey/3/Key.
//
// Passwords are stored under the key name preceded by two underscores
// ("__%s"). Where a Secret Service answers without asking the user anything
// (platform/sys/secret/secret.h: running, default collection unlocked), the
// password goes there and that key holds only kLSettingSecretServiceMarker;
// otherwise the key holds the password scrambled
// (core/settings/setting_scramble.h) in the 0600 preferences file. Readers
// take either form.
//
// The domain is "com.kovsoftware.movra" unless the process chooses its own
// at start-up (the driver and the helper, LSettingSetDomain).
//
// Writes answer false when nothing was stored (the domain file is damaged,
// stays locked or cannot be written); the reason is in
// LSettingGetLastError. Reads of a missing key answer the default and
// false.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

inline constexpr const char* kLSettingApplicationDomain = "com.kovsoftware.movra";
inline constexpr const char* kLSettingDriverDomain = "com.kovsoftware.MovraVADPlugin";
inline constexpr const char* kLSettingHelperDomain = "com.kovsoftware.movravadhelper";

// The value of a password key whose password is in the Secret Service (no
// scrambled text holds '<').
inline constexpr const char* kLSettingSecretServiceMarker = "<secret-service>";

// The value of a password key whose password the user chose not to save:
// the password is kept in the memory of this process for the session only.
inline constexpr const char* kLSettingNotSavedMarker = "<not-saved>";

// The notice of the settings where a password is typed, while passwords
// stay in the preferences file (LUserSettingPasswordsStayInFile).
inline constexpr const char* kLSettingPasswordFileNotice =
    "No keyring answers: a saved password stays in the settings file in a form that anyone with a copy of the "
    "file can read back. Untick \"Save password\" to use it for this session only.";

// The preferences user. Only the current user's preferences exist here.
using LSettingsUserRef = const void*;
inline constexpr LSettingsUserRef kLSettingsCurrentUser = nullptr;

// The process's settings domain (set once at start-up, before other
// threads use the store).
void LSettingSetDomain(const char* domain);
const char* LSettingGetDomain();

// The reason of the calling thread's last failed write or password read.
const char* LSettingGetLastError();

// Current user.
[[nodiscard]] bool LUserSettingSetString(const char* section, const char* key, const char* value);
bool _LUserSettingGetString(const char* section, const char* key, const char* def, char* out);
bool _LUserSettingGetString(const char* section, const char* key, const char* def,
                            LStringLongTemplate<char>& out);
int LUserSettingGetInt(const char* section, const char* key, int def);
[[nodiscard]] bool LUserSettingSetInt(const char* section, const char* key, int value);
bool LUserSettingGetBool(const char* section, const char* key, bool def);
[[nodiscard]] bool LUserSettingSetBool(const char* section, const char* key, bool value);
double LUserSettingGetFloat(const char* section, const char* key, double def);
// A double written as a plain decimal text ("%.16f" and the like), read
// whatever the locale; a missing, empty or unreadable value gives def.
double LUserSettingGetDouble(const char* section, const char* key, double def);
bool LUserSettingTestExists(const char* section, const char* key);
bool LUserSettingTestKeyFullPathExists(LSettingsUserRef user, const char* fullKey);
// Deletes the key and then its password twin "__<key>".
bool LUserSettingDeleteItem(const char* section, const char* key);
bool LUserSettingDeleteSection(const char* section);

// Colours: any type with 16-bit red, green and blue channels carrying 8-bit
// values in their upper byte (the toolkit's colour).
template <typename Color>
void LUserSettingGetColor(const char* section, const char* name, const Color& def, Color& out);
template <typename Color>
[[nodiscard]] bool LUserSettingSetColor(const char* section, const char* name, const Color& color);

// Passwords. A password in the Secret Service that cannot be read now (the
// service stopped or is locked) reads as empty and answers false with the
// reason. The 260-byte forms refuse a password that does not fit them:
// setting one whose scrambled text would be longer than 259 characters
// (plain texts over 183 bytes) writes nothing and answers false; reading a
// stored password longer than 259 bytes into 260 bytes answers false with
// out empty. Nothing is ever cut. The long-string forms take any length.
// A missing password reads as empty (def is not used) and answers false.
[[nodiscard]] bool LUserSettingSetPassword(const char* section, const char* key, const char* value);
[[nodiscard]] bool LUserSettingSetPassword(const char* section, const char* key, const LStringLongTemplate<char>& value);
bool LUserSettingGetPassword(const char* section, const char* key, const char* def, char* out);
bool LUserSettingGetPassword(const char* section, const char* key, const char* def,
                             LStringLongTemplate<char>& out);
// True when a password stored now stays in the preferences file in its
// scrambled form, which the program (and anyone with a copy of the file and
// the pass phrase setting) turns back into the password: no Secret Service
// answers.
bool LUserSettingPasswordsStayInFile();
// Keeps a password for this session only, as the user chose: it is held in
// the memory of this process and never written; the key holds
// kLSettingNotSavedMarker, and a copy stored earlier (in the file or the
// Secret Service) is removed. Reads answer it until the process ends, or
// until a password is stored or the key deleted.
[[nodiscard]] bool LUserSettingSetSessionPassword(const char* section, const char* key, const char* value);
// False when the user chose not to save the key's password.
bool LUserSettingTestPasswordSaved(const char* section, const char* key);

// Explicit user.
void _LSettingGetFullKeyName(char* out, const char* section, const char* key);  // out: 520 bytes
bool _LSettingGetString(LSettingsUserRef user, const char* section, const char* key, const char* def, char* out);
bool _LSettingGetString(LSettingsUserRef user, const char* section, const char* key, const char* def,
                        LStringLongTemplate<char>& out);
[[nodiscard]] bool _LSettingSetString(LSettingsUserRef user, const char* section, const char* key, const char* value);
bool _LSettingDeleteItem(LSettingsUserRef user, const char* section, const char* key);
// Deletes every key that begins, ignoring case, with the prefix and a '/'
// (added when missing), in one write; the key equal to the prefix without
// its slash stays.
bool _LSettingDeleteSection(LSettingsUserRef user, const char* prefix);
bool _LSettingTestKeyExists(LSettingsUserRef user, const char* fullKey);
// The last component of a key path (one trailing '/' removed); out: 260.
void _LSettingMakePrimaryKeyFromPath(char* out, const char* path);
// Creates the missing marker keys of the parents of a path.
bool _LSettingMakeParentKeyPath(LSettingsUserRef user, const char* path);
// The next child name under prefix after current ("" for the first), in
// case-insensitive alphabetical order; false when there is none.
bool _LSettingPlistGetNextKey(LSettingsUserRef user, const char* prefix, const char* current, char* out);
// Finds a direct child record of section/name from position index of the
// key list; see settings_record.cpp.
bool _LSettingFindRecord(LSettingsUserRef user, char* out, unsigned long& index, const char* section,
                         const char* name);

// A record of the store: fields under a key path, with sub-records.
class LSharedSettingsRecord {
 public:
  LSettingsUserRef user = kLSettingsCurrentUser;
  char primaryKey[260] = {};  // the record's own name
  char keyPath[260] = {};     // its full key path ("Hotkey", "Hotkey/3/")

  LSharedSettingsRecord() = default;
  // keyPath as given and primaryKey made from it.
  explicit LSharedSettingsRecord(const char* path);

  [[nodiscard]] bool SetString(const char* field, const char* value);
  bool GetString(const char* field, const char* def, char* out) const;
  bool GetString(const char* field, char* out) const { return GetString(field, "", out); }
  bool DeleteField(const char* field);
  bool TestSubRecordExists(const char* name) const;
  bool DeleteSubRecord(const char* name);
};

// Another program of the same maker: domain "com.kovsoftware.<program>"
// with the program name lower-cased.
[[nodiscard]] bool LOtherProgramSettingSetString(LSettingsUserRef user, const char* program, const char* section,
                                   const char* key, const char* value);
[[nodiscard]] bool LOtherProgramUserSettingSetString(const char* program, const char* section, const char* key,
                                       const char* value);
[[nodiscard]] bool LOtherProgramUserSettingSetBool(const char* program, const char* section, const char* key, int value);

// "<name><channel>" into 260 bytes.
void LSettingMakeColorKey(char* out, const char* name, const char* channel);

template <typename Color>
void LUserSettingGetColor(const char* section, const char* name, const Color& def, Color& out) {
  char key[260];
  const char* suffixes[3] = {"Red", "Green", "Blue"};
  const int defaults[3] = {def.red >> 8, def.green >> 8, def.blue >> 8};
  int channels[3];
  for (int i = 0; i < 3; i++) {
    LSettingMakeColorKey(key, name, suffixes[i]);
    channels[i] = LUserSettingGetInt(section, key, defaults[i]);
  }
  out.red = decltype(out.red)(channels[0] << 8);
  out.green = decltype(out.green)(channels[1] << 8);
  out.blue = decltype(out.blue)(channels[2] << 8);
}

template <typename Color>
[[nodiscard]] bool LUserSettingSetColor(const char* section, const char* name, const Color& color) {
  char key[260];
  bool ok = true;
  LSettingMakeColorKey(key, name, "Red");
  ok = LUserSettingSetInt(section, key, color.red >> 8) && ok;
  LSettingMakeColorKey(key, name, "Green");
  ok = LUserSettingSetInt(section, key, color.green >> 8) && ok;
  LSettingMakeColorKey(key, name, "Blue");
  ok = LUserSettingSetInt(section, key, color.blue >> 8) && ok;
  return ok;
}

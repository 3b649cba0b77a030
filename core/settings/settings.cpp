// Settings store: strings, numbers, colours, passwords and deletion over
// the process's preferences domain.
#include "core/settings/settings.h"

#include <charconv>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/settings/setting_scramble.h"
#include "core/base/string_list.h"
#include "core/text/string_short.h"
#include "core/settings/prefs.h"
#include "platform/sys/secret/secret.h"

namespace {

// Maps a section and a key to one text value in the preferences domain named by domainName. Each
// call builds a full key with _LSettingGetFullKeyName and hands it to the LPrefs functions, and
// the typed getters and setters only convert that text. A password lives under a twin key, and the
// text found there decides where a read looks: the Secret Service, the map of session passwords
// guarded by sessionLock, or the scrambled text itself. Code that replaces or deletes a twin key
// must clear the Secret Service copy first, because the marker in the key is what tells that a
// copy exists.
char domainName[260] = "com.kovsoftware.movra";
// Each thread has its own buffer, so a failure in one thread does not replace the reason another
// is about to read. It starts out empty.
thread_local char lastError[520];

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(lastError, sizeof lastError, format, args);
  va_end(args);
}

// Passes on the result of a store write and keeps lastError in step with it: success empties the
// text, failure takes over the reason from the preferences layer. That reason goes through "%s" so
// that a percent sign in it is not read as a format.
bool Stored(bool ok) {
  if (ok) lastError[0] = 0;
  else SetError("%s", LPrefsGetLastError());
  return ok;
}

// The key "Login" gives "__Login"; out must hold 260 bytes.
void PasswordKey(char* out, const char* key) { snprintf(out, 260, "__%s", key ? key : ""); }

// Passwords kept for the session only, by domain and full key.
std::mutex sessionLock;
// The map is built on first use, so it does not depend on the order of static initialisation. Hold
// sessionLock for as long as the returned reference or an iterator into the map is in use.
std::map<std::string, std::string>& SessionPasswords() {
  static std::map<std::string, std::string> passwords;
  return passwords;
}
// The line break keeps the two parts apart: without it, domain "a" with key "bc" and domain "ab"
// with key "c" would share one entry.
std::string SessionKey(const char* fullKey) { return std::string(domainName) + '\n' + fullKey; }
void ForgetSessionPassword(const char* fullKey) {
  std::lock_guard<std::mutex> hold(sessionLock);
  SessionPasswords().erase(SessionKey(fullKey));
}

bool IsSecretMarker(const LStringLongTemplate<char>& value) {
  return strcmp(value.GetText(), kLSettingSecretServiceMarker) == 0;
}

// Removes the Secret Service copy of a password key that points there.
void ClearSecretOf(const char* fullKey) {
  // The stored value is read before anything is cleared, so a key holding scrambled text or no
  // value costs no call to the Secret Service. Call this while the marker is still in the key.
  LStringLongTemplate<char> value;
  if (!LPrefsCopyValue(domainName, fullKey, value) || !IsSecretMarker(value)) return;
  char error[260];
  LSecretClearPassword(domainName, fullKey, error);
}

// Scrambled passwords that the 260-byte forms can carry.
constexpr uint64_t kShortLimit = 259;

}  // namespace

// A null or empty name keeps the current domain. The buffer is read elsewhere without a lock, so
// it must not change while other threads use the store.
void LSettingSetDomain(const char* domain) {
  if (domain && domain[0]) snprintf(domainName, sizeof domainName, "%s", domain);
}

const char* LSettingGetDomain() { return domainName; }

const char* LSettingGetLastError() { return lastError; }

// "Hotkey" and "3" give "Hotkey/3", while "Hotkey/3/" and "Key" give "Hotkey/3/Key". An empty key
// after a section ending in a slash gives the section itself, which is how marker keys are
// addressed. The limits add up to the buffer: 259 + 1 + 259 characters and the NUL are 520 bytes.
void _LSettingGetFullKeyName(char* out, const char* section, const char* key) {
  if (!section) section = "";
  if (!key) key = "";
  size_t n = strlen(section);
  const char* format = (n > 0 && section[n - 1] == '/') ? "%.259s%.259s" : "%.259s/%.259s";
  snprintf(out, 520, format, section, key);
}

void LSettingMakeColorKey(char* out, const char* name, const char* channel) {
  snprintf(out, 260, "%s%s", name ? name : "", channel);
}

bool _LSettingGetString(LSettingsUserRef, const char* section, const char* key, const char* def,
                        LStringLongTemplate<char>& out) {
  char full[520];
  _LSettingGetFullKeyName(full, section, key);
  if (LPrefsCopyValue(domainName, full, out)) return true;
  out = def ? def : "";
  return false;
}

// Fetches the value at full length and then copies it with a bound of 260, so out must have that
// many bytes.
bool _LSettingGetString(LSettingsUserRef user, const char* section, const char* key, const char* def,
                        char* out) {
  LStringLongTemplate<char> value;
  bool found = _LSettingGetString(user, section, key, def, value);
  utf8strlcpy(out, value.GetText(), 260);
  return found;
}

bool _LSettingSetString(LSettingsUserRef, const char* section, const char* key, const char* value) {
  char full[520];
  _LSettingGetFullKeyName(full, section, key);
  // A null value is stored as an empty text, because a null passed to LPrefsSetValue deletes the
  // key, as _LSettingDeleteItem does.
  return Stored(LPrefsSetValue(domainName, full, value ? value : ""));
}

bool _LSettingDeleteItem(LSettingsUserRef, const char* section, const char* key) {
  char full[520];
  _LSettingGetFullKeyName(full, section, key);
  return Stored(LPrefsSetValue(domainName, full, nullptr));
}

namespace {

struct DeletePrefix {
  char prefix[260];
  size_t length;
};

bool DeletePrefixEdit(LHashTableTemplate<char>& values, void* context) {
  auto* job = static_cast<DeletePrefix*>(context);
  // Matching keys are gathered first and removed afterwards, since removing an entry during the
  // walk would pull the current node from under the loop. The result tells whether the table was
  // changed.
  LStringListTemplate<char> doomed;
  for (auto* node = values.First(); node; node = LHashTableTemplate<char>::Next(node))
    if (strncasecmp(node->key.GetText(), job->prefix, job->length) == 0) doomed.Add(node->key.GetText());
  for (uint64_t i = 0; i < doomed.GetCount(); i++) values.RemoveKey(doomed[i]);
  return doomed.GetCount() > 0;
}

}  // namespace

bool _LSettingDeleteSection(LSettingsUserRef, const char* prefix) {
  DeletePrefix job;
  if (!prefix) prefix = "";
  size_t n = strlen(prefix);
  // The closing slash keeps the match to whole path components: "Hotkey" becomes "Hotkey/" and
  // leaves "Hotkeys/1" alone. An empty prefix becomes "/", which matches only keys that begin with
  // a slash, not the whole domain. The limit of 258 leaves room for the slash and the NUL.
  if (n > 0 && prefix[n - 1] == '/') snprintf(job.prefix, sizeof job.prefix, "%s", prefix);
  else snprintf(job.prefix, sizeof job.prefix, "%.258s/", prefix);
  job.length = strlen(job.prefix);
  // Passwords of the section kept in the Secret Service go with it.
  LStringListTemplate<char> keys;
  // This pass has to come before the edit below, which removes the markers it looks for.
  LPrefsCopyKeyList(domainName, keys);
  for (uint64_t i = 0; i < keys.GetCount(); i++)
    if (strncasecmp(keys[i], job.prefix, job.length) == 0) ClearSecretOf(keys[i]);
  return Stored(LPrefsEdit(domainName, DeletePrefixEdit, &job));
}

bool _LSettingTestKeyExists(LSettingsUserRef, const char* fullKey) {
  LStringLongTemplate<char> value;
  return LPrefsCopyValue(domainName, fullKey ? fullKey : "", value);
}

bool LUserSettingSetString(const char* section, const char* key, const char* value) {
  return _LSettingSetString(kLSettingsCurrentUser, section, key, value);
}

bool _LUserSettingGetString(const char* section, const char* key, const char* def, char* out) {
  return _LSettingGetString(kLSettingsCurrentUser, section, key, def, out);
}

bool _LUserSettingGetString(const char* section, const char* key, const char* def,
                            LStringLongTemplate<char>& out) {
  return _LSettingGetString(kLSettingsCurrentUser, section, key, def, out);
}

// An empty value counts as missing. Other text is read up to the first character that is not part
// of a number, so "12px" gives 12 and "abc" gives 0, not def.
int LUserSettingGetInt(const char* section, const char* key, int def) {
  LStringLongTemplate<char> text;
  _LUserSettingGetString(section, key, "", text);
  if (text.IsEmpty()) return def;
  return int(strtol(text.GetText(), nullptr, 10));
}

bool LUserSettingSetInt(const char* section, const char* key, int value) {
  char text[32];
  snprintf(text, sizeof text, "%d", value);
  return LUserSettingSetString(section, key, text);
}

// Any integer other than 0 is true. A stored word such as "yes" reads as 0 and so as false, even
// when def is true.
bool LUserSettingGetBool(const char* section, const char* key, bool def) {
  return LUserSettingGetInt(section, key, def ? 1 : 0) != 0;
}

bool LUserSettingSetBool(const char* section, const char* key, bool value) {
  return LUserSettingSetString(section, key, value ? "1" : "0");
}

// strtod follows the decimal separator of the current locale, unlike LUserSettingGetDouble. Text
// without a number gives 0, and only an empty or missing value gives def.
double LUserSettingGetFloat(const char* section, const char* key, double def) {
  char text[260];
  _LUserSettingGetString(section, key, "", text);
  if (text[0] == 0) return def;
  return strtod(text, nullptr);
}

double LUserSettingGetDouble(const char* section, const char* key, double def) {
  char text[260];
  _LUserSettingGetString(section, key, "", text);
  // from_chars accepts neither leading spaces nor a plus sign, so both are stepped over here: "
  // +0.75" is parsed from "0.75". Text after the number is ignored, and a number out of range
  // gives def.
  const char* begin = text;
  while (*begin == ' ') ++begin;
  if (*begin == '+') ++begin;
  double value = def;
  const char* end = begin + strlen(begin);
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop != begin ? value : def;
}

bool LUserSettingTestExists(const char* section, const char* key) {
  char full[520];
  _LSettingGetFullKeyName(full, section, key);
  return _LSettingTestKeyExists(kLSettingsCurrentUser, full);
}

bool LUserSettingTestKeyFullPathExists(LSettingsUserRef user, const char* fullKey) {
  return _LSettingTestKeyExists(user, fullKey);
}

bool LUserSettingDeleteItem(const char* section, const char* key) {
  bool ok = _LSettingDeleteItem(kLSettingsCurrentUser, section, key);
  char twin[260], full[520];
  PasswordKey(twin, key);
  _LSettingGetFullKeyName(full, section, twin);
  // The Secret Service copy goes before the twin key, whose marker is needed to find it.
  ClearSecretOf(full);
  ForgetSessionPassword(full);
  // The deletion stands before "&& ok" so that the twin is deleted even when deleting the plain
  // key failed.
  return _LSettingDeleteItem(kLSettingsCurrentUser, section, twin) && ok;
}

bool LUserSettingDeleteSection(const char* section) {
  return _LSettingDeleteSection(kLSettingsCurrentUser, section);
}

namespace {

// Stores a password in the Secret Service when one answers, else scrambled.
bool StorePassword(const char* section, const char* key, const char* value) {
  char twin[260], full[520];
  PasswordKey(twin, key);
  _LSettingGetFullKeyName(full, section, twin);
  ForgetSessionPassword(full);
  // An empty password skips the Secret Service and ends as an empty text under the twin key, which
  // reads back as a found but empty password.
  if (value && value[0]) {
    char error[260];
    // The marker is written only after the service has accepted the password; on any other answer
    // the scrambled form below is used.
    if (LSecretStorePassword(domainName, full, value, error) == LSecretDone)
      return LUserSettingSetString(section, twin, kLSettingSecretServiceMarker);
  }
  // No Secret Service: a copy left there from earlier is removed when the
  // service can be reached at all.
  ClearSecretOf(full);
  LStringLongTemplate<char> scrambled;
  LSettingEncrypt(scrambled, value);
  return LUserSettingSetString(section, twin, scrambled.GetText());
}

}  // namespace

bool LUserSettingSetPassword(const char* section, const char* key, const LStringLongTemplate<char>& value) {
  return StorePassword(section, key, value.GetText());
}

bool LUserSettingSetPassword(const char* section, const char* key, const char* value) {
  // The same limit whichever store takes the password: the 260-byte forms
  // must be able to read back what they stored in either.
  LStringLongTemplate<char> scrambled;
  LSettingEncrypt(scrambled, value);
  // 183 bytes and the NUL fill 184 bytes, which make 248 Base64 characters and three line breaks,
  // 254 in all. One byte more pads to 192 bytes, 256 characters and three breaks, 262 in all, and
  // is refused. A null value scrambles to an empty text and never reaches the strlen below.
  if (scrambled.GetLength() > kShortLimit) {
    SetError("The password for \"%.100s\" is too long to store: %llu characters, at most 183", key ? key : "",
             (unsigned long long)strlen(value));
    return false;
  }
  return StorePassword(section, key, value);
}

bool LUserSettingPasswordsStayInFile() { return !LSecretServiceAnswers(); }

bool LUserSettingSetSessionPassword(const char* section, const char* key, const char* value) {
  char twin[260], full[520];
  PasswordKey(twin, key);
  _LSettingGetFullKeyName(full, section, twin);
  ClearSecretOf(full);
  // The password enters the map only once the marker is stored, because a read consults the map
  // only when it finds that marker.
  if (!LUserSettingSetString(section, twin, kLSettingNotSavedMarker)) return false;
  std::lock_guard<std::mutex> hold(sessionLock);
  SessionPasswords()[SessionKey(full)] = value ? value : "";
  return true;
}

// A missing key also answers true: only the not-saved marker counts as the choice not to save.
bool LUserSettingTestPasswordSaved(const char* section, const char* key) {
  char twin[260];
  PasswordKey(twin, key);
  LStringLongTemplate<char> value;
  return !_LUserSettingGetString(section, twin, "", value) || strcmp(value.GetText(), kLSettingNotSavedMarker) != 0;
}

bool LUserSettingGetPassword(const char* section, const char* key, const char*,
                             LStringLongTemplate<char>& out) {
  char twin[260];
  PasswordKey(twin, key);
  bool found = _LUserSettingGetString(section, twin, "", out);
  if (found && strcmp(out.GetText(), kLSettingNotSavedMarker) == 0) {
    char full[520];
    _LSettingGetFullKeyName(full, section, twin);
    std::lock_guard<std::mutex> hold(sessionLock);
    const auto kept = SessionPasswords().find(SessionKey(full));
    // The marker outlives the process but the map does not, so after a restart the password is
    // reported as not found. out is emptied because it still holds the marker text.
    if (kept == SessionPasswords().end()) {
      out.Free();
      return false;
    }
    out = kept->second.c_str();
    return true;
  }
  if (found && IsSecretMarker(out)) {
    char full[520], error[260];
    _LSettingGetFullKeyName(full, section, twin);
    std::string password;
    // On failure out is emptied too, so the marker cannot be taken for the password.
    if (LSecretLookupPassword(domainName, full, password, error) != LSecretDone) {
      SetError("The password for \"%.100s\" is kept in the Secret Service and cannot be read now: %s",
               key ? key : "", error);
      out.Free();
      return false;
    }
    out = password.c_str();
    return true;
  }
  // Neither marker matched, so the text is the scrambled form and is turned into plain text in
  // place.
  if (!out.IsEmpty()) LSettingDecrypt(out);
  return found;
}

bool LUserSettingGetPassword(const char* section, const char* key, const char* def, char* out) {
  LStringLongTemplate<char> plain;
  bool found = LUserSettingGetPassword(section, key, def, plain);
  // out is made empty before the length check, so a refused password leaves a valid empty string.
  // The copy below includes the NUL and takes at most 260 bytes.
  out[0] = 0;
  if (plain.GetLength() > kShortLimit) {
    SetError("The stored password for \"%.100s\" is longer than %llu bytes and cannot be read here", key ? key : "",
             (unsigned long long)kShortLimit);
    return false;
  }
  memcpy(out, plain.GetText(), plain.GetLength() + 1);
  return found;
}

bool LOtherProgramSettingSetString(LSettingsUserRef, const char* program, const char* section, const char* key,
                                   const char* value) {
  char domain[260];
  snprintf(domain, sizeof domain, "com.kovsoftware.%.200s", program ? program : "");
  // Only the ASCII letters A to Z are changed, whatever the locale, so "Demo" and "demo" address
  // the same domain.
  for (char* p = domain; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
  char full[520];
  _LSettingGetFullKeyName(full, section, key);
  return Stored(LPrefsSetValue(domain, full, value ? value : ""));
}

bool LOtherProgramUserSettingSetString(const char* program, const char* section, const char* key,
                                       const char* value) {
  return LOtherProgramSettingSetString(kLSettingsCurrentUser, program, section, key, value);
}

bool LOtherProgramUserSettingSetBool(const char* program, const char* section, const char* key, int value) {
  char text[2] = {value ? '1' : '0', 0};
  return LOtherProgramUserSettingSetString(program, section, key, text);
}

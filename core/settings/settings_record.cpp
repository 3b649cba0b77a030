// Records of the settings store: marker keys, child enumeration and
// sub-records.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/settings/settings.h"
#include "core/base/string_list.h"
#include "core/text/string_short.h"
#include "core/settings/prefs.h"

// Presents the flat list of keys as a tree of records, taking the text between a path and the next
// slash as a child's name. LSharedSettingsRecord joins its keyPath with a field or sub-record name
// and leaves the work to the free functions; setting a field first has the missing markers
// created, each holding the last component of its path. The two searches fetch the key list anew
// on every call, so they see changes made in between.
void _LSettingMakePrimaryKeyFromPath(char* out, const char* path) {
  char copy[260];
  utf8strlcpy(copy, path ? path : "", sizeof copy);
  size_t n = strlen(copy);
  if (n > 0 && copy[n - 1] == '/') copy[--n] = 0;
  const char* slash = strrchr(copy, '/');
  const char* name = slash ? slash + 1 : copy;
  memmove(out, name, strlen(name) + 1);
}

bool _LSettingMakeParentKeyPath(LSettingsUserRef user, const char* path) {
  if (path == nullptr) return true;
  const char* p = path;
  while (*p == '/') p++;
  const char* start = p;
  for (; *p; p++) {
    // A run of slashes counts once, at its last slash.
    if (*p != '/' || p[1] == '/') continue;
    char prefix[260];
    // The slash is counted in, so "Hotkey/3" yields only the prefix "Hotkey/", while "Hotkey/3/"
    // also yields "Hotkey/3/".
    size_t n = size_t(p - start) + 1;
    if (n >= sizeof prefix) break;
    memcpy(prefix, start, n);
    prefix[n] = 0;
    if (!_LSettingTestKeyExists(user, prefix)) {
      char name[260];
      _LSettingMakePrimaryKeyFromPath(name, prefix);
      // The value below a missing marker would not be found as a record.
      if (!_LSettingSetString(user, prefix, "", name)) return false;
    }
  }
  return true;
}

namespace {

// Every key of the process's domain.
void CopyShortKeys(LStringListTemplate<char>& keys) { LPrefsCopyKeyList(LSettingGetDomain(), keys); }

}  // namespace

// Scans all keys for the smallest name greater than current, so the list needs no order. With
// children 2, 3 and 10 the calls answer "10", "2", "3", as names compare as text. A child with
// several keys is answered once, because names equal to current are skipped.
bool _LSettingPlistGetNextKey(LSettingsUserRef, const char* prefix, const char* current, char* out) {
  out[0] = 0;
  if (!prefix) prefix = "";
  if (!current) current = "";
  LStringListTemplate<char> keys;
  CopyShortKeys(keys);
  const size_t prefixLength = strlen(prefix);
  char best[260] = {};
  for (uint64_t i = 0; i < keys.GetCount(); i++) {
    char key[260];
    utf8strlcpy(key, keys[i], sizeof key);
    if (strncasecmp(key, prefix, prefixLength) != 0) continue;
    char candidate[260];
    const char* rest = key + prefixLength;
    const char* slash = strchr(rest, '/');
    size_t n = slash ? size_t(slash - rest) : strlen(rest);
    memcpy(candidate, rest, n);
    candidate[n] = 0;
    if (candidate[0] == 0 || strcasecmp(candidate, current) == 0) continue;
    if (current[0] && strcasecmp(candidate, current) < 0) continue;
    if (best[0] == 0 || strcasecmp(candidate, best) < 0) memcpy(best, candidate, n + 1);
  }
  memcpy(out, best, strlen(best) + 1);
  return out[0] != 0;
}

bool _LSettingFindRecord(LSettingsUserRef, char* out, unsigned long& index, const char* section,
                         const char* name) {
  out[0] = 0;
  char path[520];
  if (name && name[0]) _LSettingGetFullKeyName(path, section, name);
  else snprintf(path, sizeof path, "%s", section ? section : "");
  if (path[0] == 0) return false;
  const size_t pathLength = strlen(path);
  LStringListTemplate<char> keys;
  CopyShortKeys(keys);
  // index stays on the key that matched, so a caller must raise it by one before searching on.
  for (; index < keys.GetCount(); index++) {
    const char* key = keys[index];
    if (strncasecmp(key, path, pathLength) != 0 || key[pathLength] != '/') continue;
    const char* rest = key + pathLength + 1;
    const char* slash = strchr(rest, '/');
    size_t n = slash ? size_t(slash - rest) : strlen(rest);
    if (n == 0 || n >= 260) continue;
    // Keys further down are passed over: below "Hotkey", both "Hotkey/3/" and "Hotkey/3" give "3",
    // but "Hotkey/3/Key" gives nothing.
    if (slash && slash[1] != 0) continue;
    memcpy(out, rest, n);
    out[n] = 0;
    return true;
  }
  return false;
}

LSharedSettingsRecord::LSharedSettingsRecord(const char* path) {
  utf8strlcpy(keyPath, path ? path : "", sizeof keyPath);
  _LSettingMakePrimaryKeyFromPath(primaryKey, keyPath);
}

bool LSharedSettingsRecord::SetString(const char* field, const char* value) {
  _LSettingMakeParentKeyPath(user, keyPath);
  return _LSettingSetString(user, keyPath, field, value);
}

bool LSharedSettingsRecord::GetString(const char* field, const char* def, char* out) const {
  return _LSettingGetString(user, keyPath, field, def, out);
}

bool LSharedSettingsRecord::DeleteField(const char* field) { return _LSettingDeleteItem(user, keyPath, field); }

// Looks for a direct child of the sub-record, so "Hotkey/3/Key" proves record 3, while its marker
// "Hotkey/3/" alone does not.
bool LSharedSettingsRecord::TestSubRecordExists(const char* name) const {
  char scratch[260];
  unsigned long index = 0;
  return _LSettingFindRecord(user, scratch, index, keyPath, name);
}

bool LSharedSettingsRecord::DeleteSubRecord(const char* name) {
  char full[520];
  // name must not be null or empty: the full key would then be this record's own path, and
  // everything below it would be deleted.
  _LSettingGetFullKeyName(full, keyPath, name);
  return _LSettingDeleteSection(user, full);
}

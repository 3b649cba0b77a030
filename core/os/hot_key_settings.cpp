// Stored hot keys read from the current user's settings store.
#include "core/os/hot_key.h"
#include "core/settings/settings.h"

// Connects the hot-key code to the settings store through two callbacks that capture nothing, so
// the reader may outlive this call. A failed read returns false and leaves the caller's value
// untouched.
LHotKeySettingsReader LHotKeyGetUserSettingsReader() {
  LHotKeySettingsReader reader;
  reader.getValue = [](const char* recordPath, const char* key, LStringLongTemplate<char>& value) {
    char text[260];
    if (!LSharedSettingsRecord(recordPath).GetString(key, "", text)) {
      return false;
    }
    value = text;
    return true;
  };
  reader.testSubRecordExists = [](const char* recordPath, const char* name) {
    return LSharedSettingsRecord(recordPath).TestSubRecordExists(name);
  };
  return reader;
}

// The hot keys stored in the settings record "Hotkey": "MaxID", numbered
// sub-records "0" to MaxID - 1 (numbers may be missing), each with "Key",
// the decimal LKey code.
#include <cstdlib>

#include "core/os/hot_key.h"
#include "core/text/format.h"

namespace {

// Walks the numbered records and registers their keys under ids that count the records found, not
// under the record numbers. Settings are reached only through the reader's callbacks, so the same
// walk serves any source that supplies them. Registering and unregistering each walk the records
// anew, so the set of records has to stay the same between the two for the ids to match.
const char kHotKeyRecord[] = "Hotkey";

// Decimal text as a number; empty or missing reads as 0.
int64_t LHotKeyReadNumber(const LHotKeySettingsReader& settings, const char* recordPath,
                          const char* key) {
  LStringLongTemplate<char> value;
  if (!settings.getValue || !settings.getValue(recordPath, key, value) || !value.data) {
    return 0;
  }
  // The 64-bit result holds codes above 0x7FFFFFFF and lets the caller reject values outside 32
  // bits.
  return strtoll(value.data, nullptr, 10);
}

}  // namespace

LSettingsNumberedRecordIterator::LSettingsNumberedRecordIterator(
    const LHotKeySettingsReader& reader, const char* parent)
    : settings(reader), parentPath(parent) {
  const int64_t value = LHotKeyReadNumber(settings, parent, "MaxID");
  // A negative count becomes 0, which ends the walk at once, and a huge one is cut to the largest
  // int.
  max = value < 0 ? 0 : (value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value));
}

bool LSettingsNumberedRecordIterator::Next() {
  if (!settings.testSubRecordExists) {
    index = max;
    return false;
  }
  while (index < max) {
    // Stepping before the test leaves index on the record just returned. Once it reaches max,
    // later calls keep returning false.
    ++index;
    if (index >= max) {
      return false;
    }
    char name[16];
    tplsnprintf(name, sizeof(name), "%d", index);
    if (settings.testSubRecordExists(parentPath.data, name)) {
      const char* parent = parentPath.data ? parentPath.data : "";
      const uint64_t length = parentPath.length;
      // The parent may come with or without its slash: "Hotkey" with record 2 gives "Hotkey/2/",
      // and "Slash/" with record 0 gives "Slash/0/".
      const bool slash = length > 0 && parent[length - 1] == '/';
      char buffer[300];
      tplsnprintf(buffer, sizeof(buffer), slash ? "%s%s/" : "%s/%s/", parent, name);
      path = buffer;
      return true;
    }
  }
  return false;
}

bool LHotKeysEnabled(const LHotKeySettingsReader& settings) {
  LStringLongTemplate<char> value;
  if (!settings.getValue || !settings.getValue(kHotKeyRecord, "Enabled", value) || !value.data) {
    return true;
  }
  // Only the exact text "0" switches hot keys off; an empty value or "00" leaves them on.
  return !(value.data[0] == '0' && value.data[1] == 0);
}

int LHotKeyEventHandler::RegisterStoredHotKeys(const LHotKeySettingsReader& settings) {
  LHotKeyEventHandlerAppLevel* appLevel = GetLiveAppLevel();
  LSettingsNumberedRecordIterator records(settings, kHotKeyRecord);
  int k = 0;
  while (records.Next()) {
    const int64_t code = LHotKeyReadNumber(settings, records.GetPath(), "Key");
    // A key of 0 registers nothing but still takes its id.
    if (appLevel && code > 0 && code <= 0xFFFFFFFF) {
      appLevel->Register(this, k, LKey(static_cast<uint32_t>(code), false));
    }
    // Counted even without a live list or a usable key, so records 0, 2 and 4 give ids 0, 1 and 2
    // whatever their keys hold.
    ++k;
  }
  return k;
}

void LHotKeyEventHandler::UnregisterStoredHotKeys(const LHotKeySettingsReader& settings) {
  LSettingsNumberedRecordIterator records(settings, kHotKeyRecord);
  int count = 0;
  while (records.Next()) {
    ++count;
  }
  LHotKeyEventHandlerAppLevel* appLevel = GetLiveAppLevel();
  for (int k = 0; appLevel && k < count; ++k) {
    appLevel->Unregister(this, k);
  }
}

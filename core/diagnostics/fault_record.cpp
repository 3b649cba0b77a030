/*
 * Turns a fault into four strings and passes them one by one through StoreValue, which updates the
 * copy in memory and then calls the installed writer. Every recording form ends in LRDFAULT(const
 * char*), so the fallback texts and the order of the values are settled there. Readers get single
 * values by key from the copy in memory, whatever the writer did.
 */
#include "core/diagnostics/fault_record.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/diagnostics/stack_walker.h"
#include "core/diagnostics/thread_data.h"
#include "core/settings/settings.h"
#include "core/text/format.h"
#include "core/base/string_long.h"
#include "core/text/utf.h"

namespace {

constexpr const char* kSection = "RDF";
// A key's position here is also the index of its value in Record::values; storing and reading both
// depend on it.
constexpr const char* kKeys[4] = {"ID", "Time", "Thread", "CallStack"};

std::atomic<LRDFaultStoreFunc> gStore{LRDFaultStoreInSettings};

// The last record, value by value (never freed: faults may be recorded
// during exit).
struct Record {
  std::mutex mutex;
  LStringLongTemplate<char> values[4];
  bool set = false;
};

Record& GetRecord() {
  static Record* record = new Record();
  return *record;
}

void StoreValue(int index, const char* value) {
  Record& record = GetRecord();
  {
    std::lock_guard<std::mutex> lock(record.mutex);
    record.values[index] = value;
    record.set = true;
  }
  // The writer is called with the mutex released, so it may read the record through
  // LRDFaultGetValue without deadlocking.
  gStore.load()(kSection, kKeys[index], value);
}

}  // namespace

void LRDFaultStoreInSettings(const char* section, const char* key, const char* value) {
  // A fault record that cannot be stored has nowhere else to go: it is told
  // on stderr, and the copy in memory stays.
  if (!LUserSettingSetString(section, key, value))
    fprintf(stderr, "The fault record %s/%s cannot be stored: %s\n", section, key, LSettingGetLastError());
}

void LRDFaultSetStore(LRDFaultStoreFunc store) { gStore.store(store ? store : LRDFaultStoreInSettings); }

void LRDFAULT(const char* text) {
  if (!text || !text[0]) text = "Unknown";
  const LDebugThreadData* entry = LDebugThreadFindData();
  // Just enough for "Unnamed" and its terminator; a longer thread name is cut.
  char thread[8];
  utf8strlcpy(thread, entry && entry->name[0] ? entry->name : "Unnamed", sizeof(thread));
  LStringLongTemplate<char> stack;
  LStackWalker walker;
  // A failed walk stores an empty call stack, so the key is still written and no older stack stays
  // beside the new text.
  if (!walker.GetCallStackString(stack, 6, nullptr, false)) stack.Empty();
  char timeText[32];
  tsprintf(timeText, "%lld", static_cast<long long>(time(nullptr)));
  StoreValue(0, text);
  StoreValue(1, timeText);
  StoreValue(2, thread);
  StoreValue(3, stack.GetText());
}

void LRDFAULT(const char* text, int number) { LRDFAULTF("%s: %d", text, number); }

void LRDFAULTF(const char* format, ...) {
  LStringLongTemplate<char> text(260);
  va_list args;
  va_start(args, format);
  vsprintf(text, format, args);
  va_end(args);
  LRDFAULT(text.GetText());
}

bool LRDFaultGetValue(const char* key, char* out) {
  // Emptied first, so that out is a valid string even when false is returned.
  out[0] = 0;
  Record& record = GetRecord();
  std::lock_guard<std::mutex> lock(record.mutex);
  if (!record.set) return false;
  for (int i = 0; i < 4; i++)
    if (strcmp(key, kKeys[i]) == 0) {
      utf8strlcpy(out, record.values[i].GetText(), 260);
      return true;
    }
  return false;
}

/*
 * Keeps the attached values in one map for the whole process, from object to key to value, behind
 * a single mutex. The forms without a key pass the default key on, and the pointer forms convert
 * to and from integers, so they all end in the same two functions. A stored 0 and a missing entry
 * read alike, which is why setting 0 erases.
 */
#include "core/os/associated_data.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// Only the address serves as the key; the value is not read.
const char g_defaultKey = 0;

// The lock guards values. No inner map is left empty, so the size of the outer map is the number
// of objects that carry values.
struct Store {
  std::mutex lock;
  // object -> (key -> value)
  std::map<const void*, std::map<const void*, uint64_t>> values;
};

Store& GetStore() {
  // Not being destroyed, the store can still be used by destructors that run at process exit.
  static Store* store = new Store;  // lives to the end of the process
  return *store;
}

}  // namespace

const void* LAssociatedData::GetDefaultKey() { return &g_defaultKey; }

void LAssociatedData::SetData(uint64_t value, const void* object) { SetData(value, object, &g_defaultKey); }

uint64_t LAssociatedData::GetData(const void* object) { return GetData(object, &g_defaultKey); }

void LAssociatedData::SetData(uint64_t value, const void* object, const void* key) {
  if (!object) return;
  Store& store = GetStore();
  std::lock_guard<std::mutex> hold(store.lock);
  if (value == 0) {
    auto found = store.values.find(object);
    if (found == store.values.end()) return;
    found->second.erase(key);
    if (found->second.empty()) store.values.erase(found);
    return;
  }
  store.values[object][key] = value;
}

uint64_t LAssociatedData::GetData(const void* object, const void* key) {
  if (!object) return 0;
  Store& store = GetStore();
  std::lock_guard<std::mutex> hold(store.lock);
  auto found = store.values.find(object);
  if (found == store.values.end()) return 0;
  auto entry = found->second.find(key);
  return entry == found->second.end() ? 0 : entry->second;
}

// A null pointer becomes 0 here and therefore removes the entry.
void LAssociatedData::SetDataDirect(void* value, const void* object, const void* key) {
  SetData(reinterpret_cast<uintptr_t>(value), object, key);
}

void* LAssociatedData::GetDataDirect(const void* object, const void* key) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(GetData(object, key)));
}

void LAssociatedData::RemoveAll(const void* object) {
  if (!object) return;
  Store& store = GetStore();
  std::lock_guard<std::mutex> hold(store.lock);
  store.values.erase(object);
}

uint64_t LAssociatedData::GetObjectCount() {
  Store& store = GetStore();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.values.size();
}

// Values attached to any object of ours under a key: a number, or a pointer
// to another object. Keys are the addresses of distinct static bytes; one
// value per object and key, a later set replacing the earlier one.
//
// The store does not own what a stored pointer points to. An object that
// carries values removes them all with RemoveAll before it is destroyed, so
// that a later object at the same address does not find them.
#pragma once

#include <cstdint>

class LAssociatedData {
 public:
  // The key of the forms without one.
  static const void* GetDefaultKey();

  // A null object makes the setters do nothing and the getters answer 0 or
  // null. Setting 0 (or a null pointer) removes the entry.
  static void SetData(uint64_t value, const void* object);
  static uint64_t GetData(const void* object);
  static void SetData(uint64_t value, const void* object, const void* key);
  static uint64_t GetData(const void* object, const void* key);
  static void SetDataDirect(void* value, const void* object, const void* key);
  static void* GetDataDirect(const void* object, const void* key);

  // Removes every value attached to the object.
  static void RemoveAll(const void* object);
  // Number of objects carrying values (for tests).
  static uint64_t GetObjectCount();
};

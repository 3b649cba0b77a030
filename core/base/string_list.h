// List of owned NUL-terminated strings. The item array always ends with a
// null slot, so it can be handed out as a null-terminated list.
//
// Growth: when count reaches capacity a new array of 8 * count + 8 slots is
// allocated (capacity 7, 63, 511, 4095, ...; the extra slot holds the null).
#pragma once

#include <cstdint>
#include <cstring>

template <typename T>
class LStringListTemplate;

// Frees every item of an item array, then the array itself.
void LFreeStringArray(char** items, uint64_t count);

template <>
class LStringListTemplate<char> {
 public:
  char** items = nullptr;
  uint64_t count = 0;
  uint64_t capacity = 0;

  LStringListTemplate() = default;
  LStringListTemplate(const LStringListTemplate& other) { AddAll(other); }
  LStringListTemplate& operator=(const LStringListTemplate& other) {
    if (this != &other) {
      RemoveAll();
      AddAll(other);
    }
    return *this;
  }
  LStringListTemplate(LStringListTemplate&& other) noexcept
      : items(other.items), count(other.count), capacity(other.capacity) {
    other.items = nullptr;
    other.count = 0;
    other.capacity = 0;
  }
  ~LStringListTemplate() { LFreeStringArray(items, count); }

  // Appends a new item of the given size whose first byte is 0 and returns
  // it for the caller to fill (bytes must be at least 1).
  char* AddNew(uint64_t bytes);
  // Appends a copy of text (null adds the empty text).
  void Add(const char* text);
  // Frees every item; the item array stays allocated with a null in slot 0.
  void RemoveAll();

  uint64_t GetCount() const { return count; }
  const char* GetAt(uint64_t i) const { return i < count ? items[i] : nullptr; }
  const char* operator[](uint64_t i) const { return GetAt(i); }

 private:
  void AddAll(const LStringListTemplate& other) {
    for (uint64_t i = 0; i < other.count; ++i) Add(other.items[i]);
  }
};

using LStringList = LStringListTemplate<char>;

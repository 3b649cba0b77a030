/*
 * Manages the item array of the string list: AddNew grows it and keeps a null after the last item,
 * Add copies text through AddNew, and RemoveAll empties the list but keeps the array.
 */
#include "core/base/string_list.h"

void LFreeStringArray(char** items, uint64_t count) {
  if (!items) return;
  for (uint64_t i = 0; i < count; ++i) delete[] items[i];
  delete[] items;
}

char* LStringListTemplate<char>::AddNew(uint64_t bytes) {
  if (count == capacity) {
    // From count 7 this gives 64 slots and capacity 63; the spare slot holds the null.
    uint64_t slots = 8 * count + 8;
    char** fresh = new char*[slots];
    if (items && count) memcpy(fresh, items, count * sizeof(char*));
    delete[] items;
    items = fresh;
    capacity = slots - 1;
  }
  char* item = new char[bytes ? bytes : 1];
  item[0] = 0;
  items[count++] = item;
  items[count] = nullptr;
  return item;
}

void LStringListTemplate<char>::Add(const char* text) {
  if (!text) text = "";
  uint64_t n = strlen(text);
  char* item = AddNew(n + 1);
  memcpy(item, text, n + 1);
}

void LStringListTemplate<char>::RemoveAll() {
  if (!items) return;
  for (uint64_t i = 0; i < count; ++i) delete[] items[i];
  count = 0;
  items[0] = nullptr;
}

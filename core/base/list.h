// Intrusive singly linked list: every item carries its own `next` pointer
// (a member `T* next`). An empty list has a null head. The list does not own
// its items unless the owner calls DeleteAll.
#pragma once

#include <cstdint>

template <typename T>
class LList {
 public:
  T* head = nullptr;

  LList() = default;
  LList(const LList&) = delete;
  LList& operator=(const LList&) = delete;

  bool IsEmpty() const { return head == nullptr; }

  void AddHead(T* item) {
    item->next = head;
    head = item;
  }

  void AddTail(T* item) {
    item->next = nullptr;
    if (!head) {
      head = item;
      return;
    }
    T* p = head;
    while (p->next) p = p->next;
    p->next = item;
  }

  // Unlinks item; returns false when it is not in the list.
  bool Remove(T* item) {
    T** link = &head;
    while (*link) {
      if (*link == item) {
        *link = item->next;
        item->next = nullptr;
        return true;
      }
      link = &(*link)->next;
    }
    return false;
  }

  // Unlinks and returns the first item (null when empty).
  T* RemoveHead() {
    T* item = head;
    if (item) {
      head = item->next;
      item->next = nullptr;
    }
    return item;
  }

  bool Contains(const T* item) const {
    for (const T* p = head; p; p = p->next)
      if (p == item) return true;
    return false;
  }

  uint64_t GetCount() const {
    uint64_t n = 0;
    for (const T* p = head; p; p = p->next) ++n;
    return n;
  }

  // Deletes every item and empties the list.
  void DeleteAll() {
    while (T* item = RemoveHead()) delete item;
  }

  // Calls f(item) for each item; f may unlink or delete the current item.
  template <typename F>
  void ForEach(F f) {
    T* p = head;
    while (p) {
      T* next = p->next;
      f(p);
      p = next;
    }
  }
};

// Map held as a linked list of key/value nodes (small maps: timer ids to
// timers and the like). Lookups are linear. Values are owned copies.
#pragma once

#include <cstdint>
#include <new>

#include "core/base/list.h"

template <typename K, typename V>
class LMap {
 public:
  struct Node {
    Node* next = nullptr;
    K key;
    V value;
  };

  LList<Node> nodes;

  LMap() = default;
  LMap(const LMap&) = delete;
  LMap& operator=(const LMap&) = delete;
  ~LMap() { nodes.DeleteAll(); }

  // Sets the value of key (replacing an existing one). Returns false when
  // the allocation fails.
  bool SetAt(const K& key, const V& value) {
    if (Node* n = FindNode(key)) {
      n->value = value;
      return true;
    }
    Node* n = new (std::nothrow) Node;
    if (!n) return false;
    n->key = key;
    n->value = value;
    nodes.AddHead(n);
    return true;
  }

  // The value of key, or null.
  V* Lookup(const K& key) {
    Node* n = FindNode(key);
    return n ? &n->value : nullptr;
  }
  bool Lookup(const K& key, V* value) const {
    for (const Node* n = nodes.head; n; n = n->next)
      if (n->key == key) {
        if (value) *value = n->value;
        return true;
      }
    return false;
  }

  bool RemoveKey(const K& key) {
    Node* n = FindNode(key);
    if (!n) return false;
    nodes.Remove(n);
    delete n;
    return true;
  }

  void RemoveAll() { nodes.DeleteAll(); }
  uint64_t GetCount() const { return nodes.GetCount(); }
  bool IsEmpty() const { return nodes.IsEmpty(); }

  template <typename F>
  void ForEach(F f) {
    nodes.ForEach([&](Node* n) { f(n->key, n->value); });
  }

 private:
  Node* FindNode(const K& key) {
    for (Node* n = nodes.head; n; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }
};

// Sorted map from text keys to owned text values, held in a red-black tree
// ordered by the bytes of the keys (strcmp; a null key is the empty text).
// SetAt replaces the value of an existing key; Add always inserts, so equal
// keys can repeat (collecting to the right of older ones). Holds XML
// attributes, URL query parameters and other name/value sets.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/base/rb_tree.h"
#include "core/base/string_long.h"

// Key of the text map: laid out like a long string, an exact-size copy.
template <typename T>
class LStringLongKeyTemplate : public LStringLongTemplate<T> {
 public:
  using LStringLongTemplate<T>::LStringLongTemplate;
  using LStringLongTemplate<T>::operator=;
};

template <typename T>
class LHashTableTemplate;

template <>
class LHashTableTemplate<char> {
 public:
  using Tree = LRBTree<LStringLongKeyTemplate<char>, LStringLongTemplate<char>>;
  using Node = Tree::Node;

  Tree tree;

  LHashTableTemplate() = default;
  LHashTableTemplate(const LHashTableTemplate& other) { CopyFrom(other); }
  LHashTableTemplate& operator=(const LHashTableTemplate& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }

  Node* Find(const char* key) const;
  // The value text of key (the empty text when the value string has no
  // buffer); fallback when the key is missing or has no value.
  const char* Lookup(const char* key, const char* fallback) const;
  // Takes ownership of value (may be null); replaces the value of an
  // existing key, otherwise inserts a new node.
  void SetAt(const char* key, LStringLongTemplate<char>* value);
  // Copies value into a new value string and sets it.
  void SetAt(const char* key, const char* value);
  // Takes ownership of value and always inserts a new node.
  void Add(const char* key, LStringLongTemplate<char>* value);
  void Add(const char* key, const char* value);
  // Removes the node of key (the first met, for repeated keys); returns
  // false when there is none.
  bool RemoveKey(const char* key);
  void RemoveAll() { tree.DeleteAll(); }

  bool IsEmpty() const { return tree.root == nullptr; }
  uint64_t GetCount() const { return tree.GetCount(); }
  // In-order walk in ascending byte order of the keys.
  Node* First() const { return tree.First(); }
  static Node* Next(Node* n) { return Tree::Next(n); }

 private:
  void CopyFrom(const LHashTableTemplate& other);
};

using LHashTable = LHashTableTemplate<char>;

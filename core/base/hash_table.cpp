/*
 * Finds, replaces and inserts text keys through one strcmp comparison that reads a null key as
 * empty text. The overloads taking plain text build a heap copy and pass it to those that take
 * ownership. SetAt searches first and falls through to Add, which inserts without searching for an
 * equal key.
 */
#include "core/base/hash_table.h"

#include <new>

namespace {
// Sign of node key versus key.
inline int CompareNode(const LHashTableTemplate<char>::Node* n, const char* key) {
  return strcmp(n->key.GetText(), key ? key : "");
}

LStringLongTemplate<char>* CopyValue(const char* value) {
  return new LStringLongTemplate<char>(value ? value : "");
}
}  // namespace

LHashTableTemplate<char>::Node* LHashTableTemplate<char>::Find(const char* key) const {
  return tree.FindWith([key](const Node* n) { return CompareNode(n, key); });
}

const char* LHashTableTemplate<char>::Lookup(const char* key, const char* fallback) const {
  Node* n = Find(key);
  if (!n || !n->value) return fallback;
  return n->value->GetText();
}

void LHashTableTemplate<char>::SetAt(const char* key, LStringLongTemplate<char>* value) {
  if (Node* n = Find(key)) {
    // The node itself stays, so pointers to it remain valid, while text obtained earlier from
    // Lookup for this key does not.
    delete n->value;
    n->value = value;
    return;
  }
  Add(key, value);
}

void LHashTableTemplate<char>::SetAt(const char* key, const char* value) { SetAt(key, CopyValue(value)); }

void LHashTableTemplate<char>::Add(const char* key, LStringLongTemplate<char>* value) {
  Node* fresh = new Node;
  fresh->key = key ? key : "";
  fresh->value = value;
  tree.InsertWith(fresh, [key](const Node* n) { return CompareNode(n, key); });
}

void LHashTableTemplate<char>::Add(const char* key, const char* value) { Add(key, CopyValue(value)); }

bool LHashTableTemplate<char>::RemoveKey(const char* key) {
  Node* n = Find(key);
  if (!n) return false;
  tree.Delete(n);
  return true;
}

void LHashTableTemplate<char>::CopyFrom(const LHashTableTemplate& other) {
  // Nodes are visited in key order and each value is duplicated, so the two maps share no value
  // strings; a null value stays null.
  for (Node* n = other.First(); n; n = Next(n))
    Add(n->key.GetText(), n->value ? new LStringLongTemplate<char>(*n->value) : nullptr);
}

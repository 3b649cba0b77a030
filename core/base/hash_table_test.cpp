/*
 * Exercises the text map against standard containers and checks the shape of its tree directly.
 * The random tests apply the same operation to the map and to a reference container, compare the
 * outcomes, and run ExpectValidTree at intervals and at the end. The remaining tests pin down
 * small cases by hand: balancing, replacement against duplication, null handling and byte order.
 * Generators have fixed seeds, so a failing sequence can be repeated.
 */
#include "core/base/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Node = LHashTable::Node;

// Checks every red-black invariant; returns the black height of the subtree.
int CheckSubtree(const Node* n, const Node* parent, int* failures) {
  // A missing child counts as a black leaf of height 1, so a node with one child is still compared
  // on both sides.
  if (!n) return 1;
  if (n->parent != parent) ++*failures;
  if (n->colour != kLRBTreeRed && n->colour != kLRBTreeBlack) ++*failures;
  if (n->colour == kLRBTreeRed) {
    if ((n->left && n->left->colour == kLRBTreeRed) || (n->right && n->right->colour == kLRBTreeRed))
      ++*failures;
  }
  // Equality is accepted on both sides, because balancing three equal keys leaves one of them to
  // the left. Only direct children are compared here; the walk in ExpectValidTree covers the order
  // of the whole tree.
  if (n->left && strcmp(n->left->key.GetText(), n->key.GetText()) > 0) ++*failures;
  if (n->right && strcmp(n->right->key.GetText(), n->key.GetText()) < 0) ++*failures;
  int lh = CheckSubtree(n->left, n, failures);
  int rh = CheckSubtree(n->right, n, failures);
  // Each path down must pass the same number of black nodes. A lone black root gets 1 from both
  // sides and returns 2.
  if (lh != rh) ++*failures;
  return lh + (n->colour == kLRBTreeBlack ? 1 : 0);
}

void ExpectValidTree(const LHashTable& map) {
  int failures = 0;
  if (map.tree.root) {
    EXPECT_EQ(map.tree.root->colour, kLRBTreeBlack);
    EXPECT_EQ(map.tree.root->parent, nullptr);
  }
  CheckSubtree(map.tree.root, nullptr, &failures);
  EXPECT_EQ(failures, 0);
  // In-order walk is sorted.
  const char* previous = nullptr;
  for (Node* n = map.First(); n; n = LHashTable::Next(n)) {
    if (previous) {
      EXPECT_LE(strcmp(previous, n->key.GetText()), 0);
    }
    // Points into the node's own key, which is valid because the map does not change during the
    // walk.
    previous = n->key.GetText();
  }
}

std::vector<std::string> Walk(const LHashTable& map) {
  std::vector<std::string> keys;
  for (Node* n = map.First(); n; n = LHashTable::Next(n)) keys.push_back(n->key.GetText());
  return keys;
}

TEST(HashTable, RandomInsertsAndDeletesKeepRedBlackInvariants) {
  std::mt19937 rng(12345);
  LHashTable map;
  std::map<std::string, std::string> reference;
  for (int step = 0; step < 6000; ++step) {
    // With only 800 possible keys over 6000 steps, keys come up again often, so replacements and
    // successful removals both occur many times.
    std::string key = "k" + std::to_string(rng() % 800);
    if (rng() % 3 == 0) {
      bool removed = map.RemoveKey(key.c_str());
      // std::map::erase returns the number of erased entries, 1 or 0, which must agree with what
      // RemoveKey reports.
      EXPECT_EQ(removed, reference.erase(key) == 1) << key;
    } else {
      std::string value = std::to_string(step);
      map.SetAt(key.c_str(), value.c_str());
      reference[key] = value;
    }
    if (step % 97 == 0) ExpectValidTree(map);
  }
  ExpectValidTree(map);
  ASSERT_EQ(map.GetCount(), reference.size());
  // The null fallback makes a missing key fail the comparison instead of passing as some text.
  for (const auto& [k, v] : reference) EXPECT_STREQ(map.Lookup(k.c_str(), nullptr), v.c_str());
  // Empty the map through removals, checking on the way.
  std::vector<std::string> keys;
  for (const auto& kv : reference) keys.push_back(kv.first);
  // Random order makes the removals hit leaves, inner nodes and the root, not just one edge of the
  // tree.
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(map.RemoveKey(keys[i].c_str()));
    if (i % 31 == 0) ExpectValidTree(map);
  }
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_FALSE(map.RemoveKey("k1"));
}

TEST(HashTable, RepeatedKeysFromAddSurviveRemovals) {
  std::mt19937 rng(777);
  LHashTable map;
  std::multiset<std::string> reference;
  for (int step = 0; step < 3000; ++step) {
    std::string key = std::string(1, (char)('a' + rng() % 20));
    if (rng() % 2 == 0 && !reference.empty()) {
      bool removed = map.RemoveKey(key.c_str());
      auto it = reference.find(key);
      EXPECT_EQ(removed, it != reference.end());
      // Erasing by iterator drops a single copy, as RemoveKey does; erasing by key would drop all
      // the equal ones.
      if (it != reference.end()) reference.erase(it);
    } else {
      map.Add(key.c_str(), key.c_str());
      reference.insert(key);
    }
    if (step % 101 == 0) ExpectValidTree(map);
  }
  ExpectValidTree(map);
  std::vector<std::string> expected(reference.begin(), reference.end());
  EXPECT_EQ(Walk(map), expected);
}

TEST(HashTable, ThreeAscendingKeysBalanceAroundTheMiddle) {
  LHashTable map;
  map.SetAt("a", "1");
  map.SetAt("b", "2");
  // The third ascending key would hang as a red node under the red "b", so the tree must rotate
  // and make "b" the black root.
  map.SetAt("c", "3");
  const Node* root = map.tree.root;
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->key.GetText(), "b");
  EXPECT_EQ(root->colour, kLRBTreeBlack);
  ASSERT_NE(root->left, nullptr);
  ASSERT_NE(root->right, nullptr);
  EXPECT_STREQ(root->left->key.GetText(), "a");
  EXPECT_STREQ(root->right->key.GetText(), "c");
  EXPECT_EQ(root->left->colour, kLRBTreeRed);
  EXPECT_EQ(root->right->colour, kLRBTreeRed);
}

TEST(HashTable, SetAtReplacesValueInPlaceAddKeepsDuplicates) {
  LHashTable map;
  map.SetAt("x", "1");
  map.SetAt("y", "2");
  Node* before = map.Find("x");
  map.SetAt("x", "3");
  // Compares node addresses: replacing a value must keep the node, not delete and reinsert it.
  EXPECT_EQ(map.Find("x"), before);
  EXPECT_STREQ(map.Lookup("x", nullptr), "3");
  EXPECT_EQ(map.GetCount(), 2u);
  map.Add("x", "4");
  EXPECT_EQ(map.GetCount(), 3u);
  EXPECT_EQ(Walk(map), (std::vector<std::string>{"x", "x", "y"}));
  ExpectValidTree(map);
}

TEST(HashTable, LookupFallbacksAndNullValues) {
  LHashTable map;
  static const char kFallback[] = "fallback";
  // EXPECT_EQ on the pointers proves that the fallback itself comes back, not a copy of its text.
  EXPECT_EQ(map.Lookup("missing", kFallback), kFallback);
  // The cast picks the overload that takes ownership; a bare nullptr would fit both overloads.
  map.SetAt("none", (LStringLongTemplate<char>*)nullptr);
  EXPECT_EQ(map.Lookup("none", kFallback), kFallback);
  map.SetAt("empty", new LStringLongTemplate<char>());
  EXPECT_STREQ(map.Lookup("empty", kFallback), "");
  map.SetAt(nullptr, "null key");
  EXPECT_STREQ(map.Lookup("", nullptr), "null key");
}

TEST(HashTable, WalkIsByteOrder) {
  LHashTable map;
  map.SetAt("B", "1");
  map.SetAt("a", "2");
  map.SetAt("A", "3");
  EXPECT_EQ(Walk(map), (std::vector<std::string>{"A", "B", "a"}));
  LHashTable copy(map);
  EXPECT_EQ(Walk(copy), Walk(map));
  EXPECT_STREQ(copy.Lookup("a", nullptr), "2");
}

}  // namespace

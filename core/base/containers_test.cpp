/*
 * Exercises the vector, list, map and the two owning pointers, one behaviour per test. Each test
 * builds its own container, so none depends on another. The pointer tests count live objects in a
 * static counter, which must be back at 0 once the owners' scope has ended.
 */
#include <gtest/gtest.h>

#include "core/base/counted_ptr.h"
#include "core/base/list.h"
#include "core/base/map.h"
#include "core/base/ptr.h"
#include "core/base/vector.h"

namespace {

TEST(Vector, SetSizeGrowsByDoubling) {
  LVector<int> v;
  struct Step {
    // The steps run on one vector, so their order matters. Growth takes the larger of the double
    // and the request: from 4 to 5 gives 8, but 17 is more than twice 8 and gives exactly 17; 18
    // then gives 34.
    uint64_t size, capacity;
  } steps[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {17, 17}, {18, 34}};
  for (const Step& s : steps) {
    ASSERT_TRUE(v.SetSize(s.size));
    EXPECT_EQ(v.size, s.size);
    EXPECT_EQ(v.capacity, s.capacity) << "size " << s.size;
  }
}

TEST(Vector, SetCapacityBelowSizeDropsTail) {
  LVector<int> v;
  for (int i = 0; i < 10; ++i) v.Add(i);
  ASSERT_TRUE(v.SetCapacity(4));
  EXPECT_EQ(v.size, 4u);
  EXPECT_EQ(v.capacity, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], i);
  ASSERT_TRUE(v.SetCapacity(0));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.size, 0u);
}

TEST(Vector, CopyAndRemoveAt) {
  LVector<int> v;
  for (int i = 0; i < 5; ++i) v.Add(i * 10);
  LVector<int> copy(v);
  copy.RemoveAt(1);
  ASSERT_EQ(copy.size, 4u);
  // Removing index 1 moved 20 into its place in the copy, while v keeps its 10 because the storage
  // is not shared.
  EXPECT_EQ(copy[1], 20);
  EXPECT_EQ(v[1], 10);
}

struct Item {
  Item* next = nullptr;
  int id;
  explicit Item(int i) : id(i) {}
};

TEST(List, AddRemoveAndDelete) {
  LList<Item> list;
  EXPECT_TRUE(list.IsEmpty());
  Item* a = new Item(1);
  Item* b = new Item(2);
  Item* c = new Item(3);
  list.AddTail(a);
  list.AddTail(b);
  list.AddHead(c);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.head, c);
  EXPECT_TRUE(list.Remove(a));
  EXPECT_FALSE(list.Remove(a));
  EXPECT_FALSE(list.Contains(a));
  // With a gone from the order c, a, b, its neighbours must be linked to each other.
  EXPECT_EQ(c->next, b);
  // Remove only unlinks the item, so the test deletes it; DeleteAll then frees b and c.
  delete a;
  list.DeleteAll();
  EXPECT_TRUE(list.IsEmpty());
}

TEST(Map, SetLookupRemove) {
  LMap<int, int> map;
  map.SetAt(5, 50);
  map.SetAt(6, 60);
  map.SetAt(5, 55);
  EXPECT_EQ(map.GetCount(), 2u);
  ASSERT_NE(map.Lookup(5), nullptr);
  // Setting an existing key replaces its value, which is why the count above is 2 after three
  // calls.
  EXPECT_EQ(*map.Lookup(5), 55);
  EXPECT_TRUE(map.RemoveKey(5));
  EXPECT_EQ(map.Lookup(5), nullptr);
  EXPECT_FALSE(map.RemoveKey(5));
}

struct Tracked {
  static int alive;
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(Ptr, DeletesWithOwnerAndOnReplace) {
  {
    LPtr<Tracked> p(new Tracked);
    EXPECT_EQ(Tracked::alive, 1);
    p.Set(new Tracked);
    // Two objects have been created by now, so a count of 1 shows that Set deleted the first.
    EXPECT_EQ(Tracked::alive, 1);
    // Detach hands the object to the caller without deleting it, hence the explicit delete below.
    Tracked* raw = p.Detach();
    EXPECT_EQ(Tracked::alive, 1);
    delete raw;
    p.Set(new Tracked);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

struct Counted : LCountedObject {
  static int alive;
  Counted() { ++alive; }
  ~Counted() override { --alive; }
};
int Counted::alive = 0;

TEST(CountedPtr, LastReleaseDeletes) {
  {
    LCountedPtr<Counted> a(new Counted);
    {
      LCountedPtr<Counted> b = a;
      EXPECT_EQ(a->GetRefCount(), 2);
      LCountedPtr<Counted> c;
      c = b;
      EXPECT_EQ(a->GetRefCount(), 3);
    }
    // b and c gave back their references at the end of the inner block.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace

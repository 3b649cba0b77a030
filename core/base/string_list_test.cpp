/*
 * Pins the list's growth steps, its closing null and its ownership of items, reading the public
 * fields directly to see when the array moves.
 */
#include "core/base/string_list.h"

#include <gtest/gtest.h>

namespace {

TEST(StringList, GrowthAndNullTerminator) {
  LStringList list;
  EXPECT_EQ(list.items, nullptr);
  list.Add("0");
  EXPECT_EQ(list.capacity, 7u);
  char** first = list.items;
  for (int i = 1; i < 7; ++i) list.Add("x");
  EXPECT_EQ(list.items, first);  // the fifth .. seventh adds do not move the array
  list.Add("8th");
  // The new array is allocated before the old one is freed, so the two addresses must differ.
  EXPECT_NE(list.items, first);
  EXPECT_EQ(list.capacity, 63u);
  EXPECT_EQ(list.count, 8u);
  EXPECT_STREQ(list.items[7], "8th");
  EXPECT_EQ(list.items[8], nullptr);
  for (int i = 8; i < 63; ++i) list.Add("y");
  EXPECT_EQ(list.capacity, 63u);
  // The 64th add finds count equal to capacity at 63 and allocates 8 * 63 + 8 = 512 slots.
  list.Add("z");
  EXPECT_EQ(list.capacity, 511u);
  EXPECT_EQ(list.items[64], nullptr);
}

TEST(StringList, AddNewAndRemoveAll) {
  LStringList list;
  char* item = list.AddNew(16);
  EXPECT_EQ(item[0], 0);
  strcpy(item, "filled");
  EXPECT_STREQ(list[0], "filled");
  char** array = list.items;
  list.RemoveAll();
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.items, array);
  EXPECT_EQ(list.items[0], nullptr);
  LStringList never;
  never.RemoveAll();
  EXPECT_EQ(never.items, nullptr);
}

TEST(StringList, CopyIsDeep) {
  LStringList a;
  a.Add("one");
  a.Add("two");
  LStringList b(a);
  // Each list frees its own items, so a shared pointer here would be deleted twice.
  EXPECT_NE(b.items[0], a.items[0]);
  EXPECT_STREQ(b[1], "two");
}

}  // namespace

/*
 * Checks that values stay apart by object and by key, that zero and null remove them, and that
 * threads can set values at the same time. The store is shared by the whole process, so each test
 * removes what it set before it expects an object count of 0.
 */
#include "core/os/associated_data.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
// Both bytes are 0; their different addresses make them two keys.
const char kKeyA = 0;
const char kKeyB = 0;
}  // namespace

TEST(AssociatedData, ValuesPerObjectAndKey) {
  int first = 0, second = 0;
  EXPECT_EQ(LAssociatedData::GetData(&first), 0u);
  LAssociatedData::SetData(41, &first);
  LAssociatedData::SetData(7, &first, &kKeyA);
  LAssociatedData::SetData(8, &first, &kKeyB);
  LAssociatedData::SetData(9, &second, &kKeyA);
  EXPECT_EQ(LAssociatedData::GetData(&first), 41u);
  EXPECT_EQ(LAssociatedData::GetData(&first, LAssociatedData::GetDefaultKey()), 41u);
  EXPECT_EQ(LAssociatedData::GetData(&first, &kKeyA), 7u);
  EXPECT_EQ(LAssociatedData::GetData(&first, &kKeyB), 8u);
  EXPECT_EQ(LAssociatedData::GetData(&second, &kKeyA), 9u);
  // The same key on the other object must not show through.
  EXPECT_EQ(LAssociatedData::GetData(&second, &kKeyB), 0u);

  // A later set replaces; 0 removes.
  LAssociatedData::SetData(0xFFFFFFFFFFFFFFFFull, &first, &kKeyA);
  // All 64 bits must come back unchanged.
  EXPECT_EQ(LAssociatedData::GetData(&first, &kKeyA), 0xFFFFFFFFFFFFFFFFull);
  LAssociatedData::SetData(0, &first, &kKeyA);
  EXPECT_EQ(LAssociatedData::GetData(&first, &kKeyA), 0u);
  // Removing one key leaves the object's other keys in place.
  EXPECT_EQ(LAssociatedData::GetData(&first, &kKeyB), 8u);

  LAssociatedData::RemoveAll(&first);
  LAssociatedData::RemoveAll(&second);
  EXPECT_EQ(LAssociatedData::GetData(&first), 0u);
  EXPECT_EQ(LAssociatedData::GetData(&first, &kKeyB), 0u);
  EXPECT_EQ(LAssociatedData::GetObjectCount(), 0u);
}

TEST(AssociatedData, ObjectsDirectAndNull) {
  int owner = 0, target = 0;
  LAssociatedData::SetDataDirect(&target, &owner, &kKeyA);
  EXPECT_EQ(LAssociatedData::GetDataDirect(&owner, &kKeyA), &target);
  EXPECT_EQ(LAssociatedData::GetDataDirect(&owner, &kKeyB), nullptr);
  LAssociatedData::SetDataDirect(nullptr, &owner, &kKeyA);
  EXPECT_EQ(LAssociatedData::GetDataDirect(&owner, &kKeyA), nullptr);
  // Removing the last value must drop the object too, without a call to RemoveAll.
  EXPECT_EQ(LAssociatedData::GetObjectCount(), 0u);

  LAssociatedData::SetData(5, nullptr, &kKeyA);
  LAssociatedData::SetDataDirect(&target, nullptr, &kKeyA);
  EXPECT_EQ(LAssociatedData::GetData(nullptr, &kKeyA), 0u);
  EXPECT_EQ(LAssociatedData::GetDataDirect(nullptr, &kKeyA), nullptr);
  EXPECT_EQ(LAssociatedData::GetObjectCount(), 0u);
}

TEST(AssociatedData, ThreadsSetTheirOwnObjects) {
  constexpr int kThreads = 4, kObjects = 500;
  // Sized in full before the threads start, so the element addresses used as objects do not move.
  std::vector<std::vector<int>> objects(kThreads, std::vector<int>(kObjects));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      // Each value is unique: thread 1 starts at 1 * 500 + 0 + 1 = 501. The added 1 keeps the very
      // first value from being 0, which would remove instead of set.
      for (int i = 0; i < kObjects; i++) LAssociatedData::SetData(static_cast<uint64_t>(t * kObjects + i + 1), &objects[t][i], &kKeyA);
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kObjects; i++) {
      EXPECT_EQ(LAssociatedData::GetData(&objects[t][i], &kKeyA), static_cast<uint64_t>(t * kObjects + i + 1));
      LAssociatedData::RemoveAll(&objects[t][i]);
    }
  EXPECT_EQ(LAssociatedData::GetObjectCount(), 0u);
}

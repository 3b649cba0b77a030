/*
 * Checks that each change answers the value it produced, with no stop at zero, and that concurrent
 * changes are not lost.
 */
#include "core/threads/atomic_counter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(AtomicCounter, IncrementAndDecrementAnswerTheNewValue) {
  LAtomicCounter counter;
  EXPECT_EQ(counter.Get(), 0);
  EXPECT_EQ(counter.Increment(), 1);
  EXPECT_EQ(counter.Increment(), 2);
  EXPECT_EQ(counter.Decrement(), 1);
  EXPECT_EQ(counter.Decrement(), 0);
  EXPECT_EQ(counter.Decrement(), -1);
}

TEST(AtomicCounter, ChangesFromManyThreadsAreNotLost) {
  LAtomicCounter counter(5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < 100000; ++i) {
        if (t % 2 == 0) {
          counter.Increment();
        } else {
          counter.Increment();
          counter.Decrement();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Threads 0 and 2 each add 100000 while 1 and 3 cancel themselves out, so the start of 5 ends at
  // 200005.
  EXPECT_EQ(counter.Get(), 5 + 2 * 100000);
}

// The process-wide credit list.
#include "core/credits/credit_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(AboutCredits, RegistersOnceInOrderAndCopiesSafely) {
  // The list is shared by the whole process and cannot be emptied, so every count and index here
  // is relative to what was registered before.
  const int before = LAboutGetCreditCount();
  LAboutRegisterCredit("First credit\r\nline two", 1);
  LAboutRegisterCredit("Second credit", 2);
  LAboutRegisterCredit("First credit\r\nline two", 7);  // the same text again
  LAboutRegisterCredit("", 3);
  LAboutRegisterCredit(nullptr, 3);
  ASSERT_EQ(LAboutGetCreditCount(), before + 2);
  char text[64];
  uint32_t flags = 0;
  ASSERT_TRUE(LAboutGetCredit(before, text, sizeof(text), &flags));
  EXPECT_STREQ(text, "First credit\r\nline two");
  EXPECT_EQ(flags, 1u);
  ASSERT_TRUE(LAboutGetCredit(before + 1, text, sizeof(text), &flags));
  EXPECT_STREQ(text, "Second credit");
  EXPECT_EQ(flags, 2u);
  // Cut to the buffer, never past it.
  char small[7];
  // Seven bytes are filled but only 6 are offered: five characters and the terminator take indexes
  // 0 to 5, and the 'x' left at index 6 proves the limit.
  memset(small, 'x', sizeof(small));
  ASSERT_TRUE(LAboutGetCredit(before + 1, small, 6));
  EXPECT_STREQ(small, "Secon");
  EXPECT_EQ(small[6], 'x');
  EXPECT_FALSE(LAboutGetCredit(before + 2, text, sizeof(text)));
  EXPECT_FALSE(LAboutGetCredit(-1, text, sizeof(text)));
  EXPECT_FALSE(LAboutGetCredit(before, text, 0));
}

TEST(AboutCredits, ThreadsRegisterTogether) {
  const int before = LAboutGetCreditCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      // The 200 calls make 50 texts: i % 25 gives 25 numbers, and the two even threads repeat each
      // other's texts, as do the two odd ones.
      for (int i = 0; i < 50; i++)
        LAboutRegisterCredit(("credit " + std::to_string(i % 25) + (t % 2 ? " odd" : " even")).c_str(), 0);
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(LAboutGetCreditCount(), before + 50);
}

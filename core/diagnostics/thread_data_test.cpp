/*
 * Checks the thread table through real threads, since an entry belongs to the thread that asks and
 * a fresh thread starts without one. The first test follows names from registration through
 * renaming to the kernel's own copy. The second fills the table, lets one more thread ask, and
 * reads the stack header which that thread gets. The threads free their entries before they end,
 * because the table is shared by the whole process and the second test needs all 64 slots free.
 */
#include "core/diagnostics/thread_data.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/stack_walker.h"

namespace {

// Linux thread names take at most 16 bytes with their NUL, so this buffer holds a whole one.
std::string KernelName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(DebugThreadData, NamesAreCutToFourCharactersAndReachTheKernel) {
  std::thread([] {
    EXPECT_EQ(LDebugThreadFindData(), nullptr);
    LDebugThreadSetName("none");  // no entry: nothing happens
    EXPECT_EQ(LDebugThreadFindData(), nullptr);

    LDebugThreadDataStartThread("ENCODER");
    LDebugThreadData* entry = LDebugThreadFindData();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "ENCO");
    EXPECT_EQ(entry->threadId.load(), LDebugGetThreadId());
    EXPECT_STREQ(entry->lastDialog, "");
    EXPECT_EQ(KernelName(), "ENCO");

    LDebugThreadSetName("AUDIOXX");
    EXPECT_STREQ(entry->name, "AUDI");
    EXPECT_EQ(KernelName(), "AUDI");
    // A character is not split: "ab" and a two-byte character fit, the next
    // one would not.
    LDebugThreadSetName("ab\xc3\xa9\xc3\xa9");
    EXPECT_STREQ(entry->name, "ab\xc3\xa9");
    // One byte and a three-byte character also make exactly 4 bytes, and the fifth byte starts a
    // new character, so the cut does not move back.
    LDebugThreadSetName("a\xe2\x82\xac\xe2\x82\xac");
    EXPECT_STREQ(entry->name, "a\xe2\x82\xac");
    LDebugThreadDataEndThread();
    EXPECT_EQ(LDebugThreadFindData(), nullptr);
  }).join();

  std::thread([] {
    LDebugThreadDataStartThread(nullptr);
    LDebugThreadData* entry = LDebugThreadFindData();
    ASSERT_NE(entry, nullptr);
    char expected[8];
    snprintf(expected, sizeof(expected), "%.4d", LDebugGetThreadId() % 10000);
    EXPECT_STREQ(entry->name, expected);
    LDebugThreadDataEndThread();
  }).join();
}

TEST(DebugThreadData, The65thThreadGetsNoEntryAndIsNamedByIdInStacks) {
  std::mutex mutex;
  std::condition_variable changed;
  int registered = 0;
  bool release = false;
  std::vector<int> withEntry(65, -1);
  std::string header;
  int lastId = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 65; i++) {
    threads.emplace_back([&, i] {
      std::unique_lock<std::mutex> lock(mutex);
      // One after another, so that the 65th is the last to ask.
      changed.wait(lock, [&] { return registered == i; });
      LDebugThreadDataStartThread(("T" + std::to_string(i)).c_str());
      withEntry[i] = LDebugThreadFindData() != nullptr;
      if (i == 64) {
        LStringLongTemplate<char> text;
        LStackWalker walker;
        walker.GetCallStackString(text, 2, nullptr, true);
        header = text.GetText();
        lastId = LDebugGetThreadId();
      }
      // Counted with the mutex held; the wait below releases it, which lets the next thread go on
      // while this one keeps its entry.
      registered++;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      // For the 65th thread this finds no entry and does nothing.
      LDebugThreadDataEndThread();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return registered == 65; });
    release = true;
    changed.notify_all();
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 64; i++) EXPECT_EQ(withEntry[i], 1) << i;
  EXPECT_EQ(withEntry[64], 0);
  // The count stays at 64 though these threads have freed their entries, since it is not lowered
  // when a thread ends.
  EXPECT_EQ(LDebugThreadDataGetCount(), kLDebugThreadDataMax);
  EXPECT_NE(header.find("Stack Dump Begin for Thread ID: " + std::to_string(lastId) + "\n"), std::string::npos)
      << header;

  // Freed entries are used again.
  std::thread([] {
    LDebugThreadDataStartThread("BACK");
    ASSERT_NE(LDebugThreadFindData(), nullptr);
    EXPECT_STREQ(LDebugThreadFindData()->name, "BACK");
    LDebugThreadDataEndThread();
  }).join();
  EXPECT_EQ(LDebugThreadDataGetCount(), kLDebugThreadDataMax);
}

}  // namespace

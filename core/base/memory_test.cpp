#include "core/base/memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

int g_queries = 0;
uint64_t FreeHeap1500000() {
  ++g_queries;
  return 1500000;
}

TEST(Memory, LargeArrayNewChecksOnlyLargeRequests) {
  LMemorySetFreeHeapQuery(FreeHeap1500000);
  g_queries = 0;
  void* p = LMemoryLargeArrayNew(1000000);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(g_queries, 0);
  LMemoryLargeArrayDelete(p);
  EXPECT_EQ(LMemoryLargeArrayNew(1000001), nullptr);
  EXPECT_EQ(g_queries, 1);
  LMemorySetFreeHeapQuery(nullptr);
  LMemoryLargeArrayDelete(nullptr);
}

TEST(Memory, RealQueriesReadProc) {
  uint64_t total = LMemoryGetPhysicalMemorySize();
  EXPECT_GT(total, 16ull << 20);
  uint64_t available = LMemoryGetAvailableVirtualMemorySize();
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
  uint64_t freeRegion = LMemoryGetLargestFreeRegionSize();
  EXPECT_GT(freeRegion, 0u);
  // Each query reads the figures afresh, and other processes change them
  // between reads: only bounds that hold at every moment are checked.
  EXPECT_LE(freeRegion, total);
  EXPECT_LE(LMemoryGetFreeHeapSize(), total);
  // A 4 MB request on a machine with memory to spare succeeds.
  void* p = LMemoryLargeArrayNew(4 << 20);
  EXPECT_NE(p, nullptr);
  LMemoryLargeArrayDelete(p);
  void* a = LMemoryAlignedNew(100, 64);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((uintptr_t)a % 16, 0u);
  LMemoryAlignedDelete(a);
}

TEST(Memory, ProcFieldParsing) {
  char path[] = "/tmp/movra_meminfo_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "MemTotal:       2048 kB\nInactive(anon):  5 kB\nInactive:        10 kB\nHugePages: 3\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(fd);
  uint64_t v = 0;
  EXPECT_TRUE(LMemoryReadProcField(path, "MemTotal", &v));
  EXPECT_EQ(v, 2048u * 1024);
  EXPECT_TRUE(LMemoryReadProcField(path, "Inactive", &v));
  EXPECT_EQ(v, 10u * 1024);
  EXPECT_TRUE(LMemoryReadProcField(path, "HugePages", &v));
  EXPECT_EQ(v, 3u);
  EXPECT_FALSE(LMemoryReadProcField(path, "MemFree", &v));
  EXPECT_FALSE(LMemoryReadProcField("/nonexistent/meminfo", "MemFree", &v));
  unlink(path);
}

}  // namespace

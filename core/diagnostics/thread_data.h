// The process-wide table of short thread names that problem reports and
// stack texts show. At most 64 threads have an entry at a time.
#pragma once

#include <atomic>
#include <cstdint>

struct LDebugThreadData {
  std::atomic<int> threadId{-1};  // kernel thread id; -1 free, -2 being filled
  char lastDialog[32] = {};       // the last dialog the thread showed
  char name[8] = {};              // at most 4 characters
};

constexpr uint64_t kLDebugThreadDataMax = 64;

// Adds the calling thread with the first 4 characters of name (null: its
// thread id modulo 10000 as "%.4d") and gives the kernel thread the same
// name. Nothing when the table is full.
void LDebugThreadDataStartThread(const char* name);
// Frees the calling thread's entry (threads that end call it).
void LDebugThreadDataEndThread();
// The calling thread's entry or null (no lock).
LDebugThreadData* LDebugThreadFindData();
// Renames the calling thread's entry (first 4 characters); nothing when it
// has none.
void LDebugThreadSetName(const char* name);
// Entries in use, free ones included (the table's high-water mark).
uint64_t LDebugThreadDataGetCount();
// The calling thread's kernel id.
int LDebugGetThreadId();

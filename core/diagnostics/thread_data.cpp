/*
 * Keeps a fixed array of slots whose threadId field doubles as their state. A starting thread
 * claims a slot under gMutex by storing -2, fills in the texts after unlocking, and then publishes
 * its id with a release store. Look-ups take no lock: they scan the first gCount slots for the
 * caller's own id with acquire loads. Ending a thread only puts -1 back, so gCount never falls,
 * and freed slots are taken before new ones.
 */
#include "core/diagnostics/thread_data.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

pthread_mutex_t gMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
LDebugThreadData gEntries[kLDebugThreadDataMax];
std::atomic<uint64_t> gCount{0};

void CopyName(char* out, const char* name) {
  // The first 4 bytes; a UTF-8 character is not split.
  size_t n = strnlen(name, 4);
  // With 4 bytes taken, a continuation byte in fifth place means that the cut splits a character:
  // "abcé" goes back to 3 bytes and gives "abc".
  if (n == 4 && (static_cast<unsigned char>(name[4]) & 0xC0) == 0x80) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(out, name, n);
  out[n] = 0;
}

}  // namespace

int LDebugGetThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

void LDebugThreadDataStartThread(const char* name) {
  int id = LDebugGetThreadId();
  LDebugThreadData* entry = nullptr;
  pthread_mutex_lock(&gMutex);
  uint64_t count = gCount.load();
  for (uint64_t i = 0; i < count; i++)
    if (gEntries[i].threadId.load() == -1) {
      entry = &gEntries[i];
      break;
    }
  if (!entry && count < kLDebugThreadDataMax) {
    entry = &gEntries[count];
    gCount.store(count + 1);
  }
  if (!entry) {
    pthread_mutex_unlock(&gMutex);
    return;
  }
  // Reserved before the unlock, so that another starting thread does not take the slot while its
  // texts are being written.
  entry->threadId.store(-2);
  pthread_mutex_unlock(&gMutex);

  if (name) {
    CopyName(entry->name, name);
  } else {
    // Id 120007 gives "0007".
    snprintf(entry->name, sizeof(entry->name), "%.4d", id % 10000);
  }
  entry->lastDialog[0] = 0;
  entry->threadId.store(id, std::memory_order_release);
  if (entry->name[0]) pthread_setname_np(pthread_self(), entry->name);
}

void LDebugThreadDataEndThread() {
  if (LDebugThreadData* entry = LDebugThreadFindData()) entry->threadId.store(-1, std::memory_order_release);
}

LDebugThreadData* LDebugThreadFindData() {
  int id = LDebugGetThreadId();
  uint64_t count = gCount.load(std::memory_order_acquire);
  for (uint64_t i = 0; i < count; i++)
    if (gEntries[i].threadId.load(std::memory_order_acquire) == id) return &gEntries[i];
  return nullptr;
}

void LDebugThreadSetName(const char* name) {
  LDebugThreadData* entry = LDebugThreadFindData();
  if (!entry || !name) return;
  char copy[8];
  CopyName(copy, name);
  memcpy(entry->name, copy, sizeof(copy));
  if (copy[0]) pthread_setname_np(pthread_self(), copy);
}

uint64_t LDebugThreadDataGetCount() { return gCount.load(); }

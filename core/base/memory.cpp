#include "core/base/memory.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<LMemoryFreeHeapQuery> g_freeHeapQuery{nullptr};
}

bool LMemoryReadProcField(const char* path, const char* name, uint64_t* bytes) {
  FILE* f = fopen(path, "re");
  if (!f) return false;
  char line[256];
  size_t nameLength = strlen(name);
  bool found = false;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, name, nameLength) != 0 || line[nameLength] != ':') continue;
    char* end = nullptr;
    unsigned long long v = strtoull(line + nameLength + 1, &end, 10);
    if (end == line + nameLength + 1) break;
    while (*end == ' ' || *end == '\t') ++end;
    uint64_t scale = (strncmp(end, "kB", 2) == 0) ? 1024 : 1;
    *bytes = (uint64_t)v * scale;
    found = true;
    break;
  }
  fclose(f);
  return found;
}

void* LMemoryLargeArrayNew(uint64_t size) {
  if (size > kLMemoryLargeRequest) {
    LMemoryFreeHeapQuery q = g_freeHeapQuery.load();
    uint64_t freeHeap = q ? q() : LMemoryGetFreeHeapSize();
    if (size > freeHeap / 2) return nullptr;
  }
  return new (std::nothrow) unsigned char[size];
}

void LMemoryLargeArrayDelete(void* p) { delete[] static_cast<unsigned char*>(p); }

void* LMemoryAlignedNew(uint64_t size, uint64_t /*alignment*/) { return malloc(size); }

void LMemoryAlignedDelete(void* p) { free(p); }

uint64_t LMemoryGetAvailableVirtualMemorySize() {
  uint64_t freeBytes = 0, inactive = 0;
  if (!LMemoryReadProcField("/proc/meminfo", "MemFree", &freeBytes)) return 0;
  if (!LMemoryReadProcField("/proc/meminfo", "Inactive", &inactive)) return 0;
  return freeBytes + inactive;
}

uint64_t LMemoryGetFreeHeapSize() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_DATA, &rl) != 0) return ~(uint64_t)0;
  uint64_t limit = rl.rlim_cur == RLIM_INFINITY ? ~(uint64_t)0 : (uint64_t)rl.rlim_cur;
  uint64_t vsize = 0;
  uint64_t room = 0;
  if (LMemoryReadProcField("/proc/self/status", "VmSize", &vsize) && vsize < limit) room = limit - vsize;
  uint64_t available = LMemoryGetAvailableVirtualMemorySize();
  return available < room ? available : room;
}

uint64_t LMemoryGetLargestFreeRegionSize() {
  uint64_t freeBytes = 0;
  return LMemoryReadProcField("/proc/meminfo", "MemFree", &freeBytes) ? freeBytes : 0;
}

uint64_t LMemoryGetPhysicalMemorySize() {
  uint64_t total = 0;
  return LMemoryReadProcField("/proc/meminfo", "MemTotal", &total) ? total : 0;
}

void LMemorySetFreeHeapQuery(LMemoryFreeHeapQuery query) { g_freeHeapQuery.store(query); }

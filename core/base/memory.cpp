#include "core/base/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<LMemoryFreeHeapQuery> g_freeHeapQuery{nullptr};
}

namespace {
// Reads up to two fields in one pass over the file, so that both come from
// the same moment.
bool ReadFields(const char* path, const char* const* names, uint64_t* values, int count) {
  FILE* f = fopen(path, "re");
  if (!f) return false;
  char line[256];
  int found = 0;
  bool seen[2] = {false, false};
  while (found < count && fgets(line, sizeof line, f)) {
    for (int i = 0; i < count; ++i) {
      size_t nameLength = strlen(names[i]);
      if (seen[i] || strncmp(line, names[i], nameLength) != 0 || line[nameLength] != ':') continue;
      char* end = nullptr;
      unsigned long long v = strtoull(line + nameLength + 1, &end, 10);
      if (end == line + nameLength + 1) continue;
      while (*end == ' ' || *end == '\t') ++end;
      uint64_t scale = (strncmp(end, "kB", 2) == 0) ? 1024 : 1;
      values[i] = (uint64_t)v * scale;
      seen[i] = true;
      ++found;
    }
  }
  fclose(f);
  return found == count;
}
}  // namespace

bool LMemoryReadProcField(const char* path, const char* name, uint64_t* bytes) {
  const char* names[1] = {name};
  return ReadFields(path, names, bytes, 1);
}

namespace {

// The free heap as read at most once a second: frames of a recording ask for
// large pictures many times a second, and each reading opens two /proc files.
uint64_t LMemoryGetRecentFreeHeapSize() {
  static std::atomic<uint64_t> kept{0};
  static std::atomic<int64_t> keptAt{INT64_MIN};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  const int64_t at = keptAt.load(std::memory_order_acquire);
  if (at != INT64_MIN && nowNs - at < 1000000000) return kept.load(std::memory_order_relaxed);
  const uint64_t value = LMemoryGetFreeHeapSize();
  kept.store(value, std::memory_order_relaxed);
  keptAt.store(nowNs, std::memory_order_release);
  return value;
}

// The large-array rule: a request above kLMemoryLargeRequest bytes must not
// take more than half of the free heap.
bool FitsFreeHeap(uint64_t size) {
  if (size <= kLMemoryLargeRequest) return true;
  LMemoryFreeHeapQuery q = g_freeHeapQuery.load();
  const uint64_t freeHeap = q ? q() : LMemoryGetRecentFreeHeapSize();
  return size <= freeHeap / 2;
}

}  // namespace

void* LMemoryLargeArrayNew(uint64_t size) {
  if (!FitsFreeHeap(size)) return nullptr;
  return new (std::nothrow) unsigned char[size];
}

void LMemoryLargeArrayDelete(void* p) { delete[] static_cast<unsigned char*>(p); }

void* LMemoryHugePageArrayNew(uint64_t size) {
  if (!FitsFreeHeap(size)) return nullptr;
  // Arrays of several megabytes (pictures of a screen) start on a 2 MB
  // boundary and ask for huge pages over their whole 2 MB blocks: each block
  // then comes in with one fault instead of 512. The tail stays in small
  // pages, so nothing beyond what the array touches becomes resident.
  constexpr uint64_t kHugePage = uint64_t(2) << 20;
  if (size < 2 * kHugePage) return malloc(size != 0 ? size : 1);
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, size) != 0) return nullptr;
  (void)madvise(p, size & ~(kHugePage - 1), MADV_HUGEPAGE);  // only a hint: small pages serve as well
  return p;
}

void LMemoryHugePageArrayDelete(void* p) { free(p); }

void* LMemoryAlignedNew(uint64_t size, uint64_t /*alignment*/) { return malloc(size); }

void LMemoryAlignedDelete(void* p) { free(p); }

uint64_t LMemoryGetAvailableVirtualMemorySize() {
  const char* names[2] = {"MemFree", "Inactive"};
  uint64_t values[2] = {0, 0};
  if (!ReadFields("/proc/meminfo", names, values, 2)) return 0;
  return values[0] + values[1];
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

uint64_t LMemoryQueryFreeHeapSize() {
  LMemoryFreeHeapQuery q = g_freeHeapQuery.load();
  return q ? q() : LMemoryGetFreeHeapSize();
}

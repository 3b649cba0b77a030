// Guarded large allocations and memory-size queries.
//
// On Linux the sizes come from /proc/meminfo (MemFree, Inactive, MemTotal),
// /proc/self/status (VmSize) and getrlimit(RLIMIT_DATA).
#pragma once

#include <cstdint>

// Requests above this many bytes are checked against the free heap.
inline constexpr uint64_t kLMemoryLargeRequest = 1000000;

// Null when size is above 1,000,000 bytes and above half of the free heap
// (read from the system at most once a second);
// otherwise a non-throwing array new of size bytes (null when that fails).
void* LMemoryLargeArrayNew(uint64_t size);
void LMemoryLargeArrayDelete(void* p);

// The same rule, for pixels: from 4 MB up the array starts on a 2 MB
// boundary and huge pages are asked for over its whole 2 MB blocks (one
// fault each instead of 512; the tail stays in small pages). Freed with
// LMemoryHugePageArrayDelete only.
void* LMemoryHugePageArrayNew(uint64_t size);
void LMemoryHugePageArrayDelete(void* p);

// malloc(size); malloc's 16-byte alignment serves every caller, the
// alignment argument is not used.
void* LMemoryAlignedNew(uint64_t size, uint64_t alignment);
void LMemoryAlignedDelete(void* p);

// (free + inactive memory) in bytes; 0 when it cannot be read.
uint64_t LMemoryGetAvailableVirtualMemorySize();
// The smaller of the available memory and (RLIMIT_DATA minus the process's
// virtual size, 0 when the size cannot be read or exceeds the limit); all
// bits set when getrlimit fails.
uint64_t LMemoryGetFreeHeapSize();
// Free memory in bytes; 0 when it cannot be read.
uint64_t LMemoryGetLargestFreeRegionSize();
// Installed memory in bytes; 0 when it cannot be read.
uint64_t LMemoryGetPhysicalMemorySize();

// Replaces the free-heap query used by LMemoryLargeArrayNew (tests); null
// restores LMemoryGetFreeHeapSize.
using LMemoryFreeHeapQuery = uint64_t (*)();
void LMemorySetFreeHeapQuery(LMemoryFreeHeapQuery query);
// The free heap as the large-array rule sees it: the installed query's
// answer, else LMemoryGetFreeHeapSize.
uint64_t LMemoryQueryFreeHeapSize();

// Reads a "Name:   value kB" field of a /proc file in bytes; false when the
// file or the field is missing. Exposed for tests.
bool LMemoryReadProcField(const char* path, const char* name, uint64_t* bytes);

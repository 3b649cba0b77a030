// Counts the heap allocations of a test program: include this header in the
// one source file of a test that checks a steady state allocates nothing. It
// replaces the global operators new and delete of the program, so no other
// file of the program may include it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace movra_testing {
inline std::atomic<bool> gCountAllocations{false};
inline std::atomic<long> gAllocations{0};

// Runs body with counting on and answers the allocations it made.
template <typename Body>
long CountAllocations(Body&& body) {
  gAllocations = 0;
  gCountAllocations = true;
  body();
  gCountAllocations = false;
  return gAllocations.load();
}
}  // namespace movra_testing

// These are the replaced global operators themselves, so freeing what they
// malloc'ed is the match GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (movra_testing::gCountAllocations.load(std::memory_order_relaxed)) {
    movra_testing::gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (movra_testing::gCountAllocations.load(std::memory_order_relaxed)) {
    movra_testing::gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

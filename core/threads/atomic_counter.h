// The reference count of sources, sinks, writers and counted pointers: a
// 32-bit counter changed only by atomic add of +1 or -1 with a full barrier.
// The caller deletes the object when Decrement answers 0.
#pragma once

#include <atomic>
#include <cstdint>

class LAtomicCounter {
public:
  LAtomicCounter() = default;
  explicit LAtomicCounter(int32_t value) : m_value(value) {}
  LAtomicCounter(const LAtomicCounter&) = delete;
  LAtomicCounter& operator=(const LAtomicCounter&) = delete;

  // Both return the value after the change.
  int32_t Increment() { return m_value.fetch_add(1, std::memory_order_seq_cst) + 1; }
  int32_t Decrement() { return m_value.fetch_sub(1, std::memory_order_seq_cst) - 1; }
  int32_t Get() const { return m_value.load(std::memory_order_seq_cst); }
  // For owners that put a count back (the shared null objects); not for use
  // while other threads change the counter.
  void Set(int32_t value) { m_value.store(value, std::memory_order_seq_cst); }

private:
  std::atomic<int32_t> m_value{0};
};

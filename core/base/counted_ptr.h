// The one counted handle: a pointer to an object whose reference count lives
// in the object. T provides AddRef() and Release(); LCountedObject is the
// ready base. Sources, sinks and the sound pipe's buffer are counted this
// way; their never-empty handles hold an LCountedPtr to the object or to a
// shared stand-in.
#pragma once

#include <atomic>
#include <cstdint>

class LCountedObject {
 public:
  // A new object holds one reference, its creator's (LCountedPtr(T*) takes
  // it over).
  LCountedObject() = default;
  LCountedObject(const LCountedObject&) = delete;
  LCountedObject& operator=(const LCountedObject&) = delete;

  // The count is a 32-bit counter changed only by atomic +1 and -1 with a
  // full barrier.
  void AddRef() { m_count.fetch_add(1, std::memory_order_seq_cst); }
  // Drops one reference; the last one calls OnLastRelease.
  void Release() {
    if (m_count.fetch_sub(1, std::memory_order_seq_cst) == 1) OnLastRelease();
  }
  int32_t GetRefCount() const { return m_count.load(std::memory_order_seq_cst); }

 protected:
  virtual ~LCountedObject() = default;
  // Deletes the object; shared stand-ins that live for the whole program
  // override it.
  virtual void OnLastRelease() { delete this; }
  // For stand-ins that put their count back; not while other threads hold
  // references.
  void SetRefCount(int32_t count) { m_count.store(count, std::memory_order_seq_cst); }
  // For objects whose handles take every reference (sources, sinks): they
  // start at 0 and a handle shares them (LCountedPtr::Share).
  explicit LCountedObject(int32_t initialCount) : m_count(initialCount) {}

 private:
  std::atomic<int32_t> m_count{1};
};

template <typename T>
class LCountedPtr {
 public:
  LCountedPtr() = default;
  // Takes over one reference that the caller holds (a new object starts
  // with a count of 1).
  explicit LCountedPtr(T* object) : p(object) {}
  LCountedPtr(const LCountedPtr& other) : p(other.p) {
    if (p) p->AddRef();
  }
  LCountedPtr(LCountedPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  LCountedPtr& operator=(const LCountedPtr& other) {
    Share(other.p);
    return *this;
  }
  LCountedPtr& operator=(LCountedPtr&& other) noexcept {
    if (this != &other) {
      T* old = p;
      p = other.p;
      other.p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  ~LCountedPtr() {
    if (p) p->Release();
  }

  // Shares object: adds a reference of our own, then drops the old one.
  void Share(T* object) {
    if (object) object->AddRef();
    T* old = p;
    p = object;
    if (old) old->Release();
  }
  // Takes over a reference the caller holds.
  void Attach(T* object) {
    T* old = p;
    p = object;
    if (old) old->Release();
  }
  void Reset() { Attach(nullptr); }
  T* Get() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  explicit operator bool() const { return p != nullptr; }

 private:
  T* p = nullptr;
};

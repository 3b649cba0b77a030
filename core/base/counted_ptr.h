// Pointer to a reference-counted object whose count lives in the object.
// T provides AddRef() and Release(); Release deletes the object when the
// count reaches zero. LCountedObject is a ready base with an atomic count.
#pragma once

#include <atomic>
#include <cstdint>

class LCountedObject {
 public:
  LCountedObject() = default;
  LCountedObject(const LCountedObject&) = delete;
  LCountedObject& operator=(const LCountedObject&) = delete;

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t GetRefCount() const { return count_.load(std::memory_order_relaxed); }

 protected:
  virtual ~LCountedObject() = default;

 private:
  std::atomic<int32_t> count_{1};
};

template <typename T>
class LCountedPtr {
 public:
  T* p = nullptr;

  LCountedPtr() = default;
  // Takes over one reference that the caller holds (a new object starts
  // with a count of 1).
  explicit LCountedPtr(T* object) : p(object) {}
  LCountedPtr(const LCountedPtr& other) : p(other.p) {
    if (p) p->AddRef();
  }
  LCountedPtr(LCountedPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  LCountedPtr& operator=(const LCountedPtr& other) {
    if (other.p) other.p->AddRef();
    T* old = p;
    p = other.p;
    if (old) old->Release();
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

  // Shares object: adds a reference of our own.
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
};

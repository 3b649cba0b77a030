// Owning pointer: the object is deleted with the owner (or when replaced).
#pragma once

template <typename T>
class LPtr {
 public:
  T* p = nullptr;

  LPtr() = default;
  explicit LPtr(T* object) : p(object) {}
  LPtr(const LPtr&) = delete;
  LPtr& operator=(const LPtr&) = delete;
  LPtr(LPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  LPtr& operator=(LPtr&& other) noexcept {
    if (this != &other) Set(other.Detach());
    return *this;
  }
  ~LPtr() { delete p; }

  // Deletes the current object and takes the new one.
  void Set(T* object) {
    if (object == p) return;
    T* old = p;
    p = object;
    delete old;
  }
  void Delete() { Set(nullptr); }
  // Gives the object up without deleting it.
  T* Detach() {
    T* o = p;
    p = nullptr;
    return o;
  }
  T* Get() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  explicit operator bool() const { return p != nullptr; }
};

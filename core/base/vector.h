// Owned arrays of plain elements.
//
// LVector: growable array (data, size, capacity). Growing the size to more
// than the capacity sets the capacity to max(2 * capacity, n); elements
// beyond the old size are not initialised. Elements are moved bit for bit,
// so T must be trivially copyable.
// LArray: an owned array whose size the owner keeps.
// LSizedArray: an owned array with its element count.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class LVector {
  static_assert(std::is_trivially_copyable_v<T>, "LVector copies its elements bit for bit");

 public:
  T* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;

  LVector() = default;
  LVector(const LVector& other) { CopyFrom(other); }
  LVector& operator=(const LVector& other) {
    if (this != &other) {
      SetSize(0);
      CopyFrom(other);
    }
    return *this;
  }
  LVector(LVector&& other) noexcept : data(other.data), size(other.size), capacity(other.capacity) {
    other.data = nullptr;
    other.size = other.capacity = 0;
  }
  LVector& operator=(LVector&& other) noexcept {
    if (this != &other) {
      delete[] data;
      data = other.data;
      size = other.size;
      capacity = other.capacity;
      other.data = nullptr;
      other.size = other.capacity = 0;
    }
    return *this;
  }
  ~LVector() { delete[] data; }

  // Sets the size; grows the capacity to max(2 * capacity, n) when needed.
  // Returns false when the allocation fails (the vector is unchanged).
  bool SetSize(uint64_t n) {
    if (n == size) return true;
    if (capacity < n) {
      uint64_t c = 2 * capacity;
      if (c < n) c = n;
      if (!SetCapacity(c)) return false;
    }
    size = n;
    return true;
  }

  // Reallocates to exactly c elements (none for 0); shrinking drops the
  // elements beyond c. Returns false when the allocation fails.
  bool SetCapacity(uint64_t c) {
    if (c == capacity) return true;
    T* fresh = nullptr;
    if (c) {
      fresh = new (std::nothrow) T[c];
      if (!fresh) return false;
    }
    uint64_t keep = c < size ? c : size;
    if (keep) memcpy((void*)fresh, (const void*)data, keep * sizeof(T));
    delete[] data;
    data = fresh;
    capacity = c;
    size = keep;
    return true;
  }

  // Appends one element; returns false when growing fails.
  bool Add(const T& item) {
    if (!SetSize(size + 1)) return false;
    data[size - 1] = item;
    return true;
  }

  // Removes the element at index, moving the tail down.
  void RemoveAt(uint64_t index) {
    if (index >= size) return;
    memmove((void*)(data + index), (const void*)(data + index + 1), (size - index - 1) * sizeof(T));
    --size;
  }

  void RemoveAll() { size = 0; }
  uint64_t GetSize() const { return size; }
  T& operator[](uint64_t i) { return data[i]; }
  const T& operator[](uint64_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + size; }
  const T* begin() const { return data; }
  const T* end() const { return data + size; }

 private:
  void CopyFrom(const LVector& other) {
    if (other.size && SetCapacity(other.size)) {
      memcpy((void*)data, (const void*)other.data, other.size * sizeof(T));
      size = other.size;
    }
  }
};

template <typename T>
class LArray {
 public:
  T* data = nullptr;

  LArray() = default;
  LArray(const LArray&) = delete;
  LArray& operator=(const LArray&) = delete;
  ~LArray() { delete[] data; }

  // Replaces the array with a new one of count elements (value-initialised).
  // Returns false (and holds nothing) when the allocation fails.
  bool Allocate(uint64_t count) {
    Free();
    if (!count) return true;
    data = new (std::nothrow) T[count]();
    return data != nullptr;
  }
  void Free() {
    delete[] data;
    data = nullptr;
  }
  T* Detach() {
    T* d = data;
    data = nullptr;
    return d;
  }
  T& operator[](uint64_t i) { return data[i]; }
  const T& operator[](uint64_t i) const { return data[i]; }
};

template <typename T>
class LSizedArray {
 public:
  T* data = nullptr;
  uint64_t count = 0;

  LSizedArray() = default;
  LSizedArray(const LSizedArray&) = delete;
  LSizedArray& operator=(const LSizedArray&) = delete;
  LSizedArray(LSizedArray&& other) noexcept : data(other.data), count(other.count) {
    other.data = nullptr;
    other.count = 0;
  }
  ~LSizedArray() { delete[] data; }

  // Replaces the array with a new one of n value-initialised elements;
  // returns false (count 0) when the allocation fails.
  bool Allocate(uint64_t n) {
    Free();
    if (!n) return true;
    data = new (std::nothrow) T[n]();
    if (!data) return false;
    count = n;
    return true;
  }
  void Free() {
    delete[] data;
    data = nullptr;
    count = 0;
  }
  T& operator[](uint64_t i) { return data[i]; }
  const T& operator[](uint64_t i) const { return data[i]; }
};

// Pixel stores of LImageBuffer: heap memory, decoder frames and (filled in by
// the GPU layer) textures.
#pragma once

#include <cstdint>

#include "core/base/counted_ptr.h"

enum LImageBufferStoreKind : int {
  kLImageBufferStoreMemory = 1,       // LImageBufferMemoryStore
  kLImageBufferStoreGPU = 8,          // a texture of a GPU device (media/image/gpu)
  kLImageBufferStorePixelBuffer = 9,  // LImageBufferPixelBufferStore
  kLImageBufferStoreLent = 10,        // memory another owner lends until the store is let go (screen grabs)
};

// Counts heap pixel stores created in this process (for checks that a
// steady state allocates nothing).
uint64_t LImageBufferGetStoreAllocationCount();

// A store is counted: every picture that holds it holds one reference (a new
// store holds its creator's, which the picture it is attached to takes
// over). Pictures share a store only through LImageBuffer::ShareFrom; while
// it is shared no holder writes into it (see LImageBuffer).
class LImageBufferStore : public LCountedObject {
 public:
  LImageBufferStore(int kind, int movable) : m_kind(kind), m_movable(movable) {}
  ~LImageBufferStore() override = default;
  LImageBufferStore(const LImageBufferStore&) = delete;
  LImageBufferStore& operator=(const LImageBufferStore&) = delete;

  // Whether this store already is what (kind, parameter) describes: for heap
  // memory the parameter is a byte size, for decoder frames the plane table.
  virtual bool Matches(int kind, uint64_t parameter) const {
    (void)kind;
    (void)parameter;
    return false;
  }

  // Called when the last buffer lets the store go: deletes it, or hands it
  // back to the pool it came from. The count is back at 1 by then, so a
  // store used again starts with its new holder's reference.
  virtual void Dispose() { delete this; }

  uint8_t* GetData() const { return m_data; }
  int GetKind() const { return m_kind; }
  bool IsMovable() const { return m_movable != 0; }
  // More than one picture holds the store.
  bool IsShared() const { return GetRefCount() > 1; }

 protected:
  void OnLastRelease() override {
    SetRefCount(1);
    Dispose();
  }

  // The first pixel byte or, for indirect formats, a table of three plane
  // pointers.
  uint8_t* m_data = nullptr;
  int m_kind;
  int m_movable;
};

// Lets one picture's reference go.
struct LImageBufferStoreDisposer {
  void operator()(LImageBufferStore* store) const { store->Release(); }
};

// Heap pixels starting on a 64-byte boundary.
class LImageBufferMemoryStore : public LImageBufferStore {
 public:
  explicit LImageBufferMemoryStore(uint64_t size);
  ~LImageBufferMemoryStore() override;
  bool Matches(int kind, uint64_t parameter) const override {
    return kind == kLImageBufferStoreMemory && m_size >= parameter && parameter >= m_size / 2;
  }
  uint64_t GetSize() const { return m_size; }

 private:
  uint8_t* m_allocation = nullptr;
  uint64_t m_size;
};

// A reference-counted picture of a decoder (on Linux a decoded frame of the
// playback decoder). The store keeps one reference while it lives.
class LImageFrameHandle {
 public:
  virtual void Retain() = 0;
  virtual void Release() = 0;
  // A table of three plane pointers (Y, U, V or Y, UV; unused entries null),
  // valid while a reference is held.
  virtual uint8_t** GetPlaneTable() = 0;

 protected:
  ~LImageFrameHandle() = default;
};

// Wraps a decoder frame; not movable (its pixels are copied when a buffer
// holding it is swapped).
class LImageBufferPixelBufferStore : public LImageBufferStore {
 public:
  explicit LImageBufferPixelBufferStore(LImageFrameHandle* frame);
  ~LImageBufferPixelBufferStore() override;
  bool Matches(int kind, uint64_t parameter) const override {
    return kind == kLImageBufferStorePixelBuffer && parameter == uint64_t(uintptr_t(m_data));
  }
  LImageFrameHandle* GetFrame() const { return m_frame; }

 private:
  LImageFrameHandle* m_frame;
};

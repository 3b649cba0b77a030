/*
 * Makes and frees the heap and decoder-frame stores. A constructor that cannot get its pixels
 * reports nothing and leaves m_data null, so callers learn of failure from GetData.
 */
#include "media/image/image_buffer_store.h"

#include <atomic>
#include <new>

#include "core/base/memory.h"

namespace {
std::atomic<uint64_t> g_storeAllocations{0};
}

uint64_t LImageBufferGetStoreAllocationCount() { return g_storeAllocations.load(std::memory_order_relaxed); }

LImageBufferMemoryStore::LImageBufferMemoryStore(uint64_t size)
    : LImageBufferStore(kLImageBufferStoreMemory, 1), m_size(size) {
  if (size == 0) return;
  if (size > UINT64_MAX - 64) return;
  // The guarded allocator refuses what the machine cannot reasonably give.
  m_allocation = static_cast<uint8_t*>(LMemoryHugePageArrayNew(size + 64));
  if (m_allocation == nullptr) return;
  g_storeAllocations.fetch_add(1, std::memory_order_relaxed);
  // Rounds up to a multiple of 64: an address ending in 0x10 moves on by 48. The move is at most
  // 63 bytes, which the 64 extra ones cover; m_allocation keeps the address to delete.
  m_data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_allocation) + 63) & ~uintptr_t(63));
}

LImageBufferMemoryStore::~LImageBufferMemoryStore() { LMemoryHugePageArrayDelete(m_allocation); }

LImageBufferPixelBufferStore::LImageBufferPixelBufferStore(LImageFrameHandle* frame)
    : LImageBufferStore(kLImageBufferStorePixelBuffer, 0), m_frame(frame) {
  if (m_frame == nullptr) return;
  m_frame->Retain();
  m_data = reinterpret_cast<uint8_t*>(m_frame->GetPlaneTable());
}

LImageBufferPixelBufferStore::~LImageBufferPixelBufferStore() {
  if (m_frame != nullptr) m_frame->Release();
}

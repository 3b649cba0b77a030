/*
 * Recycles pixel memory between pictures: Allocate gives an image a store from the free list or a
 * new one, and the store's Dispose puts it back when the image lets go. Pool and stores share one
 * State, whose mutex guards the list and the counts. Pictures may outlive the pool, so State is
 * deleted by whichever goes last, the pool or the final store out.
 */
#include "media/image/image_buffer_pool.h"

#include <mutex>
#include <new>
#include <vector>

struct LImageBufferPool::State {
  std::mutex mutex;
  std::vector<LImageBufferStore*> free;  // reserved to capacity: pushing never allocates
  size_t capacity = 0;
  size_t out = 0;  // stores held by pictures
  uint64_t made = 0;
  bool poolAlive = true;
};

namespace {

using State = LImageBufferPool::State;

class LPooledStore : public LImageBufferMemoryStore {
 public:
  LPooledStore(uint64_t size, State* state) : LImageBufferMemoryStore(size), m_state(state) {}

  // With capacity 2 and three pictures out, the first two stores returned join the free list; the
  // third finds it full and is deleted.
  void Dispose() override {
    bool deleteState = false;
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      --m_state->out;
      if (m_state->poolAlive && m_state->free.size() < m_state->capacity) {
        m_state->free.push_back(this);
        return;
      }
      deleteState = !m_state->poolAlive && m_state->out == 0;
    }
    // Must wait until the lock's scope has ended, because the mutex lives inside State.
    if (deleteState) delete m_state;
    delete this;
  }

  bool Holds(uint64_t size) const { return Matches(kLImageBufferStoreMemory, size); }

 private:
  State* m_state;
};

}  // namespace

LImageBufferPool::LImageBufferPool(size_t capacity) : m_state(new State) {
  m_state->capacity = capacity;
  m_state->free.reserve(capacity);
}

LImageBufferPool::~LImageBufferPool() {
  std::vector<LImageBufferStore*> released;
  bool deleteState = false;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    released.swap(m_state->free);
    m_state->poolAlive = false;
    // While stores are out, State has to stay, since their Dispose locks its mutex; the last one
    // back deletes it.
    deleteState = m_state->out == 0;
  }
  for (LImageBufferStore* store : released) delete store;
  if (deleteState) delete m_state;
}

bool LImageBufferPool::Allocate(LImageBuffer& image, const LImageFormat& format) {
  if (!format.IsValid()) {
    image.Reset();
    return false;
  }
  const uint64_t r0 = format.GetDefaultStride();
  const uint64_t r1 = format.IsPlanar() ? format.GetDefaultStrideU() : 0;
  const uint64_t r2 = format.IsPlanar() ? format.GetDefaultStrideV() : 0;
  if (image.IsValid() && image.GetStore()->IsMovable() && image.CanReuseStore(format, r0, r1, r2)) {
    return image.AllocateWithStrides(format, r0, r1, r2);
  }
  // This buffer never gets pixels; it only works out the byte size from format and row bytes.
  LImageBuffer sizing;
  sizing.SetFormat(format);
  sizing.SetStrides(r0, r1, r2);
  const uint64_t size = sizing.GetRequiredSize();
  image.Reset();  // its store goes back first, so it may be the one taken
  LPooledStore* store = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (size_t i = 0; i < m_state->free.size(); ++i) {
      auto* candidate = static_cast<LPooledStore*>(m_state->free[i]);
      if (candidate->Holds(size)) {
        store = candidate;
        m_state->free.erase(m_state->free.begin() + long(i));
        break;
      }
    }
    if (store) ++m_state->out;
  }
  if (!store) {
    store = new (std::nothrow) LPooledStore(size, m_state);
    // A store without memory was not yet counted in out, so it is deleted directly: Dispose would
    // decrement out for it. The image stays empty after this failure.
    if (!store || !store->GetData()) {
      delete store;
      return false;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ++m_state->out;
    ++m_state->made;
  }
  image.AttachStoreWithStrides(format, store, r0, r1, r2);
  return image.IsValid();
}

// Stores held by pictures are unaffected and can still return to the list later.
void LImageBufferPool::ReleaseFree() {
  std::vector<LImageBufferStore*> released;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->free.empty()) return;
    released.assign(m_state->free.begin(), m_state->free.end());
    m_state->free.clear();  // keeps its reserve: pushing still never allocates
  }
  for (LImageBufferStore* store : released) delete store;
}

size_t LImageBufferPool::GetFreeCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->free.size();
}

// Counts stores created, not reuses, and does not fall when stores are deleted.
uint64_t LImageBufferPool::GetMadeCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->made;
}

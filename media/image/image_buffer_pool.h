// A few pixel stores kept by one producer of pictures (a capture source, a
// conversion or scaling node) and used again once the pictures it handed out
// are let go: a steady stream of frames then allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/image/image_buffer.h"

class LImageBufferPool {
 public:
  // Keeps at most `capacity` released stores.
  explicit LImageBufferPool(size_t capacity = 4);
  // Stores still out with pictures are deleted when those let them go.
  ~LImageBufferPool();
  LImageBufferPool(const LImageBufferPool&) = delete;
  LImageBufferPool& operator=(const LImageBufferPool&) = delete;

  // Gives image the format with the default row bytes: its own store when
  // that holds the picture, else a released store of this pool that fits,
  // else a new one. The store it had goes back to wherever it came from.
  // False (image reset) when memory cannot be had.
  bool Allocate(LImageBuffer& image, const LImageFormat& format);

  // Deletes the released stores waiting to be used again (a producer whose
  // pictures come from elsewhere for now gives their memory back); stores
  // out with pictures come back as before.
  void ReleaseFree();
  // Released stores waiting to be used again.
  size_t GetFreeCount() const;
  // Stores this pool has made.
  uint64_t GetMadeCount() const;

  struct State;

 private:
  State* m_state;
};

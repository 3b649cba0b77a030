// A block of memory handed to FFmpeg: 16 bytes more than asked for (FFmpeg's
// readers may read that far past the end), 16-byte aligned; the recorded
// length is the one asked for.
#pragma once

#include <cstdint>

class LFFMPEGBuffer {
 public:
  LFFMPEGBuffer() = default;
  ~LFFMPEGBuffer() { Free(); }
  LFFMPEGBuffer(const LFFMPEGBuffer &) = delete;
  LFFMPEGBuffer &operator=(const LFFMPEGBuffer &) = delete;

  // Forgets the block without freeing it (pointer and length 0).
  void Clear() {
    m_data = nullptr;
    m_length = 0;
  }
  // Frees the old block, then allocates length + 16 bytes; false (and the
  // buffer empty) when the length is negative or the memory is not there.
  bool Allocate(int64_t length);
  void Free();
  uint8_t *GetData() const { return m_data; }
  int64_t GetLength() const { return m_length; }
  bool IsAllocated() const { return m_data != nullptr; }

 private:
  uint8_t *m_data = nullptr;
  int64_t m_length = 0;
};

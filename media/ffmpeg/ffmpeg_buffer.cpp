/*
 * Pairs aligned allocation with its matching aligned free; pointers from GetData die at the next
 * Allocate or Free.
 */
#include "media/ffmpeg/ffmpeg_buffer.h"

#include "core/base/memory.h"

bool LFFMPEGBuffer::Allocate(int64_t length) {
  Free();
  // The upper bound keeps length + 16 within int64_t.
  if (length < 0 || length > INT64_MAX - 16) return false;
  m_data = static_cast<uint8_t *>(LMemoryAlignedNew(uint64_t(length) + 16, 16));
  if (!m_data) return false;
  m_length = length;
  return true;
}

void LFFMPEGBuffer::Free() {
  if (m_data) LMemoryAlignedDelete(m_data);
  m_data = nullptr;
  m_length = 0;
}

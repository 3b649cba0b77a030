/*
 * Collects small writes and passes them on in order, with WriteThrough as the one place that calls
 * write(). Write and Seek go through Flush before they touch the file, so older bytes land first.
 * A kept m_error stops all three early, and only Attach clears it.
 */
#include "core/files/buffered_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

LBufferedFileWriter::LBufferedFileWriter(size_t capacity)
    : m_buffer(new uint8_t[capacity > 0 ? capacity : 1]), m_capacity(capacity > 0 ? capacity : 1) {}

void LBufferedFileWriter::Attach(int fd, int64_t position) {
  m_fd = fd;
  m_position = position;
  m_used = 0;
  m_error = 0;
}

bool LBufferedFileWriter::WriteThrough(const uint8_t* data, size_t size) {
  if (m_error != 0) return false;
  if (m_fd == -1) {
    m_error = EBADF;
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      return false;
    }
    if (n == 0) {
      m_error = ENOSPC;  // nothing taken and no reason given: the device is full
      return false;
    }
    data += n;
    size -= size_t(n);
    // Advances by what the system took, so Tell stays right after a failure part way: 150 bytes
    // under a 100-byte limit leave it at 100.
    m_position += n;
  }
  return true;
}

bool LBufferedFileWriter::Write(const void* data, size_t size) {
  if (m_error != 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (m_used + size <= m_capacity) {
    memcpy(m_buffer.get() + m_used, bytes, size);
    m_used += size;
    return true;
  }
  if (!Flush()) return false;
  // With a capacity of 16, 7 bytes held and 11 new ones, the 7 are written and the 11 buffered.
  if (size >= m_capacity) return WriteThrough(bytes, size);
  memcpy(m_buffer.get(), bytes, size);
  m_used = size;
  return true;
}

bool LBufferedFileWriter::Flush() {
  if (m_error != 0) return false;
  const size_t used = m_used;
  // Cleared before the write, so that after a failure Tell counts no lost bytes.
  m_used = 0;
  return used == 0 || WriteThrough(m_buffer.get(), used);
}

bool LBufferedFileWriter::Seek(int64_t position) {
  if (!Flush()) return false;
  if (position == m_position) return true;
  if (::lseek(m_fd, off_t(position), SEEK_SET) == off_t(-1)) {
    m_error = errno;
    return false;
  }
  m_position = position;
  return true;
}

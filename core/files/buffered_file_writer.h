// Writes to a descriptor through a buffer of its own (256 KiB unless told
// otherwise), so that a stream of small writes (container packets, 188-byte
// transport packets) costs one system call per buffer, and keeps the file
// position itself, so that asking where the next byte goes costs none.
//
// Every write is checked: the first failure (its errno) is kept, the writer
// refuses everything after it, and the bytes still in the buffer at that
// moment are lost with it. The buffer reaches the file on Flush, on a Seek,
// and when it is full; the destructor does not write (its failure could not
// be reported): flush before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t kLBufferedFileWriterDefaultSize = 256 * 1024;

class LBufferedFileWriter {
 public:
  explicit LBufferedFileWriter(size_t capacity = kLBufferedFileWriterDefaultSize);
  LBufferedFileWriter(const LBufferedFileWriter&) = delete;
  LBufferedFileWriter& operator=(const LBufferedFileWriter&) = delete;

  // Writes go to fd (not owned; -1 for none) from position on, which is
  // where fd stands now. Drops what the buffer held and any kept failure.
  void Attach(int fd, int64_t position);
  int GetDescriptor() const { return m_fd; }

  // Appends size bytes: into the buffer, or straight to the file (after what
  // the buffer held) when they would not fit in an empty buffer. False when
  // a write failed, now or before.
  [[nodiscard]] bool Write(const void* data, size_t size);
  // Writes what the buffer holds. False when a write failed, now or before.
  [[nodiscard]] bool Flush();
  // Flushes, then moves to an absolute position. False on a failure.
  [[nodiscard]] bool Seek(int64_t position);
  // Where the next byte goes (buffered bytes counted); no system call.
  int64_t Tell() const { return m_position + int64_t(m_used); }

  size_t GetBufferedSize() const { return m_used; }
  bool HasFailed() const { return m_error != 0; }
  // errno of the first failure, 0 when none.
  int GetError() const { return m_error; }

 private:
  // write() until all is written; keeps the first failure.
  bool WriteThrough(const uint8_t* data, size_t size);

  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_capacity;
  size_t m_used = 0;
  int m_fd = -1;
  int64_t m_position = 0;  // of the first buffered byte
  int m_error = 0;
};
